// QR codes on paper (a UPI payment link, a bill's address). A printer that
// prints QR codes itself gets the GS ( k commands and draws the symbol from
// the text; any other gets the symbol drawn here as a GS v 0 picture.

import qrcode from 'qrcode-generator';
import { packDots, rasterCommand } from './raster.js';

const GS = 0x1d;

// The symbol's error correction: L 7 %, M 15 %, Q 25 %, H 30 % of it may be
// lost. M survives a smudge on thermal paper and keeps a UPI link small.
const LEVELS = Object.freeze({ L: 0x30, M: 0x31, Q: 0x32, H: 0x33 });

// Data the GS ( k store function takes at most (model 2, 8-bit bytes).
export const QR_MAX_BYTES = 7089;

// Modules of white around the symbol, as readers need.
const QUIET_ZONE = 4;

function utf8Bytes(text) {
  return Array.from(new TextEncoder().encode(String(text ?? '')));
}

function levelOf(errorCorrection) {
  const level = String(errorCorrection ?? 'M').toUpperCase();
  if (!Object.prototype.hasOwnProperty.call(LEVELS, level)) {
    throw new RangeError('QR error correction must be L, M, Q or H');
  }
  return level;
}

// GS ( k, symbol type QR (cn 49): function 165 selects the model, 167 the
// size of a module in dots, 169 the error correction, 180 stores the data,
// 181 prints what was stored. Each: GS ( k pL pH cn fn parameters, where
// pL + 256 pH counts the bytes after pH.
export function qrCommands(text, { moduleSize = 6, errorCorrection = 'M' } = {}) {
  const data = utf8Bytes(text);
  if (data.length === 0) return [];
  if (data.length > QR_MAX_BYTES) throw new RangeError(`QR text of ${data.length} bytes is too long`);
  const size = Math.min(16, Math.max(1, Math.floor(Number(moduleSize) || 6)));
  const level = LEVELS[levelOf(errorCorrection)];
  const store = data.length + 3;
  return [
    ...[GS, 0x28, 0x6b, 4, 0, 0x31, 0x41, 0x32, 0x00], // model 2
    ...[GS, 0x28, 0x6b, 3, 0, 0x31, 0x43, size],
    ...[GS, 0x28, 0x6b, 3, 0, 0x31, 0x45, level],
    ...[GS, 0x28, 0x6b, store & 0xff, store >> 8, 0x31, 0x50, 0x30, ...data],
    ...[GS, 0x28, 0x6b, 3, 0, 0x31, 0x51, 0x30],
  ];
}

// The symbol's modules: { count, isDark(row, col) }.
export function qrModules(text, errorCorrection = 'M') {
  const qr = qrcode(0, levelOf(errorCorrection));
  // The library takes one character per byte; the bytes are the text's UTF-8.
  qr.addData(String.fromCharCode(...utf8Bytes(text)), 'Byte');
  qr.make();
  return { count: qr.getModuleCount(), isDark: (r, c) => qr.isDark(r, c) };
}

// The symbol as one GS v 0 picture as wide as the paper (`paperDots`), in its
// middle, each module `moduleSize` dots square (smaller when the paper is too
// narrow for it), with its quiet zone.
export function qrRaster(text, { moduleSize = 6, errorCorrection = 'M', paperDots = 576 } = {}) {
  if (utf8Bytes(text).length === 0) return [];
  const { count, isDark } = qrModules(text, errorCorrection);
  const side = count + 2 * QUIET_ZONE;
  const width = Math.max(8, Math.floor(paperDots / 8) * 8);
  const dot = Math.max(1, Math.min(Math.floor(Number(moduleSize) || 6), Math.floor(width / side)));
  const height = side * dot;
  const left = Math.floor((width - side * dot) / 2);
  const dots = new Uint8Array(width * height);
  for (let r = 0; r < count; r++) {
    for (let c = 0; c < count; c++) {
      if (!isDark(r, c)) continue;
      const y0 = (r + QUIET_ZONE) * dot;
      const x0 = left + (c + QUIET_ZONE) * dot;
      for (let y = y0; y < y0 + dot; y++) dots.fill(1, y * width + x0, y * width + x0 + dot);
    }
  }
  return rasterCommand(packDots(dots, width, height));
}
