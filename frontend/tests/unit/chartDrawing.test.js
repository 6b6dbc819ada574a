import { describe, expect, it } from 'vitest';
import {
  curveControls,
  fitText,
  hitIndex,
  labelStride,
  layoutChart,
  tickText,
  valueTicks,
} from '../../src/report/chartDrawing.js';

// Every character 6 px wide: enough to check where labels and axes go.
const measure = (text) => text.length * 6;

describe('value axis', () => {
  it.each([
    // max, most ticks, step, last tick
    [924, 6, 200, 1000],
    [1000, 6, 200, 1000],
    [1001, 6, 500, 1500],
    [7, 11, 1, 7],
    [0.35, 5, 0.1, 0.4],
    [63, 3, 50, 100],
    [0, 6, 0.2, 1],
    [-5, 6, 0.2, 1],
    [Number.NaN, 6, 0.2, 1],
  ])('max %s in at most %s ticks: step %s up to %s', (max, maxTicks, step, last) => {
    const scale = valueTicks(max, maxTicks);
    expect(scale.step).toBeCloseTo(step, 9);
    expect(scale.max).toBe(last);
    expect(scale.ticks[0]).toBe(0);
    expect(scale.ticks.length).toBeLessThanOrEqual(maxTicks);
    expect(scale.max).toBeGreaterThanOrEqual(Number.isFinite(max) ? max : 0);
    // Evenly spaced, with no floating-point tails such as 0.30000000000000004.
    scale.ticks.forEach((t, i) => expect(t).toBe(Number((i * step).toFixed(scale.decimals))));
  });

  it('writes tick amounts the Indian way, with the step’s decimals', () => {
    expect(tickText(150000, 0)).toBe('1,50,000');
    expect(tickText(0.2, 1)).toBe('0.2');
  });
});

describe('category labels', () => {
  it.each([
    [[30, 30, 30], 100, 1],
    [[60, 30], 40, 2],
    [[70], 25, 4],
    [[10], 0, 1],
  ])('widths %j in slots of %s: every %s-th label', (widths, slot, stride) => {
    expect(labelStride(widths, slot)).toBe(stride);
  });

  it('shortens a long name with an ellipsis to the room it has', () => {
    expect(fitText('Lassi', 60, measure)).toBe('Lassi');
    expect(fitText('Paneer Tikka Masala', 60, measure)).toBe('Paneer Ti…');
    expect(measure(fitText('Paneer Tikka Masala', 60, measure))).toBeLessThanOrEqual(60);
    expect(fitText('Paneer', 3, measure)).toBe('');
  });
});

describe('layout', () => {
  const items = { labels: ['Masala Tea (Cup)', 'Paneer Tikka (Full)', 'Lassi (Glass)'], values: [924, 525, 63] };

  it('draws top items as bars from the axis, longest for the largest amount, inside the plot', () => {
    const l = layoutChart({ type: 'bar', ...items, width: 400, height: 200, measure });
    expect(l.bars).toHaveLength(3);
    expect(l.points).toHaveLength(0);
    const widths = l.bars.map((b) => b.w);
    expect(widths[0]).toBeGreaterThan(widths[1]);
    expect(widths[1]).toBeGreaterThan(widths[2]);
    for (const b of l.bars) {
      expect(b.x).toBe(l.plot.left);
      expect(b.x + b.w).toBeLessThanOrEqual(l.plot.right + 1e-9);
      expect(b.y).toBeGreaterThanOrEqual(l.plot.top);
      expect(b.y + b.h).toBeLessThanOrEqual(l.plot.bottom + 1e-9);
    }
    // Bars stand in the order of the labels, top to bottom, each beside its name.
    expect(l.bars[0].y).toBeLessThan(l.bars[1].y);
    const names = l.text.filter((t) => t.align === 'right').map((t) => t.text);
    expect(names).toEqual(items.labels);
    // The amount axis: 0 to 1,000 along the bottom.
    const ticks = l.text.filter((t) => t.align === 'center').map((t) => t.text);
    expect(ticks[0]).toBe('0');
    expect(ticks.at(-1)).toBe('1,000');
  });

  it('keeps item names to 40% of the width', () => {
    const long = { labels: ['A very long item name that never fits (Family pack)'], values: [10] };
    const l = layoutChart({ type: 'bar', ...long, width: 300, height: 100, measure });
    const name = l.text.find((t) => t.align === 'right').text;
    expect(name.endsWith('…')).toBe(true);
    expect(measure(name)).toBeLessThanOrEqual(120);
  });

  it('puts each day at the middle of its column, higher for more sales, and skips crowded day labels', () => {
    const days = Array.from({ length: 31 }, (_, i) => `2026-12-${String(i + 1).padStart(2, '0')}`);
    const values = days.map((_, i) => (i === 4 ? 500 : 100));
    const l = layoutChart({ type: 'line', labels: days, values, width: 600, height: 250, measure });
    expect(l.points).toHaveLength(31);
    expect(l.points[4].y).toBeLessThan(l.points[3].y);
    expect(l.points[3].y).toBe(l.points[5].y);
    const slot = (l.plot.right - l.plot.left) / 31;
    expect(l.points[0].x).toBeCloseTo(l.plot.left + slot / 2, 9);
    const shown = l.text.filter((t) => days.includes(t.text));
    expect(shown.length).toBeLessThan(31);
    expect(shown[0].text).toBe(days[0]);
    for (let i = 1; i < shown.length; i++) expect(shown[i].x - shown[i - 1].x).toBeGreaterThanOrEqual(measure(days[0]));
    // None runs off the canvas.
    for (const t of shown) {
      expect(t.x - measure(t.text) / 2).toBeGreaterThanOrEqual(0);
      expect(t.x + measure(t.text) / 2).toBeLessThanOrEqual(600);
    }
  });

  it('leaves out a day label that would run off the right edge', () => {
    const days = ['2026-12-01', '2026-12-02', '2026-12-03', '2026-12-04', '2026-12-05'];
    const l = layoutChart({ type: 'line', labels: days, values: [1, 2, 3, 4, 5], width: 228, height: 200, measure });
    const shown = l.text.filter((t) => days.includes(t.text)).map((t) => t.text);
    expect(shown).toEqual(['2026-12-01', '2026-12-03']);
  });

  it('draws an empty range without failing', () => {
    for (const type of ['bar', 'line']) {
      const l = layoutChart({ type, labels: [], values: [], width: 300, height: 200, measure });
      expect(l.bars.length + l.points.length).toBe(0);
      expect(hitIndex(l, 150, 100)).toBe(-1);
    }
  });
});

describe('pointer', () => {
  it('finds the bar or the day under the pointer', () => {
    const bars = layoutChart({ type: 'bar', labels: ['a', 'b'], values: [10, 5], width: 300, height: 200, measure });
    const b = bars.bars[1];
    expect(hitIndex(bars, b.x + 1, b.y + b.h / 2)).toBe(1);
    expect(hitIndex(bars, b.x + b.w + 20, b.y + b.h / 2)).toBe(-1);
    const line = layoutChart({
      type: 'line',
      labels: ['d1', 'd2', 'd3'],
      values: [1, 2, 3],
      width: 300,
      height: 200,
      measure,
    });
    expect(hitIndex(line, line.points[2].x + 2, line.plot.bottom - 1)).toBe(2);
    expect(hitIndex(line, line.plot.left - 3, line.points[0].y)).toBe(-1);
  });

  it('curves the line through every point', () => {
    const pts = [
      { x: 0, y: 10 },
      { x: 10, y: 0 },
      { x: 20, y: 10 },
    ];
    const segs = curveControls(pts);
    expect(segs.map((s) => s.to)).toEqual(pts.slice(1));
    // At a peak the curve leaves and arrives level, not in a corner.
    expect(segs[0].c2.y).toBe(0);
    expect(segs[1].c1.y).toBe(0);
  });
});
