// Lines in the scripts of India go to the printer as pictures: its code pages
// have no letters for them. This file holds what is pure about that: which
// text needs a picture, the paper's width in dots, and the raster command
// (GS v 0) that carries a picture of one dot per bit.

const GS = 0x1d;

// Dots across the printable width of the two paper rolls sold for receipt
// printers, at 203 dots per inch.
export const PAPER_DOTS = Object.freeze({ '80mm': 576, '58mm': 384 });
export const DEFAULT_PAPER = '80mm';

// The paper chosen in the business settings; a document stored before the
// choice existed, or holding something else, means 80 mm.
export function paperWidthOf(config) {
  const chosen = config?.printer?.paperWidth;
  return Object.prototype.hasOwnProperty.call(PAPER_DOTS, chosen) ? chosen : DEFAULT_PAPER;
}

export function paperDots(config) {
  return PAPER_DOTS[paperWidthOf(config)];
}

// Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada and
// Malayalam: the blocks U+0900 to U+0D7F.
const INDIAN_SCRIPT = /[\u0900-\u0D7F]/u;

export function needsPicture(text) {
  return INDIAN_SCRIPT.test(String(text ?? ''));
}

// Packs dots (one value per dot, row after row, truthy for black) into rows
// of bytes, leftmost dot in the highest bit; a row's last byte is padded with
// white. Returns { widthBytes, height, data }.
export function packDots(dots, width, height) {
  const widthBytes = Math.ceil(width / 8);
  const data = new Uint8Array(widthBytes * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (dots[y * width + x]) data[y * widthBytes + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return { widthBytes, height, data };
}

// Dots of an RGBA picture (a canvas's ImageData): black where a dot is dark
// enough once laid on white paper.
export function darkDots(rgba, width, height, threshold = 128) {
  const dots = new Uint8Array(width * height);
  for (let i = 0; i < width * height; i++) {
    const a = rgba[i * 4 + 3] / 255;
    const luma = 0.299 * rgba[i * 4] + 0.587 * rgba[i * 4 + 1] + 0.114 * rgba[i * 4 + 2];
    const onPaper = luma * a + 255 * (1 - a);
    dots[i] = onPaper < threshold ? 1 : 0;
  }
  return dots;
}

// GS v 0, normal size: the picture's bytes after its width in bytes and its
// height in dots, each as two bytes, low first.
export function rasterCommand({ widthBytes, height, data }) {
  if (!(widthBytes >= 1 && widthBytes <= 0xffff && height >= 1 && height <= 0xffff)) {
    throw new RangeError(`raster picture of ${widthBytes} bytes by ${height} dots`);
  }
  if (data.length !== widthBytes * height) throw new RangeError('raster data does not match its size');
  return [GS, 0x76, 0x30, 0x00, widthBytes & 0xff, widthBytes >> 8, height & 0xff, height >> 8, ...data];
}
