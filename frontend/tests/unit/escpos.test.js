import { describe, expect, it } from 'vitest';
import { EscPosEncoder, padCell } from '../../src/escpos/index.js';
import { decodeEscPos, previewLines } from '../../src/escpos/preview.js';
import { encodeText, pc858Character } from '../../src/escpos/codepage.js';

const hex = (text) =>
  text
    .split(/\s+/)
    .filter(Boolean)
    .map((h) => parseInt(h, 16));
const ascii = (text) => Array.from(text, (c) => c.charCodeAt(0));
const bytesOf = (enc) => Array.from(enc.getBuffer());

// Bytes one operation appends to an encoder that already holds something, so
// an operation that replaced instead of appending would show.
function appended(run) {
  const enc = new EscPosEncoder();
  enc.addCommand([0x99]);
  const result = run(enc);
  return { bytes: bytesOf(enc).slice(1), result, enc };
}

describe('EscPosEncoder operations', () => {
  it.each([
    ['initialize', (e) => e.initialize(), '1B 40 0A 0A 0A'],
    ['setNormalText', (e) => e.setNormalText(), '1B 21 00'],
    ['setDoubleHeight', (e) => e.setDoubleHeight(), '1B 21 10'],
    ['setDoubleWidth', (e) => e.setDoubleWidth(), '1B 21 20'],
    ['setUnderlineOff', (e) => e.setUnderlineOff(), '1B 2D 00'],
    ['setUnderlineOn', (e) => e.setUnderlineOn(), '1B 2D 01'],
    ['setBoldOff', (e) => e.setBoldOff(), '1B 45 00'],
    ['setBoldOn', (e) => e.setBoldOn(), '1B 45 01'],
    ['setFontA', (e) => e.setFontA(), '1B 4D 00'],
    ['setFontB', (e) => e.setFontB(), '1B 4D 01'],
    ['alignLeft', (e) => e.alignLeft(), '1B 61 00'],
    ['alignCenter', (e) => e.alignCenter(), '1B 61 01'],
    ['alignRight', (e) => e.alignRight(), '1B 61 02'],
    ['addHorizontalSpace(4)', (e) => e.addHorizontalSpace(4), '0A 0A 0A 0A'],
    ['addHorizontalSpace(0)', (e) => e.addHorizontalSpace(0), ''],
    ['newLine', (e) => e.newLine(), '0A'],
    ['partialCut', (e) => e.partialCut(), '1D 56 01'],
    ['setBarcodeTxtOff', (e) => e.setBarcodeTxtOff(), '1D 48 00'],
    ['setBarcodeTxtAbv', (e) => e.setBarcodeTxtAbv(), '1D 48 01'],
    ['setBarcodeTxtBlw', (e) => e.setBarcodeTxtBlw(), '1D 48 02'],
    ['setBarcodeHeight(1)', (e) => e.setBarcodeHeight(1), '1D 68 01'],
    ['setBarcodeHeight(255)', (e) => e.setBarcodeHeight(255), '1D 68 FF'],
    ['setBarcodeWidth(2)', (e) => e.setBarcodeWidth(2), '1D 77 02'],
    ['setBarcodeWidth(6)', (e) => e.setBarcodeWidth(6), '1D 77 06'],
    ['addCommand', (e) => e.addCommand([0x1b, 0x70, 0x00, 0xff]), '1B 70 00 FF'],
    ['text("")', (e) => e.text(''), '0A'],
    ['text("a,b")', (e) => e.text('a,b'), '61 20 62 0A'],
    ['text(",,")', (e) => e.text(',,'), '20 20 0A'],
  ])('%s appends exactly its bytes and chains', (_name, run, expected) => {
    const { bytes, result, enc } = appended(run);
    expect(bytes).toEqual(hex(expected));
    expect(result).toBe(enc);
  });

  it.each([
    [1, 1, 0x00],
    [2, 2, 0x11],
    [3, 3, 0x22],
    [2.9, 1, 0x01],
    [9, 0, 0x07],
    [1, 8, 0x70],
    [8, 8, 0x77],
    [-3, 100, 0x70],
  ])('setFontSize(%s, %s) sends GS ! %i', (first, second, n) => {
    const { bytes, result, enc } = appended((e) => e.setFontSize(first, second));
    expect(bytes).toEqual([0x1d, 0x21, n]);
    expect(result).toBe(enc);
  });

  it('initialize on a fresh encoder gives ESC @ and three feeds', () => {
    expect(bytesOf(new EscPosEncoder().initialize())).toEqual(hex('1B 40 0A 0A 0A'));
  });

  it('drawHorizontalLine resets size, emphasis and centres, and returns nothing', () => {
    const { bytes, result } = appended((e) => e.drawHorizontalLine(3));
    expect(bytes).toEqual(hex('1D 21 00 1B 45 00 1B 61 01 2D 2D 2D 0A'));
    expect(result).toBeUndefined();
  });

  it('cut feeds six lines, cuts fully, then ESC ? 0A NUL, and returns nothing', () => {
    const { bytes, result } = appended((e) => e.cut());
    expect(bytes).toEqual(hex('0A 0A 0A 0A 0A 0A 1D 56 00 1B 3F 0A 00'));
    expect(result).toBeUndefined();
  });

  it('follows horizontalSpace for initialize and cut', () => {
    const enc = new EscPosEncoder();
    enc.horizontalSpace = 1;
    enc.initialize();
    enc.cut();
    expect(bytesOf(enc)).toEqual(hex('1B 40 0A 0A 0A 1D 56 00 1B 3F 0A 00'));
  });

  it('getBuffer is an unsigned 8-bit copy that does not alias the buffer', () => {
    const enc = new EscPosEncoder().text('ab');
    const copy = enc.getBuffer();
    expect(copy).toBeInstanceOf(Uint8Array);
    copy[0] = 0;
    expect(bytesOf(enc)).toEqual(hex('61 62 0A'));
    expect(enc.buffer).toEqual(hex('61 62 0A'));
  });
});

describe('characters to bytes', () => {
  // What each character of user text becomes, and whether the line needs the
  // printer switched to PC858 first.
  it.each([
    ['plain ASCII', 'Tea 2', ascii('Tea 2'), false],
    ['é from PC858', 'é', [0x82], true],
    ['ü from PC858', 'ü', [0x81], true],
    ['£ from PC858', '£', [0x9c], true],
    ['€ from PC858', '€', [0xd5], true],
    ['₹, which no code page here has, as Rs.', '₹5', ascii('Rs.5'), false],
    ['a letter with a mark PC858 lacks as its plain letter', 'Bhāji', ascii('Bhaji'), false],
    ['a no-break space as a space', 'a\u00a0b', ascii('a b'), false],
    ['ESC and NUL typed by the user as spaces', 'x\u001bK\u0000y', ascii('x K y'), false],
    [
      'tab, line feed, carriage return, DEL and C1 controls as spaces',
      'a\tb\nc\rd\u007fe\u0085f',
      ascii('a b c d e f'),
      false,
    ],
    ['a character of two UTF-16 units as one ?', '😀x', ascii('?x'), false],
    ['Devanagari letters as ?, their vowel signs dropped', 'छोले', ascii('??'), false],
    ['a zero-width joiner as nothing', 'a\u200db', ascii('ab'), false],
  ])('textToBuffer: %s', (_name, value, expected, codePage) => {
    const enc = new EscPosEncoder();
    expect(enc.textToBuffer(value)).toEqual(expected);
    expect(enc.buffer).toEqual([]); // textToBuffer appends nothing
    expect(encodeText(value).codePage).toBe(codePage);
  });

  it('no character at all gives a control byte', () => {
    const bad = [];
    for (let code = 0; code < 0x3000; code++) {
      const ch = String.fromCodePoint(code);
      const bytes = new EscPosEncoder().textToBuffer(ch);
      if (bytes.some((b) => b < 0x20 || b === 0x7f)) bad.push(code.toString(16));
    }
    expect(bad).toEqual([]);
  });

  it('every PC858 byte reads back as the character it was made from', () => {
    for (let b = 0x80; b <= 0xff; b++) {
      const ch = pc858Character(b);
      if (ch === '\u00a0' || ch === '\u00ad') continue;
      expect(encodeText(ch).bytes, `byte ${b.toString(16)}`).toEqual([b]);
    }
  });

  it('selects PC858 with ESC t 19 once, before the first line that needs it, and again after initialize', () => {
    const enc = new EscPosEncoder().initialize().text('Tea').text('Café').text('Crème').initialize().text('Brûlée');
    expect(bytesOf(enc)).toEqual([
      ...[0x1b, 0x40, 0x0a, 0x0a, 0x0a],
      ...ascii('Tea'),
      0x0a,
      ...[0x1b, 0x74, 19],
      ...ascii('Caf'),
      0x82,
      0x0a,
      ...ascii('Cr'),
      0x8a,
      ...ascii('me'),
      0x0a,
      ...[0x1b, 0x40, 0x0a, 0x0a, 0x0a],
      ...[0x1b, 0x74, 19],
      ...ascii('Br'),
      0x96,
      ...ascii('l'),
      0x82,
      ...ascii('e'),
      0x0a,
    ]);
    expect(previewLines(enc.getBuffer()).map((l) => l.slice(6, -1).trimEnd())).toEqual([
      '',
      '',
      '',
      'Tea',
      'Café',
      'Crème',
      '',
      '',
      '',
      'Brûlée',
    ]);
  });

  it('text keeps commas out of the bytes but leaves the caller text alone', () => {
    const value = 'Rs. 1,250';
    const enc = new EscPosEncoder().text(value);
    expect(bytesOf(enc)).toEqual([...ascii('Rs. 1 250'), 0x0a]);
    expect(value).toBe('Rs. 1,250');
  });
});

describe('padCell', () => {
  it.each([
    ['Discount', 5, undefined, 'Disco'],
    ['Qty', 8, undefined, 'Qty     '],
    [12.5, 6, undefined, '12.5  '],
    [0, 3, undefined, '0  '],
    ['', 4, undefined, '    '],
    ['abc', 0, undefined, ''],
    ['abc', -2, undefined, ''],
    ['7', 4, '0', '7000'],
    ['x', 6, 'ab', 'xababa'],
    ['(CGST/SGST)', 11, undefined, '(CGST/SGST)'],
    [null, 3, undefined, '   '],
    [undefined, 2, undefined, '  '],
    // Widths count characters, and a cut never splits a two-unit character.
    ['😀ab', 2, undefined, '😀a'],
    ['é', 3, undefined, 'é  '],
  ])('padCell(%j, %i, %j) is %j', (value, width, fill, expected) => {
    const result = fill === undefined ? padCell(value, width) : padCell(value, width, fill);
    expect(result).toBe(expected);
  });
});

describe('printTable', () => {
  const rule40 = [...Array(40).fill(0x2d), 0x0a];

  it('frames the header between two 40-hyphen rules and pads each row', () => {
    const enc = new EscPosEncoder();
    const returned = enc.printTable(
      [{ n: 'Tea', q: 2 }],
      [
        { title: 'Item', width: 6, key: 'n' },
        { title: 'Qty', width: 3, key: 'q' },
      ],
    );
    const expected = [
      ...rule40,
      ...hex('1B 45 01'),
      ...ascii('Item  Qty'),
      ...hex('1B 45 00 0A'),
      ...rule40,
      ...ascii('Tea    2  '),
      0x0a,
    ];
    expect(bytesOf(enc)).toEqual(expected);
    expect(Array.from(returned)).toEqual(expected);
  });

  it('appends after what is already there and returns only its own bytes', () => {
    const enc = new EscPosEncoder().initialize();
    const returned = enc.printTable([], [{ title: 'A', width: 2, key: 'a' }]);
    expect(bytesOf(enc).slice(0, 5)).toEqual(hex('1B 40 0A 0A 0A'));
    expect(bytesOf(enc).slice(5)).toEqual(Array.from(returned));
    // Header only: rule, bold header, rule, and no closing rule.
    expect(Array.from(returned)).toEqual([
      ...rule40,
      ...hex('1B 45 01'),
      ...ascii('A '),
      ...hex('1B 45 00 0A'),
      ...rule40,
    ]);
  });

  it('keeps commas, maps characters as text does, and leaves missing values empty', () => {
    const enc = new EscPosEncoder();
    const returned = Array.from(
      enc.printTable(
        [{ n: 'a,b', q: '😀' }, { n: 'x' }],
        [
          { title: 'N', width: 4, key: 'n' },
          { title: 'Q', width: 2, key: 'q' },
        ],
      ),
    );
    const header = 41 + 3 + ascii('N   Q ').length + 4 + 41;
    const body = returned.slice(header);
    expect(body).toEqual([
      ...ascii('a,b  '),
      0x3f, // the emoji, which no code page has
      0x20, // one code point of width 2 leaves one space
      0x0a,
      ...ascii('x      '), // 'x' to 4, the separator, an empty cell of 2
      0x0a,
    ]);
  });

  it('selects PC858 in front of a table that needs it', () => {
    const enc = new EscPosEncoder();
    const returned = Array.from(enc.printTable([{ n: 'Café' }], [{ title: 'N', width: 5, key: 'n' }]));
    expect(returned.slice(0, 3)).toEqual([0x1b, 0x74, 19]);
    expect(returned).toContain(0x82);
  });

  it('uses the later width for columns that share a key', () => {
    const enc = new EscPosEncoder();
    const returned = Array.from(
      enc.printTable(
        [{ k: 'abcdef' }],
        [
          { title: 'One', width: 2, key: 'k' },
          { title: 'Two', width: 4, key: 'k' },
        ],
      ),
    );
    // The header still uses each column's own width ...
    expect(returned.slice(41 + 3, 41 + 3 + 6)).toEqual(ascii('OnTwo '));
    // ... but each row cell is cut to the width last given for the key.
    expect(returned.slice(returned.length - 10)).toEqual([...ascii('abcd abcd'), 0x0a]);
  });
});

describe('barcode settings out of range', () => {
  it.each([
    ['setBarcodeHeight', 0, 'Barcode height must be between 1 and 255'],
    ['setBarcodeHeight', 256, 'Barcode height must be between 1 and 255'],
    ['setBarcodeHeight', Number.NaN, 'Barcode height must be between 1 and 255'],
    ['setBarcodeWidth', 1, 'Barcode width must be between 2 and 6'],
    ['setBarcodeWidth', 7, 'Barcode width must be between 2 and 6'],
    ['setBarcodeWidth', 'wide', 'Barcode width must be between 2 and 6'],
  ])('%s(%s) fails with its message and appends nothing', (op, value, message) => {
    const enc = new EscPosEncoder().initialize();
    const before = bytesOf(enc);
    expect(() => enc[op](value)).toThrow(message);
    expect(bytesOf(enc)).toEqual(before);
  });
});

describe('addCommand input checks', () => {
  it.each([[[0x1b, 256]], [[0x1b, -1]], [[0x1b, 1.5]], [['A']], [[0x1b, null]]])(
    'rejects %j without appending anything',
    (bytes) => {
      const enc = new EscPosEncoder().newLine();
      expect(() => enc.addCommand(bytes)).toThrow(/not a byte value/);
      expect(bytesOf(enc)).toEqual([0x0a]);
    },
  );
});

describe('preview', () => {
  it('shows alignment, size, emphasis and cuts as a 38-column printer prints them', () => {
    const enc = new EscPosEncoder().initialize();
    enc.setBoldOn().alignCenter().setFontSize(2, 2).text('Hi');
    enc.setFontSize(1, 1).setBoldOff().alignLeft().text('left');
    enc.alignRight().text('r');
    enc.drawHorizontalLine(4);
    enc.cut();
    const lines = previewLines(enc.getBuffer());
    const pad = (s) => s.padEnd(38, ' ');
    expect(lines).toEqual([
      `     |${pad('')}|`,
      `     |${pad('')}|`,
      `     |${pad('')}|`,
      `b2x2 |${pad(' '.repeat(17) + 'Hi')}|`,
      `     |${pad('left')}|`,
      `     |${pad(' '.repeat(37) + 'r')}|`,
      `     |${pad(' '.repeat(17) + '----')}|`,
      ...Array(6).fill(`     |${pad('')}|`),
      '     ~~ cut ~~',
    ]);
  });

  it('wraps text wider than the paper and does not take ESC ? 0A for a line feed', () => {
    const enc = new EscPosEncoder();
    enc.text('x'.repeat(40));
    enc.setFontSize(1, 2).text('y'.repeat(20)); // second factor is the width
    enc.addCommand([0x1b, 0x3f, 0x0a, 0x00]);
    const lines = decodeEscPos(enc.getBuffer()).filter((e) => e.kind === 'line');
    expect(lines.map((l) => [l.text, l.wrapped, l.widthFactor])).toEqual([
      ['x'.repeat(38), true, 1],
      ['xx', false, 1],
      ['y'.repeat(19), true, 2],
      ['y', false, 2],
    ]);
  });

  it('reports commands it does not know instead of printing them', () => {
    const entries = decodeEscPos([0x1b, 0x70, 0x41, 0x0a]);
    expect(entries[0]).toEqual({ kind: 'unknown', offset: 0, bytes: [0x1b, 0x70] });
    expect(entries[1]).toMatchObject({ kind: 'line', text: 'A' });
  });
});
