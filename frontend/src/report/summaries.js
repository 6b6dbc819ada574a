// Pure logic of the report screen's summary tabs: amounts in paise as texts,
// the CSV tables an accountant files from, their file names, the figures of
// the day-end report and its printed ticket, and the data of the charts.
// Nothing here calls the backend.
import { EscPosEncoder } from '../escpos/index.js';
import { paiseText } from '../billing/taxBlock.js';
import { layoutRow, percentWidth, PRINTER_WIDTH, printDateTime } from '../billing/receipt.js';
import { plainNumber } from '../shared/numbers.js';
import { csvCell } from './report.js';

export { paiseText };

// ---------------------------------------------------------------------------
// Ranges and file names.

function pad2(n) {
  return String(n).padStart(2, '0');
}

// "2026-03-01": the local date of a date-time value.
export function dayText(date) {
  if (!(date instanceof Date) || Number.isNaN(date.getTime())) return '';
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

// "tax-summary_2026-03-01_2026-03-31.csv"; a single day is named once.
export function rangeFileName(kind, start, end) {
  const from = dayText(start);
  const to = dayText(end);
  return `${kind}_${from}${to && to !== from ? `_${to}` : ''}.csv`;
}

// The day of `date` as a range the backend takes: its first millisecond, twice
// (the backend reads up to the end's day plus 24 hours).
export function dayBounds(date) {
  if (!(date instanceof Date) || Number.isNaN(date.getTime())) return null;
  const start = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  return { from: start.toISOString(), to: start.toISOString() };
}

// ---------------------------------------------------------------------------
// Tax summary.

export const TAX_HEADERS = Object.freeze(['Rate', 'Taxable Value', 'CGST', 'SGST', 'IGST', 'Total Tax']);
export const HSN_HEADERS = Object.freeze([
  'HSN',
  'Description',
  'Rate',
  'Quantity',
  'Taxable Value',
  'CGST',
  'SGST',
  'IGST',
  'Total Tax',
]);

function taxCells(row) {
  return [row.taxable, row.cgst, row.sgst, row.igst, row.tax].map(paiseText);
}

// One line per rate, then the totals; plain numbers, two decimals.
export function taxCsvRows(summary) {
  const rates = Array.isArray(summary?.rates) ? summary.rates : [];
  return [...rates.map((r) => [String(r.rate), ...taxCells(r)]), ['Total', ...taxCells(summary?.totals ?? {})]];
}

export function hsnCsvRows(summary) {
  const rows = Array.isArray(summary?.hsn) ? summary.hsn : [];
  const total = { quantity: 0, taxable: 0, cgst: 0, sgst: 0, igst: 0, tax: 0 };
  const out = rows.map((r) => {
    for (const k of Object.keys(total)) total[k] += Number(r[k]) || 0;
    return [r.hsn, r.description, String(r.rate), plainNumber(r.quantity), ...taxCells(r)].map(csvCell);
  });
  out.push(['Total', '', '', plainNumber(total.quantity), ...taxCells(total)]);
  return out;
}

// The rows under the rates on the screen: charges and discounts as the bill
// counts them, what rounding left, and what older bills differ by.
export function taxSummaryExtraRows(summary) {
  if (!summary) return [];
  const rows = [
    { label: 'Service charge', amount: summary.service },
    { label: 'Delivery charges', amount: summary.delivery },
    { label: 'Packing charges', amount: summary.packing },
    { label: 'Discounts', amount: -summary.discount },
    { label: 'Rounding', amount: summary.rounding },
    { label: 'Total of the bills', amount: summary.computed },
  ];
  if (summary.difference !== 0) {
    const n = Array.isArray(summary.differing) ? summary.differing.length : 0;
    rows.push({ label: `Stored totals differ (${n} older bill${n === 1 ? '' : 's'})`, amount: summary.difference });
  }
  rows.push({ label: 'Stored totals', amount: summary.stored });
  return rows.map((r) => ({ ...r, text: paiseText(r.amount ?? 0) }));
}

// ---------------------------------------------------------------------------
// Day end.

// The figures of the report as [label, bills, value] lines, in the order the
// screen, the CSV file and the ticket show them. Bills is '' where no count
// belongs.
export function dayEndLines(d) {
  if (!d) return [];
  const lines = [
    ['Bills', String(d.bills), ''],
    ['Gross sales', '', paiseText(d.gross)],
    ['Discounts', '', paiseText(d.discounts)],
    ['Charges', '', paiseText(d.charges)],
    ['Tax', '', paiseText(d.tax)],
  ];
  if (d.rounding !== 0) lines.push(['Rounding', '', paiseText(d.rounding)]);
  lines.push(['Net sales', '', paiseText(d.net)]);
  if (d.difference !== 0) {
    lines.push(['Older bills differ', String(d.differing?.length ?? 0), paiseText(d.difference)]);
    lines.push(['Stored totals', '', paiseText(d.stored)]);
  }
  for (const p of d.payments ?? []) lines.push([`Payment: ${p.method}`, String(p.bills), paiseText(p.amount)]);
  for (const t of d.orderTypes ?? []) lines.push([`Order type: ${t.orderType}`, String(t.bills), paiseText(t.amount)]);
  lines.push(['Paid', String(d.paid?.bills ?? 0), paiseText(d.paid?.amount ?? 0)]);
  lines.push(['Due', String(d.due?.bills ?? 0), paiseText(d.due?.amount ?? 0)]);
  for (const b of d.due?.list ?? []) {
    const who = b.customer ? ` ${b.customer}` : '';
    lines.push([`- ${b.invoiceNumber || `#${b.id}`}${who}`, '', paiseText(b.amount)]);
  }
  lines.push(['First invoice', '', d.firstInvoice ?? '']);
  lines.push(['Last invoice', '', d.lastInvoice ?? '']);
  lines.push(['Deleted bills', String(d.deleted?.bills ?? 0), paiseText(d.deleted?.amount ?? 0)]);
  return lines;
}

export const DAY_END_HEADERS = Object.freeze(['Figure', 'Bills', 'Value']);

export function dayEndCsvRows(d) {
  return dayEndLines(d).map((line) => line.map(csvCell));
}

// The day-end ticket, laid out like the receipt: the business name large,
// a title, the day, then the figures in two columns between rules.
export function dayEndDocument(d, day, config) {
  const w = (p) => percentWidth(PRINTER_WIDTH, p);
  const doc = new EscPosEncoder();
  const rule = () => doc.drawHorizontalLine(w(100));
  const row = (label, bills, amount) =>
    layoutRow(
      [
        { text: label, width: w(55) },
        { text: bills && bills.padStart(w(15) - 1), width: w(15) },
        { text: amount && amount.padStart(w(30)), width: w(30) },
      ],
      PRINTER_WIDTH,
    ).forEach((l) => doc.text(l));
  doc.initialize();
  doc.setBoldOn().alignCenter().setFontA().setFontSize(2, 2);
  doc.text(String(config?.business?.name ?? ''));
  doc.setFontSize(1, 1);
  doc.text('Day End Report');
  doc.setBoldOff();
  doc.text(`Day: ${day}`);
  doc.text(`Printed: ${printDateTime()}`);
  rule();
  doc.setBoldOn();
  row('Figure', 'Bills', 'Amount');
  doc.setBoldOff();
  rule();
  for (const [label, bills, amount] of dayEndLines(d)) row(label, bills, amount);
  rule();
  doc.cut();
  return doc;
}

// ---------------------------------------------------------------------------
// Charts.

export const TOP_ITEMS = 10;

function itemLabel(item) {
  return item.title ? `${item.name} (${item.title})` : item.name;
}

// Bar chart of the items that sold for most, in rupees.
export function topItemsChart(sales, count = TOP_ITEMS) {
  const items = (sales?.items ?? []).slice(0, count);
  return {
    labels: items.map(itemLabel),
    datasets: [{ label: 'Amount (Rs.)', data: items.map((i) => i.amount / 100) }],
  };
}

// Line chart of each day's sales, in rupees.
export function dailySalesChart(sales) {
  const days = sales?.daily ?? [];
  return {
    labels: days.map((d) => d.day),
    datasets: [{ label: 'Sales (Rs.)', data: days.map((d) => d.amount / 100), tension: 0.2 }],
  };
}
