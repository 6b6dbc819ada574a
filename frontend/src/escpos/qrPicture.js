// A QR code drawn as one GS v 0 picture, for printers that cannot draw the
// symbol themselves (see qr.js). Loaded only when such a printer prints one.

import qrcode from 'qrcode-generator';
import { levelOf, utf8Bytes } from './qr.js';
import { packDots, rasterCommand } from './raster.js';

// Modules of white around the symbol, as readers need.
const QUIET_ZONE = 4;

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
