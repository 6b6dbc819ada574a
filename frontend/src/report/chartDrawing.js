// The report's two charts drawn on a canvas by the page itself: a horizontal
// bar chart (top items) and a line chart (daily sales), each with a category
// axis, a value axis from zero with round steps, grid lines and a tooltip
// under the pointer. A charting library for two simple charts weighed more
// than the rest of the report screen together.
//
// layoutChart() is pure geometry (tested without a canvas); paintChart() and
// paintTooltip() only draw what it computed.

export const CHART_STYLE = Object.freeze({
  font: "12px 'Helvetica Neue', Helvetica, Arial, sans-serif",
  boldFont: "bold 12px 'Helvetica Neue', Helvetica, Arial, sans-serif",
  lineHeight: 14,
  text: '#666',
  grid: 'rgba(0, 0, 0, 0.1)',
  stroke: '#36a2eb',
  fill: 'rgba(54, 162, 235, 0.5)',
  tooltip: 'rgba(0, 0, 0, 0.8)',
  pad: 8,
  tickGap: 6,
});

// Round steps of 1, 2 or 5 times a power of ten, so that [0, max] needs at most
// maxTicks ticks (0 included). Values are never negative: they are sales.
export function valueTicks(max, maxTicks) {
  const top = Number.isFinite(max) && max > 0 ? max : 1;
  const intervals = Math.max(1, maxTicks - 1);
  const rough = top / intervals;
  const power = 10 ** Math.floor(Math.log10(rough));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= rough * (1 - 1e-9));
  const count = Math.ceil(top / step - 1e-9);
  const decimals = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
  const ticks = Array.from({ length: count + 1 }, (_, i) => Number((i * step).toFixed(decimals)));
  return { max: ticks[ticks.length - 1], step, ticks, decimals };
}

export function tickText(value, decimals) {
  return value.toLocaleString('en-IN', { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
}

// Which category labels fit along a horizontal axis without touching: every
// n-th from the first.
export function labelStride(widths, slot, gap = 8) {
  const widest = Math.max(0, ...widths);
  if (!(slot > 0)) return Math.max(1, widths.length);
  return Math.max(1, Math.ceil((widest + gap) / slot));
}

// The label shortened with an ellipsis to at most `room` pixels.
export function fitText(text, room, measure) {
  if (measure(text) <= room) return text;
  let end = text.length;
  while (end > 0 && measure(text.slice(0, end) + '…') > room) end--;
  return end > 0 ? text.slice(0, end) + '…' : '';
}

// Everything paintChart() draws, in CSS pixels. `measure(text)` gives a text's
// width in the chart's font.
export function layoutChart({ type, labels, values, width, height, measure }) {
  const S = CHART_STYLE;
  const horizontal = type === 'bar';
  const n = labels.length;
  const plot = { left: S.pad, top: S.pad, right: width - S.pad, bottom: height - S.pad };
  const valueLength = horizontal ? width : height;
  const scale = valueTicks(Math.max(0, ...values), Math.min(11, Math.max(2, Math.floor(valueLength / 50) + 1)));
  const tickTexts = scale.ticks.map((t) => tickText(t, scale.decimals));

  const text = [];
  const grid = [];
  if (horizontal) {
    // Item names on the left (at most 40% of the width), amounts along the bottom.
    const room = Math.floor(width * 0.4);
    const names = labels.map((l) => fitText(String(l), room, measure));
    plot.left = S.pad + Math.max(0, ...names.map(measure)) + S.tickGap;
    plot.bottom = height - S.pad - S.lineHeight - S.tickGap;
    plot.right -= measure(tickTexts[tickTexts.length - 1]) / 2;
    const band = n ? (plot.bottom - plot.top) / n : 0;
    names.forEach((name, i) => {
      text.push({ text: name, x: plot.left - S.tickGap, y: plot.top + band * (i + 0.5), align: 'right' });
      // A line between neighbouring items and at both ends of the axis.
      grid.push({ x1: plot.left, y1: plot.top + band * i, x2: plot.right, y2: plot.top + band * i });
    });
    if (n) grid.push({ x1: plot.left, y1: plot.bottom, x2: plot.right, y2: plot.bottom });
    scale.ticks.forEach((t, i) => {
      const x = plot.left + ((plot.right - plot.left) * t) / scale.max;
      grid.push({ x1: x, y1: plot.top, x2: x, y2: plot.bottom });
      text.push({ text: tickTexts[i], x, y: plot.bottom + S.tickGap + S.lineHeight / 2, align: 'center' });
    });
    const bars = values.map((v, i) => ({
      x: plot.left,
      y: plot.top + band * i + band * 0.1,
      w: ((plot.right - plot.left) * Math.max(0, v)) / scale.max,
      h: band * 0.8,
    }));
    const hits = bars.map((b) => ({ x: b.x, y: b.y, w: b.w, h: b.h }));
    return { type, plot, grid, text, bars, points: [], hits };
  }

  // Amounts on the left, days along the bottom (every n-th when they crowd).
  plot.left = S.pad + Math.max(...tickTexts.map(measure)) + S.tickGap;
  plot.bottom = height - S.pad - S.lineHeight - S.tickGap;
  plot.top += S.lineHeight / 2;
  const slot = n ? (plot.right - plot.left) / n : 0;
  const widths = labels.map((l) => measure(String(l)));
  const stride = labelStride(widths, slot);
  scale.ticks.forEach((t, i) => {
    const y = plot.bottom - ((plot.bottom - plot.top) * t) / scale.max;
    grid.push({ x1: plot.left, y1: y, x2: plot.right, y2: y });
    text.push({ text: tickTexts[i], x: plot.left - S.tickGap, y, align: 'right' });
  });
  const points = values.map((v, i) => ({
    x: plot.left + slot * (i + 0.5),
    y: plot.bottom - ((plot.bottom - plot.top) * Math.max(0, v)) / scale.max,
  }));
  points.forEach((p, i) => {
    grid.push({ x1: p.x, y1: plot.top, x2: p.x, y2: plot.bottom, minor: true });
    // A label that would run off either edge of the canvas is left out.
    const inside = p.x - widths[i] / 2 >= 0 && p.x + widths[i] / 2 <= width;
    if (i % stride === 0 && inside) {
      text.push({ text: String(labels[i]), x: p.x, y: plot.bottom + S.tickGap + S.lineHeight / 2, align: 'center' });
    }
  });
  // A point answers the pointer anywhere in its column.
  const hits = points.map((p) => ({ x: p.x - slot / 2, y: plot.top, w: slot, h: plot.bottom - plot.top }));
  return { type, plot, grid, text, bars: [], points, hits };
}

// The index of the bar or point under (x, y), or -1.
export function hitIndex(layout, x, y) {
  return layout.hits.findIndex((h) => x >= h.x && x <= h.x + Math.max(h.w, 1) && y >= h.y && y <= h.y + h.h);
}

// Control points of a gently curved line through the points (tension 0.2).
export function curveControls(points, tension = 0.2) {
  return points.slice(1).map((p, i) => {
    const a = points[i];
    const before = points[i - 1] ?? a;
    const after = points[i + 2] ?? p;
    return {
      c1: { x: a.x + (p.x - before.x) * tension, y: a.y + (p.y - before.y) * tension },
      c2: { x: p.x - (after.x - a.x) * tension, y: p.y - (after.y - a.y) * tension },
      to: p,
    };
  });
}

export function paintChart(ctx, layout) {
  const S = CHART_STYLE;
  ctx.lineWidth = 1;
  ctx.strokeStyle = S.grid;
  for (const g of layout.grid) {
    ctx.beginPath();
    ctx.moveTo(Math.round(g.x1) + 0.5, Math.round(g.y1) + 0.5);
    ctx.lineTo(Math.round(g.x2) + 0.5, Math.round(g.y2) + 0.5);
    ctx.stroke();
  }
  ctx.font = S.font;
  ctx.fillStyle = S.text;
  ctx.textBaseline = 'middle';
  for (const t of layout.text) {
    ctx.textAlign = t.align;
    ctx.fillText(t.text, t.x, t.y);
  }
  ctx.fillStyle = S.fill;
  for (const b of layout.bars) ctx.fillRect(b.x, b.y, b.w, b.h);
  const pts = layout.points;
  if (pts.length) {
    ctx.strokeStyle = S.stroke;
    ctx.lineWidth = 3;
    ctx.beginPath();
    ctx.moveTo(pts[0].x, pts[0].y);
    for (const seg of curveControls(pts)) ctx.bezierCurveTo(seg.c1.x, seg.c1.y, seg.c2.x, seg.c2.y, seg.to.x, seg.to.y);
    ctx.stroke();
    ctx.lineWidth = 1;
    for (const p of pts) {
      ctx.beginPath();
      ctx.arc(p.x, p.y, 3, 0, 2 * Math.PI);
      ctx.fill();
      ctx.stroke();
    }
  }
}

// The dark box with the category and "<series>: <value>" beside the pointer.
export function paintTooltip(ctx, layout, index, title, line, width) {
  const S = CHART_STYLE;
  const anchor = layout.bars[index]
    ? { x: layout.bars[index].x + layout.bars[index].w, y: layout.bars[index].y + layout.bars[index].h / 2 }
    : layout.points[index];
  if (!anchor) return;
  ctx.font = S.boldFont;
  const titleWidth = ctx.measureText(title).width;
  ctx.font = S.font;
  const boxWidth = Math.max(titleWidth, ctx.measureText(line).width) + 12;
  const boxHeight = S.lineHeight * 2 + 14;
  const x = Math.min(Math.max(anchor.x + 8, S.pad), width - boxWidth - 2);
  const y = Math.max(2, anchor.y - boxHeight / 2);
  ctx.fillStyle = S.tooltip;
  ctx.beginPath();
  if (ctx.roundRect) ctx.roundRect(x, y, boxWidth, boxHeight, 6);
  else ctx.rect(x, y, boxWidth, boxHeight);
  ctx.fill();
  ctx.fillStyle = '#fff';
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  ctx.font = S.boldFont;
  ctx.fillText(title, x + 6, y + 6);
  ctx.font = S.font;
  ctx.fillText(line, x + 6, y + 8 + S.lineHeight);
}
