// The printer test page of the business settings form.
import { EscPosEncoder } from '../escpos/index.js';
import { plainSpaces } from '../shared/text.js';

// Bytes of the test page as a list of numbers; `dateText` is the local date
// and time as the web view writes it.
export function testPageBytes(dateText) {
  const encoder = new EscPosEncoder();
  encoder
    .initialize()
    .setBoldOn()
    .alignCenter()
    .setFontA()
    .setFontSize(3, 3)
    .text('POS Printing')
    .setFontSize(1, 1)
    .text('Congratulation')
    .text('If you can read this text')
    .text('printer is working correctly.')
    .text(`Date : ${dateText}`)
    .setBoldOff()
    .addHorizontalSpace(6);
  encoder.cut();
  return Array.from(encoder.getBuffer());
}

// The local date and time as the web view writes it, in characters the
// printer has.
export function printableDateTime(date) {
  return plainSpaces(date.toLocaleString());
}

// The test page always goes to the printer saved in the shared settings,
// never to an unsaved choice; with none saved nothing is printed.
// Resolves to whether a print was sent; the print's own outcome is ignored.
export async function printTestPage(savedPrinterName, printReceipt, now = new Date()) {
  if (!savedPrinterName) return false;
  try {
    await printReceipt(testPageBytes(printableDateTime(now)), savedPrinterName);
  } catch {
    // A failed test print reports nothing.
  }
  return true;
}
