import { describe, expect, it } from 'vitest';
import jsQR from 'jsqr';
import { EscPosEncoder } from '../../src/escpos/index.js';
import { QR_MAX_BYTES, qrCommands } from '../../src/escpos/qr.js';
import { qrRaster } from '../../src/escpos/qrPicture.js';

const UPI = 'upi://pay?pa=cafe@okbank&pn=Cafe&am=530.00&cu=INR';

// GS ( k as the command reference writes it: 1D 28 6B pL pH cn fn [params],
// cn 49 (0x31) for QR, pL + 256 pH the number of bytes after pH.
function gsK(fn, ...params) {
  const count = params.length + 2;
  return [0x1d, 0x28, 0x6b, count % 256, Math.floor(count / 256), 0x31, fn, ...params];
}
const ascii = (s) => [...s].map((c) => c.charCodeAt(0));

// The one GS v 0 picture of a byte stream as an RGBA image on white paper.
function pictureOf(bytes) {
  const at = bytes.findIndex((b, i) => b === 0x1d && bytes[i + 1] === 0x76 && bytes[i + 2] === 0x30);
  expect(at).toBeGreaterThanOrEqual(0);
  const widthBytes = bytes[at + 4] + 256 * bytes[at + 5];
  const height = bytes[at + 6] + 256 * bytes[at + 7];
  const rows = bytes.slice(at + 8, at + 8 + widthBytes * height);
  expect(rows.length).toBe(widthBytes * height);
  const width = widthBytes * 8;
  const rgba = new Uint8ClampedArray(width * height * 4).fill(255);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (rows[y * widthBytes + (x >> 3)] & (0x80 >> (x & 7)))
        rgba.fill(0, (y * width + x) * 4, (y * width + x) * 4 + 3);
    }
  }
  return { rgba, width, height };
}

describe('QR codes the printer draws itself', () => {
  it('sends model 2, the module size, the error correction, the data and the print function', () => {
    const bytes = new EscPosEncoder().qrCode(UPI, { printsQr: true, moduleSize: 5, errorCorrection: 'Q' }).getBuffer();
    // 49 bytes of text: the store function counts them with cn, fn and m.
    expect(UPI.length).toBe(49);
    expect([...bytes]).toEqual([
      ...gsK(0x41, 0x32, 0x00), // fn 165: model 2
      ...gsK(0x43, 5), // fn 167: 5 dots a module
      ...gsK(0x45, 0x32), // fn 169: level Q is 50
      0x1d,
      0x28,
      0x6b,
      52,
      0,
      0x31,
      0x50,
      0x30,
      ...ascii(UPI), // fn 180: store, m 48
      ...gsK(0x51, 0x30), // fn 181: print, m 48
    ]);
  });

  it('counts a long text in two bytes and sends other scripts as UTF-8', () => {
    const long = 'x'.repeat(300);
    const store = qrCommands(long).slice(25, 33);
    expect(store).toEqual([0x1d, 0x28, 0x6b, 303 % 256, 1, 0x31, 0x50, 0x30]);
    const tea = qrCommands('चाय');
    expect(tea.slice(25 + 8, 25 + 8 + 9)).toEqual([0xe0, 0xa4, 0x9a, 0xe0, 0xa4, 0xbe, 0xe0, 0xa4, 0xaf]);
    expect(() => qrCommands('x'.repeat(QR_MAX_BYTES + 1))).toThrow(RangeError);
    expect(() => qrCommands('x', { errorCorrection: 'Z' })).toThrow('QR error correction must be L, M, Q or H');
    expect([...new EscPosEncoder().qrCode('').getBuffer()]).toEqual([]);
  });
});

describe('QR codes drawn as a picture', () => {
  it.each([
    ['80 mm paper', UPI, 576],
    ['58 mm paper', UPI, 384],
    ['a text in Devanagari', 'चाय 2 – टेबल 5', 576],
  ])('reads back as the text on %s', (_, text, paperDots) => {
    const bytes = [
      ...new EscPosEncoder({ qrPicture: qrRaster }).qrCode(text, { printsQr: false, paperDots }).getBuffer(),
    ];
    expect(bytes.slice(0, 4)).toEqual([0x1d, 0x76, 0x30, 0x00]);
    const { rgba, width, height } = pictureOf(bytes);
    expect(width).toBe(paperDots);
    expect(bytes.length).toBe(8 + (width / 8) * height); // the picture and nothing else
    const read = jsQR(rgba, width, height);
    expect(read).not.toBeNull();
    expect(read.data).toBe(text);
  });

  it('is refused, leaving the bytes as they were, by an encoder given nothing to draw it with', () => {
    const encoder = new EscPosEncoder().initialize();
    const before = [...encoder.getBuffer()];
    expect(() => encoder.qrCode(UPI, { printsQr: false })).toThrow('give the encoder a qrPicture');
    expect([...encoder.getBuffer()]).toEqual(before);
  });

  it('makes the modules smaller when the paper is too narrow for them', () => {
    const { width, height } = pictureOf([
      ...new EscPosEncoder({ qrPicture: qrRaster })
        .qrCode(UPI, { printsQr: false, moduleSize: 16, paperDots: 384 })
        .getBuffer(),
    ]);
    expect(width).toBe(384);
    expect(height).toBeLessThanOrEqual(384);
  });
});
