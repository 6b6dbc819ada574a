// The customer's receipt ("Tax Invoice") and the kitchen order ticket, laid
// out for a 38-column ESC/POS printer, and the hand-over of the finished
// bytes to the backend's print services.
import { EscPosEncoder, padCell } from '../escpos/index.js';
import { canvasLinePainter } from '../escpos/paint.js';
import { Environment, UtilsCollection } from '../shared/backend.js';
import { configVariables } from '../shared/state.js';
import { failureText } from '../shared/failure.js';
import { invoiceTotal, itemTotal } from '../shared/helpers.js';
import { plainNumber } from '../shared/numbers.js';
import { plainSpaces } from '../shared/text.js';
import { printTaxBlock } from './taxBlock.js';

export const PRINTER_WIDTH = 38;

// The Linux device path takes the stream in pieces of this size.
export const PRINT_CHUNK_SIZE = 50;

// Characters for `percent` of a line of `width` characters, halves rounded up.
// Multiplying first keeps 25 % of 38 an exact 9.5.
export function percentWidth(width, percent) {
  return Math.round((width * percent) / 100);
}

function isMissing(value) {
  return value === undefined || value === null || (typeof value === 'number' && Number.isNaN(value));
}

// A number field of the bill as printed: no value prints as 0.
export function printNumber(value) {
  if (isMissing(value) || value === '') return '0';
  const n = Number(value);
  return Number.isNaN(n) ? '0' : plainNumber(n);
}

// A text field of the bill as printed: no value prints as empty text.
export function printText(value) {
  return isMissing(value) ? '' : String(value);
}

// The moment of printing in the platform's own date and time forms, joined by
// a comma and a space (the comma prints as a space, like every comma).
export function printDateTime(date = new Date()) {
  return plainSpaces(`${date.toLocaleDateString()}, ${date.toLocaleTimeString()}`);
}

function billData(invoice) {
  const data = invoice?.Data;
  return data && typeof data === 'object' ? data : {};
}

function billItems(invoice) {
  const items = billData(invoice).items;
  return Array.isArray(items) ? items : [];
}

function path(object, ...keys) {
  let v = object;
  for (const k of keys) v = v?.[k];
  return printText(v);
}

// A text broken into lines of at most `width` characters at spaces; a word
// longer than a line is broken where the line ends. Never loses a character.
export function wrapText(value, width) {
  const limit = Math.max(1, Math.floor(width));
  const lines = [];
  let line = [];
  for (const word of String(value ?? '').split(' ')) {
    let chars = [...word];
    if (line.length > 0 && line.length + 1 + chars.length <= limit) {
      line.push(' ', ...chars);
      continue;
    }
    if (line.length > 0) lines.push(line.join(''));
    while (chars.length > limit) {
      lines.push(chars.slice(0, limit).join(''));
      chars = chars.slice(limit);
    }
    line = chars;
  }
  lines.push(line.join(''));
  return lines;
}

// Places cells ({ text, width }) at their columns on a line of `lineWidth`
// characters. When every text is shorter than its column (the last may fill
// it) this is the cells padded to their widths and joined. A longer text
// pushes the cells after it right, one space between texts; whatever would
// then run past the line is pulled back into the padding before it, and a
// last cell that still finds no room goes on a line of its own, flush right.
// Amounts are never cut and never touch each other.
export function layoutRow(cells, lineWidth) {
  const texts = cells.map((c) => [...String(c.text ?? '')]);
  const starts = [];
  let nominal = 0;
  let width = 0;
  cells.forEach((c, i) => {
    let start = nominal;
    if (i > 0 && texts[i - 1].length > 0) start = Math.max(start, starts[i - 1] + texts[i - 1].length + 1);
    starts.push(start);
    nominal += c.width;
    width = nominal;
  });
  const last = cells.length - 1;
  if (last >= 0 && starts[last] + texts[last].length > lineWidth) {
    let limit = lineWidth;
    for (let i = last; i >= 0; i--) {
      if (texts[i].length === 0) continue;
      starts[i] = Math.min(starts[i], limit - texts[i].length);
      limit = starts[i] - 1;
    }
    if (starts.some((s) => s < 0)) {
      if (last === 0) return [texts[0].join('')];
      const rest = layoutRow(cells.slice(0, last), lineWidth);
      return [...rest, texts[last].join('').padStart(lineWidth, ' ')];
    }
  }
  const end = Math.max(width, ...starts.map((s, i) => s + texts[i].length));
  const line = Array(end).fill(' ');
  texts.forEach((chars, i) => chars.forEach((ch, k) => (line[starts[i] + k] = ch)));
  return [line.join('')];
}

// An item spread over as many printed lines as its wrapped cells need: cells
// with `wrap` are broken at spaces to leave a space before the next column,
// the others stand on the first line.
export function itemRows(cells, lineWidth) {
  const pieces = cells.map((c, i) =>
    c.wrap ? wrapText(c.text, i === cells.length - 1 ? c.width : c.width - 1) : [String(c.text ?? '')],
  );
  const count = Math.max(...pieces.map((p) => p.length));
  const lines = [];
  for (let k = 0; k < count; k++) {
    lines.push(
      ...layoutRow(
        cells.map((c, i) => ({ width: c.width, text: pieces[i][k] ?? '' })),
        lineWidth,
      ),
    );
  }
  return lines;
}

function amount(value) {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export class ReceiptTemplate {
  constructor(config) {
    this.config = config;
  }

  getBusinessHeader() {
    return [path(this.config, 'business', 'name')];
  }

  getBusinessSubHeader() {
    return [path(this.config, 'business', 'tagline')];
  }

  getBusinessAddress() {
    const a = (key) => path(this.config, 'business', 'address', key);
    return [`${a('street')}, ${a('city')}`, `${a('state')} - ${a('pincode')}`];
  }

  getBusinessContact() {
    const c = (key) => path(this.config, 'business', 'contact', key);
    return [`M.No : ${c('phone')}`, `Email : ${c('email')}`];
  }

  getBusinessGST() {
    return [
      `GSTIN : ${path(this.config, 'taxes', 'gstn')}`,
      `FSSAI No. : ${path(this.config, 'business', 'fssai_license')}`,
    ];
  }

  getInvoiceHeader(invoice) {
    return ['Tax Invoice'];
  }

  getInvoiceSubHeader(invoice) {
    const data = billData(invoice);
    const number = printText(data.invoice_number) || 'XXXX';
    const phone = printText(data.customerNumber) || printText(invoice?.CustomerName) || '----';
    return [
      `Invoice#: ${number}`,
      `Bill Date: ${printDateTime()}`,
      `M.No. : ${phone}`,
      `Order Type: ${printText(data.orderType).toUpperCase()}`,
    ];
  }

  getFooter(invoice) {
    return ['Thank you for your purchase!'];
  }
}

export class EscPosReceipt extends ReceiptTemplate {
  constructor(config) {
    super(config);
    this.printerWidth = PRINTER_WIDTH;
    this.doc = new EscPosEncoder();
  }

  getPWidth(percent) {
    return percentWidth(this.printerWidth, percent);
  }

  rule() {
    this.doc.drawHorizontalLine(this.getPWidth(100));
  }

  // Lays the bill out and hands it to the printer. Returns the hand-over's
  // promise (see dispatchPrintBytes); the bytes are in `doc` once it returns.
  print(invoice) {
    this.initializeDocument();
    this.printBusinessInfo();
    this.printInvoiceHeader(invoice);
    this.printItemsTable(invoice);
    // Taxable value and each tax per rate, as a tax invoice must show them.
    printTaxBlock(this.doc, invoice, this.printerWidth);
    this.printTotal(invoice);
    this.printFooter(invoice);
    return this.sendDocumentBuffer();
  }

  initializeDocument() {
    // Lines in an Indian script go as pictures drawn for the chosen paper.
    this.doc = new EscPosEncoder({ paintLine: canvasLinePainter(this.config) });
    this.doc.initialize();
  }

  printBusinessInfo() {
    const doc = this.doc;
    doc.setBoldOn().alignCenter().setFontA().setFontSize(3, 3);
    for (const line of this.getBusinessHeader()) doc.text(line);
    doc.text('');
    doc.setFontSize(1, 1);
    const lines = [
      ...this.getBusinessSubHeader(),
      ...this.getBusinessAddress(),
      ...this.getBusinessContact(),
      ...this.getBusinessGST(),
    ];
    for (const line of lines) doc.text(line);
    doc.setBoldOff();
    this.rule();
  }

  printInvoiceHeader(invoice) {
    const doc = this.doc;
    doc.setFontSize(2, 2).alignCenter();
    for (const line of this.getInvoiceHeader(invoice)) doc.text(line);
    this.rule();
    doc.setFontSize(1, 1);
    // Still centred: the rule above leaves centring on.
    for (const line of this.getInvoiceSubHeader(invoice)) doc.text(line);
  }

  printItemsTable(invoice) {
    const doc = this.doc;
    const w = (p) => this.getPWidth(p);
    doc.setFontSize(1, 1);
    this.rule();
    doc.setBoldOn();
    doc.text(padCell('Title', w(35)) + padCell('Price', w(20)) + padCell('Qty', w(20)) + padCell('Discount', w(20)));
    doc.text(padCell('Description', w(45)) + padCell('(CGST/SGST)', w(30)) + padCell('Amount', w(25)));
    doc.setBoldOff();
    this.rule();
    // Names and options wrap inside their columns; amounts are never cut.
    const lines = (cells) => itemRows(cells, this.printerWidth).forEach((line) => doc.text(line));
    billItems(invoice).forEach((item, index) => {
      const it = item ?? {};
      const rate = (Number(it.cgst) || 0) + (Number(it.sgst) || 0);
      lines([
        { text: `${index + 1}.${printText(it.name)}`, width: w(30), wrap: true },
        { text: `Rs. ${printNumber(it.price)}`, width: w(25) },
        { text: `${printNumber(it.quantity)}.`, width: w(20) },
        { text: `Rs. ${printNumber(it.discount)}`, width: w(20) },
      ]);
      lines([
        { text: `(${printText(it.title)})`, width: w(45), wrap: true },
        { text: `${printNumber(rate)}%`, width: w(30) },
        { text: `Rs. ${printNumber(itemTotal(it))}`, width: w(25) },
      ]);
    });
  }

  printTotal(invoice) {
    const doc = this.doc;
    const w = (p) => this.getPWidth(p);
    const data = billData(invoice);
    this.rule();
    doc.setBoldOn();
    const line = (label, value, left = '') =>
      layoutRow(
        [
          { text: left, width: w(35) },
          { text: label, width: w(40) },
          { text: value, width: w(25) },
        ],
        this.printerWidth,
      ).forEach((l) => doc.text(l));
    // Every amount that makes up the total has its line: packing only when
    // there is any, and the discount as far as it was taken off (a discount
    // above the bill makes it free, not negative).
    const beforeDiscount = Math.max(0, invoiceTotal({ Data: { ...data, discountAmount: 0 } }));
    line('Delivery', printNumber(data.deliveryCharges));
    if (amount(data.packingCharges) > 0) line('Packing', printNumber(data.packingCharges));
    const discount = amount(data.discountAmount) > beforeDiscount ? beforeDiscount : data.discountAmount;
    line('Discount', printNumber(discount));
    // The total of the bill as handed in: the editor hands in its own figure.
    line('Total', printNumber(invoice?.TotalCost), `Items: ${billItems(invoice).length}`);
    doc.setBoldOff();
    doc.text(`Payment Method : ${printText(data.paymentType)}`);
    this.rule();
  }

  printFooter(invoice) {
    this.doc.alignCenter();
    for (const line of this.getFooter(invoice)) this.doc.text(line);
    this.doc.cut();
  }

  sendDocumentBuffer() {
    return dispatchPrintBytes(this.doc, this.config);
  }
}

// Builds the kitchen order ticket's bytes.
export function kotDocument(invoice, config = configVariables) {
  const data = billData(invoice);
  const w = (p) => percentWidth(PRINTER_WIDTH, p);
  const doc = new EscPosEncoder({ paintLine: canvasLinePainter(config) });
  const rule = () => doc.drawHorizontalLine(w(100));

  doc.initialize();
  doc.setFontSize(2, 2).alignCenter();
  doc.text(`KOT - ${printNumber(data.kot)}`);
  // A round printed again says so, so that the kitchen does not cook it twice.
  if (data.reprint) doc.setBoldOn().text('REPRINT').setBoldOff();
  rule();
  doc.setFontSize(1, 1).alignLeft();
  doc.text(`   Print On. ${printDateTime()}`);
  doc.text(`   Invoice. ${printText(data.invoice_number)}`);
  doc.text(`   Customer Name. ${printText(invoice?.CustomerName)}`);
  doc.text(`   Order-Type. ${printText(data.orderType)}`);
  doc.text(`   Table No. ${printText(data.tableNo)}`);
  rule();
  doc.setBoldOn();
  doc.text(padCell('Title', w(60)) + padCell('Qty', w(30)));
  doc.setBoldOff();
  rule();
  // Still centred: the rule above leaves centring on.
  // The kitchen must see the whole name and the option: they wrap, never cut.
  billItems(invoice).forEach((item, index) => {
    const it = item ?? {};
    const cells = [
      { text: `${index + 1}. ${printText(it.name)} (${printText(it.title)})`, width: w(60), wrap: true },
      { text: `- ${printNumber(it.quantity)}`, width: w(30) },
    ];
    itemRows(cells, PRINTER_WIDTH).forEach((line) => doc.text(line));
  });
  rule();
  doc.cut();
  return doc;
}

// The kitchen's ticket for a line taken back: "CANCELLED" in large type,
// the table, the KOT that carried it, the item and how many. `ticket` is the
// bill with `Data.cancellation` as the backend stored it.
export function cancellationDocument(ticket, config = configVariables) {
  const data = billData(ticket);
  const c = data.cancellation ?? {};
  const w = (p) => percentWidth(PRINTER_WIDTH, p);
  const doc = new EscPosEncoder({ paintLine: canvasLinePainter(config) });
  const rule = () => doc.drawHorizontalLine(w(100));
  doc.initialize();
  doc.setBoldOn().setFontSize(3, 3).alignCenter();
  doc.text('CANCELLED');
  doc.setFontSize(2, 2);
  doc.text(`KOT - ${printNumber(c.kot)}`);
  doc.setBoldOff();
  rule();
  doc.setFontSize(1, 1).alignLeft();
  doc.text(`   Print On. ${printDateTime()}`);
  doc.text(`   Table No. ${printText(data.tableNo)}`);
  doc.text(`   Order-Type. ${printText(data.orderType)}`);
  doc.text(`   Reason. ${printText(c.reason)}`);
  rule();
  doc.setBoldOn();
  doc.text(padCell('Title', w(60)) + padCell('Qty', w(30)));
  doc.setBoldOff();
  rule();
  const cells = [
    { text: `1. ${printText(c.name)} (${printText(c.title)})`, width: w(60), wrap: true },
    { text: `- ${printNumber(c.quantity)}`, width: w(30) },
  ];
  doc.setBoldOn();
  itemRows(cells, PRINTER_WIDTH).forEach((line) => doc.text(line));
  doc.setBoldOff();
  rule();
  doc.cut();
  return doc;
}

export function printCancellation(ticket, config = configVariables) {
  return dispatchPrintBytes(cancellationDocument(ticket, config), config);
}

// Receipt for the bill, over the live settings unless others are given.
export function printInvoiceReceipt(invoice, config = configVariables) {
  return new EscPosReceipt(config).print(invoice);
}

// Kitchen order ticket for the bill.
export function printKot(invoice, config = configVariables) {
  return dispatchPrintBytes(kotDocument(invoice, config), config);
}

// The receipt laid out exactly as "Receipt" would send it, but kept: the
// preview shows these bytes.
class HeldReceipt extends EscPosReceipt {
  sendDocumentBuffer() {
    return Promise.resolve({ ok: true });
  }
}

export function receiptBytes(invoice, config = configVariables) {
  const receipt = new HeldReceipt(config);
  receipt.print(invoice);
  return receipt.doc.getBuffer();
}

function plainBytes(source) {
  const raw = typeof source?.getBuffer === 'function' ? source.getBuffer() : source;
  if (raw === null || raw === undefined || typeof raw[Symbol.iterator] !== 'function' || typeof raw === 'string') {
    throw new TypeError('dispatchPrintBytes: expected an encoder or a list of byte values');
  }
  const bytes = Array.from(raw);
  const bad = bytes.findIndex((b) => !Number.isInteger(b) || b < 0 || b > 0xff);
  if (bad >= 0) {
    throw new TypeError(`dispatchPrintBytes: element ${bad} (${String(bytes[bad])}) is not a byte value 0..255`);
  }
  return bytes;
}

export const NO_PRINTER_CHOSEN = 'No printer is chosen. Choose one under Settings, Variables, Printer.';

// Hands a finished printout to the backend. `source` is an encoder or its
// bytes; they cross as a plain JSON list of numbers 0..255.
//
// On Windows the whole document goes to the spooler in one call. Elsewhere it
// goes to the printer device in 50-byte pieces; the backend may run calls side
// by side, so each piece leaves only after the previous one was answered, and
// once a piece is refused the rest are dropped (bytes missing from the middle
// of a stream would print as garbage).
//
// Nothing is shown here. The returned promise never rejects; it settles with
// { ok: true } or { ok: false, error } once the printing calls are done, and
// the caller tells the user about a failure.
export function dispatchPrintBytes(source, config = configVariables) {
  const bytes = plainBytes(source);
  const printer = config?.printer?.identification ?? '';
  return (async () => {
    let platform;
    try {
      const env = await Environment();
      platform = typeof env?.platform === 'string' ? env.platform : '';
    } catch (error) {
      return { ok: false, error: failureText(error) };
    }
    try {
      if (platform.startsWith('window')) {
        if (!String(printer).trim()) return { ok: false, error: NO_PRINTER_CHOSEN };
        await UtilsCollection.WindowsPrintReceipt(bytes, printer);
      } else {
        for (let at = 0; at < bytes.length; at += PRINT_CHUNK_SIZE) {
          await UtilsCollection.PrintReceipt(bytes.slice(at, at + PRINT_CHUNK_SIZE));
        }
      }
      return { ok: true };
    } catch (error) {
      return { ok: false, error: failureText(error) };
    }
  })();
}
