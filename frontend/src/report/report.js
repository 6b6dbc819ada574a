// Pure logic of the report screen: the date range and its bounds, the texts
// the table and the detail dialog show, the page report of the paginator, and
// the rows of the CSV export. Nothing here calls the backend.
import { periodRange } from '../shared/helpers.js';
import { plainNumber } from '../shared/numbers.js';
import { parseRecordTime } from '../shared/time.js';

export const EXPORT_FILE_NAME = 'report.csv';

// Column headers of the exported file, in order, exactly as they stand
// ("Customer Number " does end in a blank).
export const EXPORT_HEADERS = Object.freeze([
  'Invoice ID',
  'Date',
  'Customer Number ',
  'Customer Name',
  'Address',
  'Total Cost',
  'Status',
  'Order Type',
  'Payment Type',
  'Assigned To',
  'Items',
]);

export const ROWS_PER_PAGE = 10;
export const ROWS_PER_PAGE_OPTIONS = Object.freeze([5, 10, 20, 50]);

// ---------------------------------------------------------------------------
// Range.

// The current month, first millisecond to last, local time: [start, end].
export function defaultRange() {
  const { startOf, endOf } = periodRange('month');
  return [startOf, endOf];
}

function isDate(value) {
  return value instanceof Date && !Number.isNaN(value.getTime());
}

// The two bounds as the backend takes them (UTC with milliseconds and "Z"),
// or null while the range is incomplete: the query needs both ends.
export function rangeBounds(range) {
  const [start, end] = Array.isArray(range) ? range : [];
  if (!isDate(start) || !isDate(end)) return null;
  return { from: start.toISOString(), to: end.toISOString() };
}

// A bound in the full text form of a date-time value, for example
// "Mon Jul 01 2024 00:00:00 GMT+0530 (India Standard Time)"; no date, no text.
export function fullDateText(value) {
  return isDate(value) ? value.toString() : '';
}

// ---------------------------------------------------------------------------
// Record times.

// Local date and time in the user's regional format ("7/1/2024, 12:00:30 AM").
export function localDateTime(text) {
  const date = parseRecordTime(text);
  return date ? date.toLocaleString() : '';
}

// Local date alone in the user's regional format ("7/1/2024").
export function localDate(text) {
  const date = parseRecordTime(text);
  return date ? date.toLocaleDateString() : '';
}

// ---------------------------------------------------------------------------
// Numbers.

function groupThousands(digits) {
  return digits.replace(/\B(?=(\d{3})+$)/g, ',');
}

// Rupees as the detail dialog shows them: ₹1,234.50, -₹12.00.
//
// The amount is rounded on the exact binary value of the double to the
// nearest hundredth, an exact tie going away from zero, the same rule the bill
// totals use. Intl's currency formatter does not do this: it rounds the
// shortest decimal text instead, so 1.005 (stored just below the half) would
// come out as 1.01. Number#toFixed is defined on the exact value with ties
// going up, which on the magnitude is exactly our rule.
// A null amount counts as 0 (as everywhere in a bill); an absent one shows
// nothing.
export function formatRupees(value) {
  if (value === undefined || value === '') return '';
  const n = value === null ? 0 : Number(value);
  if (Number.isNaN(n)) return '';
  if (!Number.isFinite(n)) return `${n < 0 ? '-' : ''}₹∞`;
  const magnitude = Math.abs(n);
  // toFixed switches to exponent notation from 1e21 on; such doubles are
  // whole numbers, whose exact digits BigInt gives.
  const fixed = magnitude < 1e21 ? magnitude.toFixed(2) : `${BigInt(magnitude)}.00`;
  const [units, cents] = fixed.split('.');
  // An amount that rounds to zero shows no minus sign.
  const negative = n < 0 && /[1-9]/.test(fixed);
  return `${negative ? '-' : ''}₹${groupThousands(units)}.${cents}`;
}

// ---------------------------------------------------------------------------
// Paging.

// The paginator's page report. {first} counts from 1, or is 0 for an empty list.
export function pageReport(first, rows, totalRecords) {
  const total = Math.max(0, totalRecords | 0);
  const shownFirst = total > 0 && first < total ? first + 1 : 0;
  const shownLast = total > 0 && first < total ? Math.min(first + rows, total) : 0;
  return `Showing ${shownFirst} to ${shownLast} of ${total} invoices`;
}

// Index of the first row to show after the list changed length: the same page
// while it still has rows, else the last page; an empty list keeps the page.
export function clampFirst(first, rows, totalRecords) {
  if (totalRecords <= 0 || first < totalRecords) return first;
  return Math.floor((totalRecords - 1) / rows) * rows;
}

// ---------------------------------------------------------------------------
// Texts of an invoice.

function text(value) {
  return value === null || value === undefined ? '' : String(value);
}

export function statusText(invoice) {
  return invoice?.Paid === true ? 'Paid' : 'Unpaid';
}

function billData(invoice) {
  const data = invoice?.Data;
  return data !== null && typeof data === 'object' && !Array.isArray(data) ? data : {};
}

function billItems(invoice) {
  const items = billData(invoice).items;
  return Array.isArray(items) ? items : [];
}

// "Paneer Tikka (2); Lassi (1)". A quantity without value counts as 0.
export function itemsText(items) {
  if (!Array.isArray(items)) return '';
  return items.map((item) => `${text(item?.name)} (${plainNumber(item?.quantity ?? 0)})`).join('; ');
}

// The eleven texts of one exported invoice, in header order.
export function exportRow(invoice) {
  const data = billData(invoice);
  return [
    text(invoice?.ID),
    localDate(invoice?.CreatedAt),
    text(data.customerNumber),
    text(invoice?.CustomerName),
    text(invoice?.CustomerAddress),
    plainNumber(invoice?.TotalCost),
    statusText(invoice),
    text(data.orderType),
    text(data.paymentType),
    text(data.assignTo),
    itemsText(billItems(invoice)),
  ].map(csvCell);
}

// Every invoice of the list, all pages, in list order.
export function exportRows(invoices) {
  return Array.isArray(invoices) ? invoices.map(exportRow) : [];
}

// The backend writes cells as they come, joined by commas. A comma, quote or
// line break inside a cell (an address such as "12 Main Road, Pune") would
// shift the columns of that line, so such a cell goes in double quotes with
// its quotes doubled; every other cell is sent unchanged.
export function csvCell(value) {
  const s = text(value);
  return /[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}
