// Builds ESC/POS byte streams for the thermal printers. Layouts (receipt,
// kitchen ticket, test print) live with their screens; this file only knows
// which bytes each printer command is.

import { CODE_PAGE_PC858, encodeText } from './codepage.js';
import { needsPicture } from './raster.js';
import { qrCommands } from './qr.js';

const ESC = 0x1b;
const GS = 0x1d;
const LF = 0x0a;
const HYPHEN = 0x2d;

// Table rules are always this long, whatever the column widths add up to.
const TABLE_RULE_LENGTH = 40;

// Characters of a text, one per code point: a character outside the BMP is one
// printed character, not two.
function characters(value) {
  return Array.from(value);
}

function asText(value) {
  return value === undefined || value === null ? '' : String(value);
}

function wholeNumber(value) {
  const n = Math.floor(Number(value));
  return Number.isFinite(n) ? n : 0;
}

// Fits a value into a column of `width` characters: pads at the end with
// `fill`, then cuts to `width`. Never wraps. A missing value is an empty cell
// rather than the words "null"/"undefined" on a receipt.
export function padCell(value, width, fill = ' ') {
  const width_ = Math.max(0, wholeNumber(width));
  const chars = characters(asText(value));
  const fillChars = characters(asText(fill));
  for (let i = 0; chars.length < width_ && fillChars.length > 0; i++) {
    chars.push(fillChars[i % fillChars.length]);
  }
  return chars.slice(0, width_).join('');
}

function clampFactor(value) {
  const n = Math.floor(Number(value));
  if (!Number.isFinite(n)) return 1;
  return Math.min(8, Math.max(1, n));
}

function checkedParameter(value, low, high, message) {
  const n = Number(value);
  if (!(n >= low && n <= high)) throw new RangeError(message);
  return Math.floor(n);
}

const freshStyle = () => ({ align: 'left', bold: false, widthFactor: 1, heightFactor: 1 });

export class EscPosEncoder {
  // `paintLine(text, style)`, when given, draws a line that holds an Indian
  // script as raster bytes (see paint.js); without it such a line goes as
  // text, its letters the code page lacks as "?".
  // `qrPicture(text, options)`, when given, draws a QR code as raster bytes
  // for a printer that cannot draw one itself (qrPicture.js's `qrRaster`).
  constructor({ paintLine = null, qrPicture = null } = {}) {
    // Only ever grows: commands are appended, nothing is taken back.
    this.buffer = [];
    this.horizontalSpace = 3;
    // Character table the printer is on: 0 after power-up and after ESC @.
    this.codePage = 0;
    this.paintLine = paintLine;
    this.qrPicture = qrPicture;
    // What the printer is set to, for lines drawn as pictures.
    this.style = freshStyle();
  }

  // Switches the printer to PC858 before the first text that needs it, so a
  // ticket in plain ASCII carries no code-page command at all.
  useCodePageFor(encoded) {
    if (encoded.codePage && this.codePage !== CODE_PAGE_PC858) {
      this.addCommand([ESC, 0x74, CODE_PAGE_PC858]);
      this.codePage = CODE_PAGE_PC858;
    }
  }

  // The primitive behind every command. Checks everything before appending,
  // so a bad list leaves the buffer as it was.
  addCommand(bytes) {
    const list = Array.from(bytes ?? []);
    const bad = list.findIndex((b) => !Number.isInteger(b) || b < 0 || b > 0xff);
    if (bad >= 0) {
      throw new TypeError(`addCommand: element ${bad} (${String(list[bad])}) is not a byte value 0..255`);
    }
    for (const b of list) this.buffer.push(b);
    return this;
  }

  // The bytes of a text: ASCII as it is, other Latin characters as PC858
  // bytes (see codepage.js), never a control byte. Appends nothing.
  textToBuffer(value) {
    return encodeText(asText(value)).bytes;
  }

  getBuffer() {
    return Uint8Array.from(this.buffer);
  }

  initialize() {
    this.addCommand([ESC, 0x40]);
    this.codePage = 0;
    this.style = freshStyle();
    return this.addHorizontalSpace(this.horizontalSpace);
  }

  setNormalText() {
    this.style.widthFactor = 1;
    this.style.heightFactor = 1;
    this.style.bold = false;
    return this.addCommand([ESC, 0x21, 0x00]);
  }

  setDoubleHeight() {
    this.style.widthFactor = 1;
    this.style.heightFactor = 2;
    this.style.bold = false;
    return this.addCommand([ESC, 0x21, 0x10]);
  }

  setDoubleWidth() {
    this.style.widthFactor = 2;
    this.style.heightFactor = 1;
    this.style.bold = false;
    return this.addCommand([ESC, 0x21, 0x20]);
  }

  setUnderlineOff() {
    return this.addCommand([ESC, 0x2d, 0x00]);
  }

  setUnderlineOn() {
    return this.addCommand([ESC, 0x2d, 0x01]);
  }

  setBoldOff() {
    this.style.bold = false;
    return this.addCommand([ESC, 0x45, 0x00]);
  }

  setBoldOn() {
    this.style.bold = true;
    return this.addCommand([ESC, 0x45, 0x01]);
  }

  setFontA() {
    return this.addCommand([ESC, 0x4d, 0x00]);
  }

  setFontB() {
    return this.addCommand([ESC, 0x4d, 0x01]);
  }

  // GS ! n: low nibble is the height factor - 1, high nibble the width factor - 1.
  setFontSize(first, second) {
    this.style.heightFactor = clampFactor(first);
    this.style.widthFactor = clampFactor(second);
    const n = (clampFactor(first) - 1) | ((clampFactor(second) - 1) << 4);
    return this.addCommand([GS, 0x21, n]);
  }

  alignLeft() {
    this.style.align = 'left';
    return this.addCommand([ESC, 0x61, 0x00]);
  }

  alignCenter() {
    this.style.align = 'center';
    return this.addCommand([ESC, 0x61, 0x01]);
  }

  alignRight() {
    this.style.align = 'right';
    return this.addCommand([ESC, 0x61, 0x02]);
  }

  // Line feeds, whatever the name suggests.
  addHorizontalSpace(count) {
    const n = Math.max(0, wholeNumber(count));
    for (let i = 0; i < n; i++) this.buffer.push(LF);
    return this;
  }

  newLine() {
    return this.addCommand([LF]);
  }

  // One printed line. Commas print as spaces. A line in an Indian script is
  // drawn as a picture when a painter was given; the picture moves the paper
  // on by itself, so no line feed follows it.
  text(value) {
    const line = asText(value).replace(/,/g, ' ');
    if (this.paintLine && needsPicture(line)) {
      const picture = this.paintLine(line, { ...this.style });
      if (picture) return this.addCommand(picture);
    }
    const encoded = encodeText(line);
    this.useCodePageFor(encoded);
    this.addCommand(encoded.bytes);
    return this.newLine();
  }

  // Leaves size 1x1, emphasis off and centring in force for what follows;
  // layouts rely on that.
  drawHorizontalLine(length) {
    this.setFontSize(1, 1);
    this.setBoldOff();
    this.alignCenter();
    this.text('-'.repeat(Math.max(0, wholeNumber(length))));
  }

  cut() {
    this.addHorizontalSpace(this.horizontalSpace);
    this.addHorizontalSpace(this.horizontalSpace);
    this.addCommand([GS, 0x56, 0x00]);
    this.addCommand([ESC, 0x3f, LF, 0x00]);
  }

  partialCut() {
    return this.addCommand([GS, 0x56, 0x01]);
  }

  setBarcodeTxtOff() {
    return this.addCommand([GS, 0x48, 0x00]);
  }

  setBarcodeTxtAbv() {
    return this.addCommand([GS, 0x48, 0x01]);
  }

  setBarcodeTxtBlw() {
    return this.addCommand([GS, 0x48, 0x02]);
  }

  setBarcodeHeight(height) {
    const h = checkedParameter(height, 1, 255, 'Barcode height must be between 1 and 255');
    return this.addCommand([GS, 0x68, h]);
  }

  setBarcodeWidth(width) {
    const w = checkedParameter(width, 2, 6, 'Barcode width must be between 2 and 6');
    return this.addCommand([GS, 0x77, w]);
  }

  // A QR code of `text`. `printsQr`: the printer draws it from the GS ( k
  // commands; otherwise it goes as a picture as wide as `paperDots`, drawn by
  // the encoder's `qrPicture`. An empty text appends nothing.
  qrCode(text, { printsQr = true, moduleSize = 6, errorCorrection = 'M', paperDots = 576 } = {}) {
    if (printsQr) return this.addCommand(qrCommands(text, { moduleSize, errorCorrection }));
    if (!this.qrPicture) throw new Error('This printer needs its QR codes drawn: give the encoder a qrPicture');
    return this.addCommand(this.qrPicture(text, { moduleSize, errorCorrection, paperDots }));
  }

  // A header between two 40-hyphen rules, then one line per row. Unlike
  // `text`, commas stay. Returns the bytes it appended.
  printTable(rows, columns) {
    const cols = Array.from(columns ?? []);
    const widthOfKey = new Map();
    for (const c of cols) widthOfKey.set(c.key, c.width);

    let needsCodePage = false;
    const units = (s) => {
      const encoded = encodeText(s);
      needsCodePage ||= encoded.codePage;
      return encoded.bytes;
    };
    const rule = () => [...Array(TABLE_RULE_LENGTH).fill(HYPHEN), LF];

    const bytes = [];
    bytes.push(...rule());
    bytes.push(ESC, 0x45, 0x01);
    bytes.push(...units(cols.map((c) => padCell(c.title, c.width)).join('')));
    bytes.push(ESC, 0x45, 0x00, LF);
    bytes.push(...rule());
    for (const row of rows ?? []) {
      const cells = cols.map((c) => padCell(row?.[c.key], widthOfKey.get(c.key)));
      bytes.push(...units(cells.join(' ')), LF);
    }
    if (needsCodePage && this.codePage !== CODE_PAGE_PC858) {
      bytes.unshift(ESC, 0x74, CODE_PAGE_PC858);
      this.codePage = CODE_PAGE_PC858;
    }
    this.addCommand(bytes);
    return bytes;
  }
}
