// Draws a line of a ticket as the picture the printer gets when the line holds
// an Indian script (see raster.js). The page draws it on a canvas with the
// fonts of the system: on Windows its own, on Linux the Noto families.
import { darkDots, packDots, paperDots, rasterCommand } from './raster.js';

// The printer's own font A: 12 dots a column, 24 dots a line.
const COLUMN_DOTS = 12;
// Pictured lines are taller than text lines: the scripts' vowel signs reach
// above and below the letters.
const LINE_DOTS = 34;
const FONT_DOTS = 22;
const FONTS =
  '"Nirmala UI", "Noto Sans", "Noto Sans Devanagari", "Noto Sans Bengali", "Noto Sans Gurmukhi", ' +
  '"Noto Sans Gujarati", "Noto Sans Oriya", "Noto Sans Tamil", "Noto Sans Telugu", "Noto Sans Kannada", ' +
  '"Noto Sans Malayalam", sans-serif';

// Pieces of a line at their columns: runs of text between gaps of two or more
// spaces, so the columns a layout padded to stay where the text printer would
// put them.
export function columnPieces(chars) {
  const pieces = [];
  let start = -1;
  for (let i = 0; i <= chars.length; i++) {
    const gap = i === chars.length || (chars[i] === ' ' && (chars[i + 1] === ' ' || i + 1 === chars.length));
    if (gap) {
      if (start >= 0) pieces.push({ column: start, text: chars.slice(start, i).join('') });
      start = -1;
    } else if (start < 0 && chars[i] !== ' ') {
      start = i;
    }
  }
  return pieces;
}

// A painter for EscPosEncoder: (text, style) → bytes of one GS v 0 picture per
// printed line, or null where the page cannot draw (no canvas).
export function canvasLinePainter(config) {
  if (typeof document === 'undefined') return null;
  const width = paperDots(config);
  return (text, { align = 'left', bold = false, widthFactor = 1, heightFactor = 1 } = {}) => {
    const canvas = document.createElement('canvas');
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx) return null;
    const cell = COLUMN_DOTS * widthFactor;
    const columns = Math.max(1, Math.floor(width / cell));
    const chars = [...String(text ?? '')];
    // Longer than the paper: on to the next line, as the printer does with text.
    const rows = [];
    for (let at = 0; at < chars.length || rows.length === 0; at += columns) rows.push(chars.slice(at, at + columns));
    const height = LINE_DOTS * heightFactor;
    const bytes = [];
    for (const row of rows) {
      canvas.width = width;
      canvas.height = height;
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, width, height);
      ctx.fillStyle = '#000';
      ctx.textBaseline = 'alphabetic';
      ctx.font = `${bold ? 'bold ' : ''}${FONT_DOTS * heightFactor}px ${FONTS}`;
      const used = row.length * cell;
      let left = 0;
      if (align === 'center') left = Math.max(0, Math.floor((width - used) / 2));
      if (align === 'right') left = Math.max(0, width - used);
      for (const piece of columnPieces(row)) {
        const room = Math.min([...piece.text].length * cell, width - left - piece.column * cell);
        if (room > 0) ctx.fillText(piece.text, left + piece.column * cell, Math.round(height * 0.72), room);
      }
      const image = ctx.getImageData(0, 0, width, height);
      bytes.push(...rasterCommand(packDots(darkDots(image.data, width, height), width, height)));
    }
    return bytes;
  };
}
