// Reads an ESC/POS byte stream back into the lines a receipt printer would
// show. Used to make printouts readable in tests and diagnostics; it knows the
// commands our encoder emits (and a few neighbours), not the whole language.

import { CODE_PAGE_PC858, pc858Character } from './codepage.js';

const ESC = 0x1b;
const GS = 0x1d;
const LF = 0x0a;
const NUL = 0x00;

export const DEFAULT_COLUMNS = 38;

function freshState() {
  return { align: 'left', bold: false, underline: false, font: 'A', widthFactor: 1, heightFactor: 1, codePage: 0 };
}

// PC858 when the stream selected it; otherwise bytes above 0x7F as Latin-1
// (the printer's own default table may differ).
function byteToChar(b, codePage) {
  if (b >= 0x20 && b <= 0x7e) return String.fromCharCode(b);
  if (b >= 0x80 && codePage === CODE_PAGE_PC858) return pc858Character(b);
  if (b >= 0xa0) return String.fromCharCode(b);
  return '\uFFFD';
}

const ALIGN = ['left', 'center', 'right'];

// Returns the printed stream as a list of entries:
//   { kind: 'line', text, align, bold, underline, font, widthFactor, heightFactor, wrapped, unterminated }
//   { kind: 'cut', partial }
//   { kind: 'raster', widthBytes, height, data, align }   a GS v 0 picture, 1 bit a dot
//   { kind: 'unknown', offset, bytes }   a command this reader does not know
// A line takes its style from the moment its first character (or its line
// feed, for an empty line) arrived. Text longer than the paper wraps.
export function decodeEscPos(bytes, { columns = DEFAULT_COLUMNS } = {}) {
  const data = Array.from(bytes ?? []);
  const out = [];
  let state = freshState();
  let pending = null; // { chars, style }

  const styleNow = () => ({ ...state });
  const flush = (extra) => {
    const style = pending ? pending.style : styleNow();
    const text = pending ? pending.chars.join('') : '';
    out.push({ kind: 'line', text, ...style, wrapped: false, unterminated: false, ...extra });
    pending = null;
  };
  const putChar = (ch) => {
    if (!pending) pending = { chars: [], style: styleNow() };
    const capacity = Math.max(1, Math.floor(columns / pending.style.widthFactor));
    if (pending.chars.length >= capacity) {
      flush({ wrapped: true });
      pending = { chars: [], style: styleNow() };
    }
    pending.chars.push(ch);
  };

  let i = 0;
  const arg = (k) => data[i + k];
  while (i < data.length) {
    const b = data[i];
    if (b === LF) {
      flush();
      i += 1;
    } else if (b === NUL) {
      i += 1;
    } else if (b === ESC || b === GS) {
      const code = arg(1);
      const n = arg(2);
      let used = 0;
      if (b === ESC && code === 0x40) {
        state = freshState();
        used = 2;
      } else if (b === ESC && code === 0x21 && n !== undefined) {
        state.font = n & 0x01 ? 'B' : 'A';
        state.bold = Boolean(n & 0x08);
        state.heightFactor = n & 0x10 ? 2 : 1;
        state.widthFactor = n & 0x20 ? 2 : 1;
        state.underline = Boolean(n & 0x80);
        used = 3;
      } else if (b === ESC && code === 0x2d && n !== undefined) {
        state.underline = (n & 0x03) !== 0;
        used = 3;
      } else if (b === ESC && code === 0x45 && n !== undefined) {
        state.bold = (n & 0x01) === 1;
        used = 3;
      } else if (b === ESC && code === 0x4d && n !== undefined) {
        state.font = n & 0x01 ? 'B' : 'A';
        used = 3;
      } else if (b === ESC && code === 0x61 && n !== undefined) {
        state.align = ALIGN[n % 48] ?? state.align;
        used = 3;
      } else if (b === ESC && code === 0x64 && n !== undefined) {
        if (pending) flush();
        for (let k = 0; k < n; k++) flush();
        used = 3;
      } else if (b === ESC && code === 0x74 && n !== undefined) {
        state.codePage = n;
        used = 3;
      } else if (b === ESC && code === 0x3f && n !== undefined) {
        used = 3; // cancels a user-defined character; prints nothing
      } else if (b === GS && code === 0x21 && n !== undefined) {
        state.heightFactor = (n & 0x0f) + 1;
        state.widthFactor = ((n >> 4) & 0x0f) + 1;
        used = 3;
      } else if (b === GS && code === 0x56 && n !== undefined) {
        if (pending) flush({ unterminated: true });
        out.push({ kind: 'cut', partial: n === 1 || n === 49 || n === 66 });
        used = n === 65 || n === 66 ? 4 : 3;
      } else if (b === GS && code === 0x76 && n === 0x30 && i + 7 < data.length) {
        const widthBytes = arg(4) | (arg(5) << 8);
        const height = arg(6) | (arg(7) << 8);
        if (pending) flush();
        out.push({
          kind: 'raster',
          widthBytes,
          height,
          data: Uint8Array.from(data.slice(i + 8, i + 8 + widthBytes * height)),
          align: state.align,
        });
        used = 8 + widthBytes * height;
      } else if (b === GS && (code === 0x48 || code === 0x68 || code === 0x77) && n !== undefined) {
        used = 3; // barcode settings print nothing
      }
      if (used === 0) {
        const bytesSeen = data.slice(i, i + 2);
        out.push({ kind: 'unknown', offset: i, bytes: bytesSeen });
        used = bytesSeen.length;
      }
      i += used;
    } else {
      putChar(byteToChar(b, state.codePage));
      i += 1;
    }
  }
  if (pending) flush({ unterminated: true });
  return out;
}

function hex(bytes) {
  return bytes.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
}

// One text line per printed line, laid out on `columns` printer columns.
// A gutter in front shows emphasis (b) and the size factors (WxH) when not 1x1.
// Wide characters are shown once, at the column where they start.
export function previewLines(bytes, { columns = DEFAULT_COLUMNS } = {}) {
  return decodeEscPos(bytes, { columns }).map((e) => {
    if (e.kind === 'cut') return `     ${e.partial ? '~~ partial cut ~~' : '~~ cut ~~'}`;
    if (e.kind === 'raster') return `     [picture ${e.widthBytes * 8} x ${e.height} dots]`;
    if (e.kind === 'unknown') return `     [unknown command ${hex(e.bytes)} at ${e.offset}]`;
    const printedWidth = e.text.length * e.widthFactor;
    let margin = 0;
    if (e.align === 'center') margin = Math.max(0, Math.floor((columns - printedWidth) / 2));
    if (e.align === 'right') margin = Math.max(0, columns - printedWidth);
    const size = e.widthFactor === 1 && e.heightFactor === 1 ? '   ' : `${e.widthFactor}x${e.heightFactor}`;
    const body = (' '.repeat(margin) + e.text).padEnd(columns, ' ');
    return `${e.bold ? 'b' : ' '}${size} |${body}|`;
  });
}

export function previewText(bytes, options) {
  return previewLines(bytes, options).join('\n');
}
