// The tax of a bill by rate, in paise, worked out line by line exactly as the
// backend's tax summary works it out: each line's taxable value, CGST, SGST
// and IGST rounded to the paisa on their own by the bill's rounding rule, then
// added up per rate (CGST + SGST + IGST of the line). The receipt prints it as
// its tax block; both sides are checked against one shared set of cases.
import { roundMoney } from '../shared/helpers.js';
import { plainNumber } from '../shared/numbers.js';

// A line's number as the bill's arithmetic reads it: null or absent is 0.
function lineNumber(v) {
  return v == null ? 0 : Number(v);
}

// Whole paise of an amount in rupees, by the bill's rounding rule.
export function toPaise(rupees) {
  const r = roundMoney(rupees);
  return Number.isFinite(r) ? Math.round(r * 100) : NaN;
}

// "1234.50", "-0.13": two decimals, no separators, no currency sign.
export function paiseText(paise) {
  const sign = paise < 0 ? '-' : '';
  const a = Math.abs(paise);
  return `${sign}${Math.floor(a / 100)}.${String(a % 100).padStart(2, '0')}`;
}

// A rate in hundredths of a percent, so 2.5 + 2.5 and 5 share a row.
export function rateKey(percent) {
  return Math.round(percent * 100);
}

export function rateText(key) {
  return plainNumber(key / 100);
}

// One line's figures in paise.
export function lineFigures(item) {
  const it = item ?? {};
  const price = lineNumber(it.price);
  const discount = lineNumber(it.discount);
  const quantity = lineNumber(it.quantity);
  const cgst = lineNumber(it.cgst);
  const sgst = lineNumber(it.sgst);
  const igst = lineNumber(it.igst);
  const base = (price - discount) * quantity;
  return {
    rate: rateKey(cgst + sgst + igst),
    taxable: toPaise(base),
    cgst: toPaise((base / 100) * cgst),
    sgst: toPaise((base / 100) * sgst),
    igst: toPaise((base / 100) * igst),
  };
}

// The bill's lines by rate, ascending: [{ rate: '5', taxable, cgst, sgst, igst }].
export function taxByRate(items) {
  const rows = new Map();
  for (const item of Array.isArray(items) ? items : []) {
    const f = lineFigures(item);
    const row = rows.get(f.rate) ?? { key: f.rate, taxable: 0, cgst: 0, sgst: 0, igst: 0 };
    row.taxable += f.taxable;
    row.cgst += f.cgst;
    row.sgst += f.sgst;
    row.igst += f.igst;
    rows.set(f.rate, row);
  }
  return [...rows.values()].sort((a, b) => a.key - b.key).map(({ key, ...sums }) => ({ rate: rateText(key), ...sums }));
}

// Column widths of the block on a line of `width` characters: rate, taxable
// value, CGST, SGST; the last takes what is left so the line is filled.
function columns(width) {
  const rate = Math.round((width * 21) / 100);
  const taxable = Math.round((width * 32) / 100);
  const cgst = Math.round((width * 24) / 100);
  return [rate, taxable, cgst, Math.max(1, width - rate - taxable - cgst)];
}

// The rate flush left, the amounts flush right in their columns. An amount
// too long for its column pushes the rest right: amounts are never cut and
// never touch.
function row(cells, width) {
  const widths = columns(width);
  let out = String(cells[0]).padEnd(widths[0]);
  for (let i = 1; i < cells.length; i++) {
    const text = String(cells[i]);
    out += ' '.repeat(Math.max(text === '' ? 0 : 1, widths[i] - text.length)) + text;
  }
  return out;
}

// The tax block's text lines for a bill's lines: a header, a line per rate
// (a line with the IGST below a rate that has any), then the totals. Nothing
// for a bill without lines.
export function taxBlockLines(items, width) {
  const rows = taxByRate(items);
  if (rows.length === 0) return [];
  const line = (cells) => row(cells, width);
  const out = [line(['GST%', 'Taxable', 'CGST', 'SGST'])];
  const total = { taxable: 0, cgst: 0, sgst: 0, igst: 0 };
  for (const r of rows) {
    out.push(line([`${r.rate}%`, paiseText(r.taxable), paiseText(r.cgst), paiseText(r.sgst)]));
    if (r.igst !== 0) out.push(line(['', '', 'IGST', paiseText(r.igst)]));
    for (const k of Object.keys(total)) total[k] += r[k];
  }
  out.push(line(['Total', paiseText(total.taxable), paiseText(total.cgst), paiseText(total.sgst)]));
  if (total.igst !== 0) out.push(line(['', '', 'IGST', paiseText(total.igst)]));
  return out;
}

// Prints the block below the item lines, after a rule, like the item lines.
export function printTaxBlock(doc, invoice, width) {
  const lines = taxBlockLines(invoice?.Data?.items, width);
  if (lines.length === 0) return;
  doc.drawHorizontalLine(width);
  for (const l of lines) doc.text(l);
}
