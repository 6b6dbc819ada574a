import { describe, expect, it, vi } from 'vitest';

vi.mock('../../src/shared/backend.js', () => ({
  Environment: vi.fn(),
  UtilsCollection: {},
  ModelsCollection: {},
  ReportsCollection: {},
  App: {},
}));

const { decodeEscPos } = await import('../../src/escpos/preview.js');
const {
  dayBounds,
  dayEndCsvRows,
  dayEndDocument,
  hsnCsvRows,
  rangeFileName,
  taxCsvRows,
  taxSummaryExtraRows,
  topItemsChart,
  dailySalesChart,
} = await import('../../src/report/summaries.js');

// A summary as the backend gives it for a small month (amounts in paise).
const tax = {
  bills: 3,
  deleted: { bills: 1, amount: 17280 },
  rates: [
    { rate: '0', taxable: 4000, cgst: 0, sgst: 0, igst: 0, tax: 0 },
    { rate: '5', taxable: 138500, cgst: 3464, sgst: 3464, igst: 0, tax: 6928 },
    { rate: '18', taxable: 20000, cgst: 0, sgst: 0, igst: 3600, tax: 3600 },
  ],
  totals: { taxable: 162500, cgst: 3464, sgst: 3464, igst: 3600, tax: 10528 },
  service: 1000,
  delivery: 3000,
  packing: 0,
  discount: 880,
  rounding: -3,
  computed: 176145,
  stored: 176045,
  difference: -100,
  differing: [{ id: 12, invoiceNumber: 'INV-12', stored: 12500, computed: 12600, readable: true }],
  hsn: [
    {
      hsn: '0901',
      description: 'Filter Coffee',
      rate: '5',
      quantity: 7,
      taxable: 28000,
      cgst: 700,
      sgst: 700,
      igst: 0,
      tax: 1400,
    },
    {
      hsn: '996331',
      description: 'Masala Dosa; Idli, Vada',
      rate: '5',
      quantity: 9,
      taxable: 110500,
      cgst: 2764,
      sgst: 2764,
      igst: 0,
      tax: 5528,
    },
  ],
};

describe('tax summary files', () => {
  it('writes one line per rate and a last line of totals, plain numbers with two decimals', () => {
    expect(taxCsvRows(tax)).toEqual([
      ['0', '40.00', '0.00', '0.00', '0.00', '0.00'],
      ['5', '1385.00', '34.64', '34.64', '0.00', '69.28'],
      ['18', '200.00', '0.00', '0.00', '36.00', '36.00'],
      ['Total', '1625.00', '34.64', '34.64', '36.00', '105.28'],
    ]);
  });

  it('writes a Total line alone for a range without bills', () => {
    expect(taxCsvRows({ rates: [], totals: { taxable: 0, cgst: 0, sgst: 0, igst: 0, tax: 0 } })).toEqual([
      ['Total', '0.00', '0.00', '0.00', '0.00', '0.00'],
    ]);
  });

  it('writes the HSN table with its totals, quoting a description with a comma', () => {
    expect(hsnCsvRows(tax)).toEqual([
      ['0901', 'Filter Coffee', '5', '7', '280.00', '7.00', '7.00', '0.00', '14.00'],
      ['996331', '"Masala Dosa; Idli, Vada"', '5', '9', '1105.00', '27.64', '27.64', '0.00', '55.28'],
      ['Total', '', '', '16', '1385.00', '34.64', '34.64', '0.00', '69.28'],
    ]);
  });

  it('shows charges, discounts, rounding and the older bills apart, adding up to the stored totals', () => {
    const rows = taxSummaryExtraRows(tax).map((r) => [r.label, r.text]);
    expect(rows).toEqual([
      ['Service charge', '10.00'],
      ['Delivery charges', '30.00'],
      ['Packing charges', '0.00'],
      ['Discounts', '-8.80'],
      ['Rounding', '-0.03'],
      ['Total of the bills', '1761.45'],
      ['Stored totals differ (1 older bill)', '-1.00'],
      ['Stored totals', '1760.45'],
    ]);
  });

  it.each([
    ['tax-summary', new Date(2026, 2, 1), new Date(2026, 2, 31, 23, 59, 59), 'tax-summary_2026-03-01_2026-03-31.csv'],
    ['hsn-summary', new Date(2026, 2, 1), new Date(2026, 2, 1), 'hsn-summary_2026-03-01.csv'],
    ['day-end', new Date(2026, 11, 9, 13, 0), undefined, 'day-end_2026-12-09.csv'],
  ])('names the %s file after the range', (kind, start, end, name) => {
    expect(rangeFileName(kind, start, end)).toBe(name);
  });

  it('asks for a day from its local midnight', () => {
    const b = dayBounds(new Date(2026, 2, 3, 23, 58, 30));
    expect(new Date(b.from)).toEqual(new Date(2026, 2, 3));
    expect(b.to).toBe(b.from);
    expect(dayBounds(null)).toBeNull();
  });
});

// A day as the backend gives it.
const day = {
  bills: 3,
  gross: 45000,
  discounts: 18340,
  charges: 0,
  tax: 4300,
  rounding: 0,
  net: 30960,
  stored: 30860,
  difference: -100,
  differing: [{ id: 12 }],
  payments: [
    { method: 'Cash', bills: 2, amount: 12500 },
    { method: 'Card', bills: 0, amount: 0 },
    { method: 'UPI', bills: 1, amount: 18360 },
    { method: 'Other', bills: 0, amount: 0 },
  ],
  orderTypes: [{ orderType: 'dine-in', bills: 3, amount: 30860 }],
  paid: { bills: 2, amount: 12500 },
  due: {
    bills: 1,
    amount: 18360,
    list: [{ id: 13, invoiceNumber: 'INV-13', customer: 'Table 4', amount: 18360 }],
  },
  firstInvoice: 'INV-11',
  lastInvoice: 'INV-13',
  deleted: { bills: 1, amount: 17280, list: [{ id: 16, invoiceNumber: 'INV-16', amount: 17280 }] },
};

const dayRows = [
  ['Bills', '3', ''],
  ['Gross sales', '', '450.00'],
  ['Discounts', '', '183.40'],
  ['Charges', '', '0.00'],
  ['Tax', '', '43.00'],
  ['Net sales', '', '309.60'],
  ['Older bills differ', '1', '-1.00'],
  ['Stored totals', '', '308.60'],
  ['Payment: Cash', '2', '125.00'],
  ['Payment: Card', '0', '0.00'],
  ['Payment: UPI', '1', '183.60'],
  ['Payment: Other', '0', '0.00'],
  ['Order type: dine-in', '3', '308.60'],
  ['Paid', '2', '125.00'],
  ['Due', '1', '183.60'],
  ['- INV-13 Table 4', '', '183.60'],
  ['First invoice', '', 'INV-11'],
  ['Last invoice', '', 'INV-13'],
  ['Deleted bills', '1', '172.80'],
];

describe('day end', () => {
  it('writes every figure as a CSV row', () => {
    expect(dayEndCsvRows(day)).toEqual(dayRows);
  });

  it('prints a ticket that decodes to the same figures between rules', () => {
    const doc = dayEndDocument(day, '2026-03-03', { business: { name: 'Spice Garden' } });
    const lines = decodeEscPos(Array.from(doc.getBuffer()))
      .filter((e) => e.kind === 'line')
      .map((e) => e.text)
      .filter((text, i, all) => all.slice(0, i + 1).some((t) => t !== '')); // the feed before the title
    const rule = '-'.repeat(38);
    expect(lines.slice(0, 3)).toEqual(['Spice Garden', 'Day End Report', 'Day: 2026-03-03']);
    expect(lines[3]).toMatch(/^Printed: /);
    expect(lines[4]).toBe(rule);
    expect(lines[6]).toBe(rule);
    const figures = lines.slice(7, lines.lastIndexOf(rule));
    expect(figures).toHaveLength(dayRows.length);
    figures.forEach((line, i) => {
      const [label, bills, amount] = dayRows[i];
      expect(line.startsWith(label), `${line} / ${label}`).toBe(true);
      // Amounts stand flush right; a count ends its own column.
      if (amount) expect(line.endsWith(` ${amount}`), line).toBe(true);
      if (bills) expect(line.slice(21, 27).trim(), line).toBe(bills);
      expect(line.length).toBeLessThanOrEqual(38);
    });
  });
});

describe('charts', () => {
  it('bars the top items in rupees and draws the days as a line', () => {
    const sales = {
      items: [
        { name: 'Masala Dosa', title: 'Regular', amount: 113400 },
        { name: 'Lassi', title: '', amount: 5000 },
      ],
      daily: [
        { day: '2026-03-01', amount: 90685 },
        { day: '2026-03-02', amount: 55395 },
      ],
    };
    expect(topItemsChart(sales, 1)).toEqual({
      labels: ['Masala Dosa (Regular)'],
      datasets: [{ label: 'Amount (Rs.)', data: [1134] }],
    });
    expect(topItemsChart(sales).labels).toEqual(['Masala Dosa (Regular)', 'Lassi']);
    const days = dailySalesChart(sales);
    expect(days.labels).toEqual(['2026-03-01', '2026-03-02']);
    expect(days.datasets[0].data).toEqual([906.85, 553.95]);
  });
});
