import { describe, expect, it } from 'vitest';
import { EscPosEncoder } from '../../src/escpos/index.js';
import { decodeEscPos } from '../../src/escpos/preview.js';
import { columnPieces } from '../../src/escpos/paint.js';
import { darkDots, needsPicture, packDots, paperDots, paperWidthOf, rasterCommand } from '../../src/escpos/raster.js';

// A small glyph, ten dots wide and three high: an "L" with a dot at the far
// right of its foot, so the second byte of a row and its padding both matter.
const GLYPH = ['X.........', 'X.........', 'XXXX.....X'];
const glyphDots = Uint8Array.from(GLYPH.join(''), (c) => (c === 'X' ? 1 : 0));
const GLYPH_ROWS = [0x80, 0x00, 0x80, 0x00, 0xf0, 0x40];

describe('raster pictures', () => {
  it('packs dots leftmost first into rows padded to whole bytes', () => {
    const packed = packDots(glyphDots, 10, 3);
    expect(packed.widthBytes).toBe(2);
    expect(packed.height).toBe(3);
    expect([...packed.data]).toEqual(GLYPH_ROWS);
  });

  it('wraps the rows in GS v 0 with width in bytes and height in dots, low byte first', () => {
    expect(rasterCommand(packDots(glyphDots, 10, 3))).toEqual([0x1d, 0x76, 0x30, 0x00, 2, 0, 3, 0, ...GLYPH_ROWS]);
    const tall = rasterCommand({ widthBytes: 72, height: 300, data: new Uint8Array(72 * 300) });
    expect(tall.slice(0, 8)).toEqual([0x1d, 0x76, 0x30, 0x00, 72, 0, 300 & 0xff, 300 >> 8]);
  });

  it.each([
    ['no rows', { widthBytes: 2, height: 0, data: new Uint8Array(0) }],
    ['data of another size', { widthBytes: 2, height: 3, data: new Uint8Array(5) }],
  ])('refuses a picture with %s', (_, picture) => {
    expect(() => rasterCommand(picture)).toThrow(RangeError);
  });

  it.each([
    ['black', [0, 0, 0, 255], 1],
    ['white', [255, 255, 255, 255], 0],
    ['dark grey', [90, 90, 90, 255], 1],
    ['light grey', [200, 200, 200, 255], 0],
    ['black, mostly transparent', [0, 0, 0, 100], 0],
    ['black, mostly opaque', [0, 0, 0, 200], 1],
    ['dark red', [150, 0, 0, 255], 1],
  ])('a %s pixel on white paper is dot %i', (_, rgba, dot) => {
    expect([...darkDots(Uint8ClampedArray.from(rgba), 1, 1)]).toEqual([dot]);
  });

  it('reads back from the stream as the same picture, and the text after it as a line', () => {
    const enc = new EscPosEncoder();
    enc.alignCenter();
    enc.addCommand(rasterCommand(packDots(glyphDots, 10, 3)));
    enc.text('Tea');
    const entries = decodeEscPos(enc.getBuffer());
    expect(entries.map((e) => e.kind)).toEqual(['raster', 'line']);
    expect(entries[0]).toMatchObject({ widthBytes: 2, height: 3, align: 'center' });
    expect([...entries[0].data]).toEqual(GLYPH_ROWS);
    expect(entries[1].text).toBe('Tea');
  });
});

describe('which lines are pictures', () => {
  it.each([
    ['राहुल शर्मा', true],
    ['மசாலா தோசை', true],
    ['1. ছোলে (Plate)', true],
    ['ગુજરાતી', true],
    ['తెలుగు', true],
    ['ಕನ್ನಡ', true],
    ['മലയാളം', true],
    ['René Müller', false],
    ['Rs. 120', false],
    ['', false],
  ])('%s: %s', (text, expected) => {
    expect(needsPicture(text)).toBe(expected);
  });

  it.each([
    [undefined, '80mm', 576],
    [{}, '80mm', 576],
    [{ printer: {} }, '80mm', 576],
    [{ printer: { paperWidth: '80mm' } }, '80mm', 576],
    [{ printer: { paperWidth: '58mm' } }, '58mm', 384],
    [{ printer: { paperWidth: 'A4' } }, '80mm', 576],
  ])('settings %j mean %s paper, %i dots', (config, width, dots) => {
    expect(paperWidthOf(config)).toBe(width);
    expect(paperDots(config)).toBe(dots);
  });

  it.each([
    [
      '1.Tea     Rs. 80',
      [
        { column: 0, text: '1.Tea' },
        { column: 10, text: 'Rs. 80' },
      ],
    ],
    [
      '  छोले भटूरे  - 2 ',
      [
        { column: 2, text: 'छोले भटूरे' },
        { column: 14, text: '- 2' },
      ],
    ],
    ['   ', []],
  ])('columns of %j', (line, pieces) => {
    expect(columnPieces([...line])).toEqual(pieces);
  });
});

describe('the encoder with a line painter', () => {
  const picture = [0x1d, 0x76, 0x30, 0x00, 1, 0, 1, 0, 0x1b];
  function painted(build) {
    const calls = [];
    const enc = new EscPosEncoder({
      paintLine: (text, style) => {
        calls.push({ text, style });
        return picture;
      },
    });
    build(enc);
    return { calls, bytes: [...enc.getBuffer()] };
  }

  it('draws a line in an Indian script with the style in force, and feeds no line after it', () => {
    const { calls, bytes } = painted((e) => e.alignCenter().setBoldOn().setFontSize(2, 3).text('छोले, भटूरे'));
    expect(calls).toEqual([
      { text: 'छोले  भटूरे', style: { align: 'center', bold: true, widthFactor: 3, heightFactor: 2 } },
    ]);
    expect(bytes.slice(-picture.length)).toEqual(picture);
    expect(bytes.slice(-picture.length - 3, -picture.length)).toEqual([0x1d, 0x21, 0x21]);
  });

  it('leaves every other line byte for byte as without a painter', () => {
    const layout = (e) =>
      e.initialize().alignCenter().setBoldOn().text('Tax Invoice').setBoldOff().text('René, Müller ₹ 12').cut();
    const plain = new EscPosEncoder();
    layout(plain);
    const { calls, bytes } = painted(layout);
    expect(calls).toEqual([]);
    expect(bytes).toEqual([...plain.getBuffer()]);
  });

  it('goes back to text when the painter cannot draw', () => {
    const enc = new EscPosEncoder({ paintLine: () => null });
    enc.text('चाय');
    // two letters; the vowel sign goes with the letter it sits on
    expect([...enc.getBuffer()]).toEqual([0x3f, 0x3f, 0x0a]);
  });

  it('forgets the style on initialize', () => {
    const { calls } = painted((e) => e.alignRight().setBoldOn().setFontSize(3, 3).initialize().text('चाय'));
    expect(calls[0].style).toEqual({ align: 'left', bold: false, widthFactor: 1, heightFactor: 1 });
  });
});
