import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the desktop shell and the printer behind the print services:
// it answers the environment query and keeps, in arrival order, every byte
// that reached the "device". Each PrintReceipt answer can be delayed to model
// the desktop host running calls on threads of their own.
const device = vi.hoisted(() => {
  const d = {
    reset() {
      d.platform = 'linux';
      d.environmentError = null;
      d.latency = () => 0;
      d.refuseCall = -1;
      d.chunkCalls = [];
      d.received = [];
      d.inFlight = 0;
      d.maxInFlight = 0;
      d.windowsCalls = [];
    },
    printed() {
      return d.received.flat();
    },
  };
  d.reset();
  return d;
});

vi.mock('../../src/shared/backend.js', () => ({
  Environment: vi.fn(async () => {
    if (device.environmentError) throw device.environmentError;
    return { buildType: 'production', platform: device.platform, arch: 'amd64' };
  }),
  UtilsCollection: {
    ReadJson: vi.fn(async () => null),
    WriteJson: vi.fn(async () => undefined),
    WindowsGetPrinterNames: vi.fn(async () => []),
    WindowsPrintReceipt: vi.fn(async (bytes, printer) => {
      device.windowsCalls.push({ bytes, printer, json: JSON.stringify(bytes) });
    }),
    PrintReceipt: vi.fn((chunk) => {
      const n = device.chunkCalls.length;
      device.chunkCalls.push({ chunk, json: JSON.stringify(chunk) });
      device.inFlight += 1;
      device.maxInFlight = Math.max(device.maxInFlight, device.inFlight);
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          device.inFlight -= 1;
          if (n === device.refuseCall) {
            reject('open /dev/usb/lp0: no such device');
            return;
          }
          device.received.push(Array.from(chunk));
          resolve(true);
        }, device.latency(n));
      });
    }),
  },
  ModelsCollection: {},
  App: {},
  WindowFullscreen: vi.fn(async () => undefined),
  WindowUnfullscreen: vi.fn(async () => undefined),
}));

const { UtilsCollection } = await import('../../src/shared/backend.js');
const { configVariables } = await import('../../src/shared/state.js');
const { EscPosEncoder } = await import('../../src/escpos/index.js');
const { decodeEscPos, previewText } = await import('../../src/escpos/preview.js');
const receipt = await import('../../src/billing/receipt.js');
const { invoiceTotal } = await import('../../src/shared/helpers.js');
const { printTaxBlock } = await import('../../src/billing/taxBlock.js');
const { EscPosReceipt, ReceiptTemplate, dispatchPrintBytes, kotDocument, printInvoiceReceipt, printKot } = receipt;

const fixturesDir = new URL('../fixtures/', import.meta.url);
const example = JSON.parse(readFileSync(new URL('receipt-worked-example.json', fixturesDir), 'utf8'));
const copy = (value) => JSON.parse(JSON.stringify(value));

// The moment every printout in this file is made.
const PRINT_TIME = new Date(2026, 0, 15, 14, 5, 9);
// The shell's date and time forms; the comma between them prints as a space.
const BILL_DATE = `${PRINT_TIME.toLocaleDateString()}  ${PRINT_TIME.toLocaleTimeString()}`;

// Reads the hand-written byte notation of the fixtures: hex bytes, XX*n
// repeats, "text" with a middle dot for a space, {BILL_DATE}, # comments.
function readByteFixture(name) {
  const source = readFileSync(new URL(name, fixturesDir), 'utf8');
  const bytes = [];
  const token = /"([^"]*)"|#[^\n]*|\{([A-Z_]+)\}|\b([0-9A-Fa-f]{2})(?:\*(\d+))?\b|(\S+)/g;
  for (const m of source.matchAll(token)) {
    const [whole, text, placeholder, byte, repeat, junk] = m;
    if (junk !== undefined) throw new Error(`${name}: cannot read "${junk}"`);
    if (text !== undefined) {
      for (const ch of text.replace(/·/g, ' ')) bytes.push(ch.charCodeAt(0));
    } else if (placeholder !== undefined) {
      if (placeholder !== 'BILL_DATE') throw new Error(`${name}: unknown placeholder ${whole}`);
      for (const ch of BILL_DATE) bytes.push(ch.charCodeAt(0) & 0xff);
    } else if (byte !== undefined) {
      const n = repeat === undefined ? 1 : Number(repeat);
      for (let i = 0; i < n; i++) bytes.push(parseInt(byte, 16));
    }
  }
  return bytes;
}

function hexAround(bytes, at) {
  return bytes
    .slice(Math.max(0, at - 8), at + 8)
    .map((b) => b.toString(16).toUpperCase().padStart(2, '0'))
    .join(' ');
}

// Byte-for-byte comparison whose failure shows both printouts as a printer
// would show them, and where they part.
function expectSameBytes(actual, expected, what) {
  const a = Array.from(actual);
  const e = Array.from(expected);
  let at = a.findIndex((b, i) => b !== e[i]);
  if (at < 0 && a.length !== e.length) at = Math.min(a.length, e.length);
  const message =
    `${what}: bytes differ at offset ${at} (actual ${a.length}, expected ${e.length} bytes)\n` +
    `expected …${hexAround(e, at)}…\nactual   …${hexAround(a, at)}…\n` +
    `-- expected printout --\n${previewText(e)}\n-- actual printout --\n${previewText(a)}`;
  expect(at, message).toBe(-1);
}

// The text of every printed line, in order.
const printedLines = (bytes) =>
  decodeEscPos(bytes)
    .filter((e) => e.kind === 'line')
    .map((e) => e.text);

function receiptBytes(invoice, config = example.config) {
  const r = new EscPosReceipt(config);
  r.initializeDocument();
  r.printBusinessInfo();
  r.printInvoiceHeader(invoice);
  r.printItemsTable(invoice);
  printTaxBlock(r.doc, invoice, r.printerWidth);
  r.printTotal(invoice);
  r.printFooter(invoice);
  return Array.from(r.doc.getBuffer());
}

function expectLine(bytes, line) {
  expect(printedLines(bytes), `no printed line ${JSON.stringify(line)} in\n${previewText(bytes)}`).toContain(line);
}

function bill(data = {}, fields = {}) {
  const base = copy(example.invoice);
  return { ...base, ...fields, Data: { ...base.Data, ...data } };
}

beforeEach(() => {
  device.reset();
  vi.clearAllMocks();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(PRINT_TIME);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('receipt layout', () => {
  it('prints the worked example exactly as written out by hand', () => {
    expectSameBytes(receiptBytes(example.invoice), readByteFixture('receipt-worked-example.escpos.txt'), 'receipt');
  });

  it('sends those same bytes to the device when printed on Linux', async () => {
    const outcome = await printInvoiceReceipt(copy(example.invoice), example.config);
    expect(outcome).toEqual({ ok: true });
    expectSameBytes(device.printed(), readByteFixture('receipt-worked-example.escpos.txt'), 'bytes at the device');
    expect(device.windowsCalls).toEqual([]);
  });

  it('gives column widths as rounded percentages of 38 characters', () => {
    const r = new EscPosReceipt(example.config);
    expect(r.printerWidth).toBe(38);
    expect(r).toBeInstanceOf(ReceiptTemplate);
    const widths = [20, 25, 30, 35, 40, 45, 60, 100].map((p) => r.getPWidth(p));
    expect(widths).toEqual([8, 10, 11, 13, 15, 17, 23, 38]);
  });

  it('still prints a full receipt for a bill without lines', () => {
    const empty = bill({ items: [], deliveryCharges: 40, discountAmount: 0 }, { TotalCost: 40 });
    const lines = printedLines(receiptBytes(empty));
    const rule = '-'.repeat(38);
    const headings = lines.indexOf('Title        Price   Qty     Discount');
    expect(headings, previewText(receiptBytes(empty))).toBeGreaterThan(0);
    expect(lines.slice(headings, headings + 4)).toEqual([
      'Title        Price   Qty     Discount',
      'Description      (CGST/SGST)Amount    ',
      rule, // closes the headings
      rule, // opens the totals straight away: no item lines
    ]);
    expect(lines).toContain('Items: 0     Total          40        ');
  });

  it('prints the stored total of the bill as passed, not the live sum of its lines', () => {
    const never = bill({}, { TotalCost: 0 });
    const bytes = receiptBytes(never);
    expectLine(bytes, '(Full)           5%         Rs. 504   ');
    expectLine(bytes, 'Items: 1     Total          0         ');
  });

  it.each([
    ['an empty invoice number', { invoice_number: '' }, {}, 'Invoice#: XXXX'],
    ['no invoice number at all', { invoice_number: null }, {}, 'Invoice#: XXXX'],
    ['no customer number or name', { customerNumber: '' }, { CustomerName: '' }, 'M.No. : ----'],
    ['a missing customer number and name', { customerNumber: null }, { CustomerName: undefined }, 'M.No. : ----'],
    ['a name but no number', { customerNumber: '' }, { CustomerName: 'Ravi' }, 'M.No. : Ravi'],
    ['the number of a new bill', { customerNumber: '+91 ' }, { CustomerName: '' }, 'M.No. : +91 '],
    ['a pick-up order', { orderType: 'pick-up' }, {}, 'Order Type: PICK-UP'],
    ['no order type', { orderType: null }, {}, 'Order Type: '],
    ['no payment method', { paymentType: null }, {}, 'Payment Method : '],
  ])('prints %s in the header', (_name, data, fields, line) => {
    expectLine(receiptBytes(bill(data, fields)), line);
  });

  it('prints "Bill Date" as the moment of printing, with the comma as a space', () => {
    expectLine(receiptBytes(example.invoice), `Bill Date: ${BILL_DATE}`);
    expect(BILL_DATE).toMatch(/\S {2}\S/);
  });

  it('prints the time with a plain space where the locale uses a narrow no-break space', () => {
    vi.spyOn(Date.prototype, 'toLocaleTimeString').mockReturnValue('2:05:09\u202fPM');
    vi.spyOn(Date.prototype, 'toLocaleDateString').mockReturnValue('\u200e15/1/2026');
    try {
      expectLine(receiptBytes(example.invoice), 'Bill Date: 15/1/2026  2:05:09 PM');
      expect(printedLines(kotDocument(example.invoice).getBuffer())).toContain('   Print On. 15/1/2026  2:05:09 PM');
    } finally {
      vi.restoreAllMocks();
    }
  });

  it('prints the first address line with two spaces where the comma was', () => {
    const config = copy(example.config);
    config.business.address = { street: '12 Main Road', city: 'Pune', state: '', pincode: '' };
    const bytes = receiptBytes(example.invoice, config);
    expectLine(bytes, '12 Main Road  Pune');
    expectLine(bytes, ' - ');
  });

  it('wraps long item names at spaces inside their column, one space before the price', () => {
    const item = { ...example.invoice.Data.items[0], name: 'Butter Chicken' };
    const items = Array.from({ length: 10 }, (_, i) => ({ ...item, title: `T${i}` }));
    const lines = printedLines(receiptBytes(bill({ items })));
    const first = lines.indexOf('1.Butter   Rs. 250   2.      Rs. 10  ');
    expect(first, lines.join('\n')).toBeGreaterThan(0);
    expect(lines[first + 1]).toBe('Chicken'.padEnd(37));
    const tenth = lines.indexOf('10.Butter  Rs. 250   2.      Rs. 10  ');
    expect(lines[tenth + 1]).toBe('Chicken'.padEnd(37));
    expect(lines).toContain('Items: 10    Total          530       ');
  });

  it('keeps every amount whole and apart from its neighbours, whatever its length', () => {
    const item = {
      ...example.invoice.Data.items[0],
      name: 'Hyderabadi Dum Biryani',
      title: 'Full',
      price: 179.95,
      discount: 100.5,
      quantity: 999,
      cgst: 2.5,
      sgst: 2.5,
    };
    const invoice = bill(
      { items: [item], deliveryCharges: 1234567.5, packingCharges: 25, discountAmount: 10 },
      { TotalCost: 14174999.85 },
    );
    const lines = printedLines(receiptBytes(invoice));
    const text = lines.join('\n');
    // Each amount printed in full, with a space on both sides.
    for (const amount of ['Rs. 179.95', '999.', 'Rs. 100.5', 'Rs. 83339.08', '1234567.5', '14174999.85']) {
      expect(text, amount).toMatch(new RegExp(`(^| )${amount.replace(/\./g, '\\.')}( |$)`, 'm'));
    }
    expect(lines.every((l) => [...l].length <= 38)).toBe(true);
    expect(lines).toContain('1.Hyderaba Rs. 179.95 999.   Rs. 100.5');
    expect(lines).toContain('             Packing        25        ');
  });

  it('prints lines that add up to the total: delivery, packing and the discount taken', () => {
    const item = { ...example.invoice.Data.items[0] }; // 504
    const cases = [
      [{ deliveryCharges: 30, packingCharges: 10, discountAmount: 4 }, ['30', '10', '4'], 540],
      [{ deliveryCharges: 0, packingCharges: 0, discountAmount: 0 }, ['0', null, '0'], 504],
      // A discount above the bill takes off only what there is.
      [{ deliveryCharges: 6, packingCharges: 0, discountAmount: 900 }, ['6', null, '510'], 0],
    ];
    for (const [charges, [delivery, packing, discount], total] of cases) {
      const data = { items: [item], ...charges };
      const invoice = bill(data, { TotalCost: invoiceTotal({ Data: data }) });
      const lines = printedLines(receiptBytes(invoice));
      const value = (label) => {
        const line = lines.find((l) => l.startsWith(`             ${label} `));
        return line === undefined ? null : line.trim().split(/ +/)[1];
      };
      expect([value('Delivery'), value('Packing'), value('Discount')], JSON.stringify(charges)).toEqual([
        delivery,
        packing,
        discount,
      ]);
      expect(lines).toContain(`Items: 1     Total          ${String(total).padEnd(10)}`);
      const printed = 504 + Number(delivery) + Number(packing ?? 0) - Number(discount);
      expect(printed).toBe(total);
    }
  });

  it('writes numbers in their shortest form and missing numbers as 0', () => {
    const item = {
      ...example.invoice.Data.items[0],
      name: 'Tea, large',
      price: 12.5,
      discount: null,
      quantity: null,
      cgst: 2.5,
      sgst: null,
    };
    const lines = printedLines(
      receiptBytes(bill({ items: [item], deliveryCharges: null, discountAmount: 1.25 }, { TotalCost: 504.25 })),
    );
    const at = lines.indexOf('1.Tea      Rs. 12.5  0.      Rs. 0   ');
    expect(at, lines.join('\n')).toBeGreaterThan(0);
    expect(lines[at + 1]).toBe('large'.padEnd(37));
    expect(lines[at + 2]).toBe('(Full)           2.5%       Rs. 0     ');
    expect(lines).toContain('             Delivery       0         ');
    // Nothing to take 1.25 off: the lines items amount to 0.
    expect(lines).toContain('             Discount       0         ');
    expect(lines).toContain('Items: 1     Total          504.25    ');
  });

  it.each([
    ['no Data', { CustomerName: 'Ravi', TotalCost: 10 }],
    ['items that are not a list', { TotalCost: 10, Data: { items: 'oops' } }],
    ['no bill at all', undefined],
  ])('prints a receipt for a bill with %s without failing', (_name, invoice) => {
    const lines = printedLines(receiptBytes(invoice));
    expect(lines).toContain('Invoice#: XXXX');
    expect(lines.some((l) => l.startsWith('Items: 0'))).toBe(true);
  });

  it('centres the sub-header and the totals, as the rules leave centring on', () => {
    const entries = decodeEscPos(receiptBytes(example.invoice)).filter((e) => e.kind === 'line');
    const byText = (t) => entries.find((e) => e.text === t);
    expect(byText('Invoice#: INV-42')).toMatchObject({ align: 'center', bold: false, widthFactor: 1 });
    expect(byText('Tax Invoice')).toMatchObject({ align: 'center', bold: false, widthFactor: 2, heightFactor: 2 });
    expect(byText('Spice Garden')).toMatchObject({ align: 'center', bold: true, widthFactor: 3, heightFactor: 3 });
    expect(byText('Payment Method : UPI')).toMatchObject({ align: 'center', bold: false });
  });
});

describe('printed numbers', () => {
  it.each([
    [250, '250'],
    [12.5, '12.5'],
    [504.25, '504.25'],
    [-4, '-4'],
    [-0, '0'],
    [null, '0'],
    [undefined, '0'],
    [Number.NaN, '0'],
    ['30', '30'],
    [1e21, '1000000000000000000000'],
    [1.5e-7, '0.00000015'],
  ])('%s prints as %s', (value, text) => {
    expect(receipt.printNumber(value)).toBe(text);
  });
});

describe('kitchen order ticket', () => {
  it('prints the worked example exactly as written out by hand', () => {
    const bytes = Array.from(kotDocument(copy(example.invoice)).getBuffer());
    expectSameBytes(bytes, readByteFixture('kot-worked-example.escpos.txt'), 'kitchen ticket');
  });

  it('reaches the device through printKot', async () => {
    await expect(printKot(copy(example.invoice), example.config)).resolves.toEqual({ ok: true });
    expectSameBytes(device.printed(), readByteFixture('kot-worked-example.escpos.txt'), 'kitchen ticket at the device');
  });

  it('prints the order type as stored and the table for every order type', () => {
    const lines = printedLines(kotDocument(bill({ orderType: 'pick-up', tableNo: 'Table-3' })).getBuffer());
    expect(lines).toContain('   Order-Type. pick-up');
    expect(lines).toContain('   Table No. Table-3');
  });

  it('wraps long names with their option at spaces, never cuts, and prints missing values as empty or 0', () => {
    const item = { name: 'Chicken Biryani Special', title: 'Family', quantity: null };
    const invoice = { CustomerName: null, Data: { kot: null, invoice_number: null, items: [item] } };
    const lines = printedLines(kotDocument(invoice).getBuffer());
    expect(lines).toContain('KOT - 0');
    expect(lines).toContain('   Invoice. ');
    expect(lines).toContain('   Customer Name. ');
    const at = lines.indexOf('1. Chicken Biryani'.padEnd(23) + '- 0'.padEnd(11));
    expect(at, lines.join('\n')).toBeGreaterThan(0);
    expect(lines[at + 1]).toBe('Special (Family)'.padEnd(34));
  });

  it('tells Half from Full however long the name', () => {
    const item = (title) => ({ name: 'Hyderabadi Dum Biryani', title, quantity: 2 });
    const invoice = { Data: { kot: 5, items: [item('Half'), item('Full')] } };
    const lines = printedLines(kotDocument(invoice).getBuffer());
    expect(lines).toContain('1. Hyderabadi Dum      - 2        ');
    expect(lines).toContain('Biryani (Half)'.padEnd(34));
    expect(lines).toContain('2. Hyderabadi Dum      - 2        ');
    expect(lines).toContain('Biryani (Full)'.padEnd(34));
  });
});

describe('dispatchPrintBytes', () => {
  const document120 = () => {
    const enc = new EscPosEncoder();
    enc.addCommand(Array.from({ length: 120 }, (_, i) => (i * 7) % 256));
    return enc;
  };

  it('sends 120 bytes as 50, 50 and 20 in order, one at a time, even when the backend is slow', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(PRINT_TIME);
    // The first call answers last: calls sent all at once would land 3, 2, 1.
    device.latency = (n) => 30 - 10 * n;
    const enc = document120();
    const done = dispatchPrintBytes(enc, example.config);
    expect(UtilsCollection.PrintReceipt).not.toHaveBeenCalled(); // leaves after returning
    await vi.runAllTimersAsync();
    await expect(done).resolves.toEqual({ ok: true });
    expect(device.chunkCalls.map((c) => c.chunk.length)).toEqual([50, 50, 20]);
    expect(device.maxInFlight).toBe(1);
    expect(device.printed()).toEqual(Array.from(enc.getBuffer()));
    for (const call of device.chunkCalls) {
      expect(Array.isArray(call.chunk)).toBe(true);
      expect(call.json).toMatch(/^\[(\d{1,3},)*\d{1,3}\]$/);
    }
    expect(device.windowsCalls).toEqual([]);
  });

  it.each(['windows', 'windows/amd64', 'window'])('sends everything in one call on platform "%s"', async (platform) => {
    device.platform = platform;
    const enc = document120();
    await expect(dispatchPrintBytes(enc, example.config)).resolves.toEqual({ ok: true });
    expect(device.windowsCalls).toHaveLength(1);
    const [{ bytes, printer, json }] = device.windowsCalls;
    expect(printer).toBe('POS-80');
    expect(Array.isArray(bytes)).toBe(true);
    expect(bytes).toEqual(Array.from(enc.getBuffer()));
    expect(JSON.parse(json)).toEqual(bytes);
    expect(UtilsCollection.PrintReceipt).not.toHaveBeenCalled();
  });

  it.each(['linux', 'darwin', 'Windows', ''])('takes the chunked path on platform "%s"', async (platform) => {
    device.platform = platform;
    await dispatchPrintBytes([1, 2, 3], example.config);
    expect(device.chunkCalls.map((c) => c.chunk)).toEqual([[1, 2, 3]]);
    expect(device.windowsCalls).toEqual([]);
  });

  it('on Windows without a chosen printer sends nothing and says why', async () => {
    device.platform = 'windows';
    const config = copy(example.config);
    for (const name of ['', '  ']) {
      config.printer.identification = name;
      await expect(dispatchPrintBytes([0x1b, 0x40], config)).resolves.toEqual({
        ok: false,
        error: receipt.NO_PRINTER_CHOSEN,
      });
    }
    expect(device.windowsCalls).toEqual([]);
  });

  it('prints nothing when the environment cannot be read', async () => {
    device.environmentError = 'runtime unavailable';
    await expect(dispatchPrintBytes(document120(), example.config)).resolves.toEqual({
      ok: false,
      error: 'runtime unavailable',
    });
    expect(UtilsCollection.PrintReceipt).not.toHaveBeenCalled();
    expect(UtilsCollection.WindowsPrintReceipt).not.toHaveBeenCalled();
  });

  it('drops the rest of the document once a chunk is refused', async () => {
    device.refuseCall = 0;
    const outcome = await dispatchPrintBytes(document120(), example.config);
    expect(outcome).toEqual({ ok: false, error: 'open /dev/usb/lp0: no such device' });
    expect(device.chunkCalls).toHaveLength(1);
    expect(device.received).toEqual([]);
  });

  it('sends the bytes of a typed array as plain lists of numbers', async () => {
    await dispatchPrintBytes(
      Uint8Array.from({ length: 60 }, (_, i) => 200 + (i % 50)),
      example.config,
    );
    expect(device.chunkCalls.map((c) => c.json.startsWith('['))).toEqual([true, true]);
    expect(device.printed()).toEqual(Array.from({ length: 60 }, (_, i) => 200 + (i % 50)));
  });

  it('rejects anything that is not bytes before sending', () => {
    expect(() => dispatchPrintBytes([0, 256])).toThrow(/not a byte value/);
    expect(() => dispatchPrintBytes('ESC @')).toThrow(TypeError);
    expect(() => dispatchPrintBytes(null)).toThrow(TypeError);
    expect(UtilsCollection.PrintReceipt).not.toHaveBeenCalled();
  });

  it('uses the live settings when none are given', async () => {
    device.platform = 'windows';
    configVariables.printer.identification = 'Kitchen Printer';
    try {
      await printInvoiceReceipt(copy(example.invoice));
      expect(device.windowsCalls.map((c) => c.printer)).toEqual(['Kitchen Printer']);
      const lines = printedLines(device.windowsCalls[0].bytes);
      expect(lines).toContain(`M.No : ${configVariables.business.contact.phone}`);
      expect(lines).toContain(`${configVariables.business.address.street}  ${configVariables.business.address.city}`);
    } finally {
      configVariables.printer.identification = '';
    }
  });
});
