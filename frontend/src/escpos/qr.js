// QR codes on paper (a UPI payment link, a bill's address). A printer that
// prints QR codes itself gets the GS ( k commands and draws the symbol from
// the text; any other gets the symbol drawn by qrPicture.js as a GS v 0
// picture. That one needs a QR encoder library, kept out of the start chunk:
// a caller loads it (`import('./qrPicture.js')`) and hands its `qrRaster` to
// the EscPosEncoder.

const GS = 0x1d;

// The symbol's error correction: L 7 %, M 15 %, Q 25 %, H 30 % of it may be
// lost. M survives a smudge on thermal paper and keeps a UPI link small.
const LEVELS = Object.freeze({ L: 0x30, M: 0x31, Q: 0x32, H: 0x33 });

// Data the GS ( k store function takes at most (model 2, 8-bit bytes).
export const QR_MAX_BYTES = 7089;

export function utf8Bytes(text) {
  return Array.from(new TextEncoder().encode(String(text ?? '')));
}

export function levelOf(errorCorrection) {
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
