// Draws a ticket on a canvas as the printer would put it on paper: decoded
// from the very bytes sent to it, one canvas pixel a printer dot, as wide as
// the paper. Text in the printer's font A cells (12 x 24 dots, times the size
// factors), pictures dot for dot.
import { decodeEscPos } from './preview.js';

const COLUMN_DOTS = 12;
const LINE_DOTS = 24;
const MARGIN = 8; // white above and below the printed part

// The entries of the ticket with the place each takes: { entry, top, height }.
export function ticketLayout(bytes, paperDots) {
  const columns = Math.floor(paperDots / COLUMN_DOTS);
  let top = MARGIN;
  const placed = [];
  for (const entry of decodeEscPos(bytes, { columns })) {
    let height = 0;
    if (entry.kind === 'line') height = LINE_DOTS * entry.heightFactor;
    else if (entry.kind === 'raster') height = entry.height;
    else if (entry.kind === 'cut') height = 16;
    placed.push({ entry, top, height });
    top += height;
  }
  return { placed, height: top + MARGIN, columns };
}

export function drawTicket(canvas, bytes, paperDots) {
  const { placed, height } = ticketLayout(bytes, paperDots);
  canvas.width = paperDots;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, paperDots, height);
  ctx.fillStyle = '#000';
  ctx.textBaseline = 'alphabetic';
  for (const { entry, top, height: h } of placed) {
    if (entry.kind === 'line') {
      const cell = COLUMN_DOTS * entry.widthFactor;
      const used = [...entry.text].length * cell;
      let left = 0;
      if (entry.align === 'center') left = Math.max(0, Math.floor((paperDots - used) / 2));
      if (entry.align === 'right') left = Math.max(0, paperDots - used);
      ctx.font = `${entry.bold ? 'bold ' : ''}${20 * entry.heightFactor}px "DejaVu Sans Mono", "Consolas", monospace`;
      [...entry.text].forEach((ch, i) => {
        if (ch !== ' ') ctx.fillText(ch, left + i * cell, top + h - 5 * entry.heightFactor, cell);
      });
    } else if (entry.kind === 'raster') {
      const w = entry.widthBytes * 8;
      const image = ctx.createImageData(w, entry.height);
      for (let y = 0; y < entry.height; y++) {
        for (let x = 0; x < w; x++) {
          const black = entry.data[y * entry.widthBytes + (x >> 3)] & (0x80 >> (x & 7));
          const at = (y * w + x) * 4;
          image.data[at] = image.data[at + 1] = image.data[at + 2] = black ? 0 : 255;
          image.data[at + 3] = 255;
        }
      }
      let left = 0;
      if (entry.align === 'center') left = Math.max(0, Math.floor((paperDots - w) / 2));
      if (entry.align === 'right') left = Math.max(0, paperDots - w);
      ctx.putImageData(image, left, top);
    } else if (entry.kind === 'cut') {
      ctx.setLineDash([6, 4]);
      ctx.strokeStyle = '#888';
      ctx.beginPath();
      ctx.moveTo(0, top + 8);
      ctx.lineTo(paperDots, top + 8);
      ctx.stroke();
      ctx.setLineDash([]);
    }
  }
}
