// What the kitchen was asked for and what was taken back, read from the
// bills' stored documents (`Data.kitchen`): each bill's rounds of KOTs and
// cancellations for its details, and the cancellations of a period as one
// list, the list an owner reads against waste and pilferage.
// Nothing here touches the backend or the DOM.
import { formatRupees, localDateTime } from './report.js';

const text = (v) => (v == null ? '' : String(v));
const number = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
const list = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
const time = (at) => {
  const t = Date.parse(at ?? '');
  return Number.isFinite(t) ? t : Infinity; // undated last
};
const byTime = (a, b) => time(a.at) - time(b.at);

// A line as a cashier reads it: "Dal Makhani (Full)".
export function itemName(line) {
  const name = text(line?.name);
  const title = text(line?.title);
  return title ? `${name} (${title})` : name;
}

/**
 * A bill's kitchen history, oldest first:
 *   rounds         [{ kot, at, lines: [{ item, quantity }] }]
 *   cancellations  [{ kot, at, item, quantity, reason, amount }]
 * Empty lists for a bill from before kitchen rounds were kept.
 */
export function kitchenHistory(data) {
  const kitchen = data?.kitchen && typeof data.kitchen === 'object' ? data.kitchen : {};
  const rounds = list(kitchen.rounds)
    .map((r) => ({
      kot: text(r.kot),
      at: text(r.at),
      lines: list(r.lines).map((l) => ({ item: itemName(l), quantity: number(l.quantity) })),
    }))
    .sort(byTime);
  const cancellations = list(kitchen.cancellations)
    .map((c) => ({
      kot: text(c.kot),
      at: text(c.at),
      item: itemName(c),
      quantity: number(c.quantity),
      reason: text(c.reason),
      amount: number(c.amount),
    }))
    .sort(byTime);
  return { rounds, cancellations };
}

// The round's lines as one text: "2 × Dal Makhani (Full), 1 × Lassi".
export function roundLinesText(lines) {
  return lines.map((l) => `${l.quantity} × ${l.item}`).join(', ');
}

/**
 * Every cancellation of the given bills, oldest first, one row each:
 * { at, when, table, bill, item, quantity, reason, amount, amountText }.
 * A bill cancelled whole is a row too ("Whole bill", its total), so that a
 * bill made to vanish after the food went out is on the list.
 */
export function cancellationRows(invoices) {
  const rows = [];
  for (const inv of list(invoices)) {
    const d = inv.Data && typeof inv.Data === 'object' ? inv.Data : {};
    // A merged bill's history went with it into the bill that took it in.
    if (d.state === 'merged') continue;
    const table = text(d.tableNo) || text(d.orderType);
    const bill = text(d.invoice_number) || `#${text(inv.ID)}`;
    for (const c of kitchenHistory(d).cancellations) {
      rows.push({ at: c.at, table, bill, item: c.item, quantity: c.quantity, reason: c.reason, amount: c.amount });
    }
    if (d.state === 'cancelled') {
      rows.push({
        at: text(d.cancelledAt) || text(inv.CreatedAt),
        table,
        bill,
        item: 'Whole bill',
        quantity: '',
        reason: text(d.cancelReason),
        amount: number(inv.TotalCost),
      });
    }
  }
  rows.sort(byTime);
  return rows.map((r, i) => ({ ...r, key: i, when: localDateTime(r.at), amountText: formatRupees(r.amount) }));
}

export const CANCELLATION_HEADERS = Object.freeze(['When', 'Table', 'Bill', 'Item', 'Quantity', 'Reason', 'Amount']);

export function cancellationCsvRows(rows) {
  return rows.map((r) => [r.when, r.table, r.bill, r.item, text(r.quantity), r.reason, number(r.amount).toFixed(2)]);
}

// The total taken back, in rupees.
export function cancelledAmount(rows) {
  return rows.reduce((sum, r) => sum + number(r.amount), 0);
}

// Reads every bill of a range through the paged listing, a page at a time,
// keeping only the cancellations: a year of bills is never held at once.
export const CANCELLATION_PAGE = 500;
export async function collectCancellations(listPage, from, to, pageSize = CANCELLATION_PAGE) {
  const rows = [];
  let bills = 0;
  for (let offset = 0; ; offset += pageSize) {
    const page = (await listPage('all', from, to, offset, pageSize)) ?? {};
    const got = Array.isArray(page.rows) ? page.rows : [];
    bills += got.length;
    rows.push(...got.filter(hasCancellation));
    const total = Number.isInteger(page.total) ? page.total : 0;
    if (!got.length || offset + got.length >= total) break;
  }
  return { rows: cancellationRows(rows), bills };
}

function hasCancellation(inv) {
  const d = inv?.Data;
  if (d?.state === 'merged') return false;
  return d?.state === 'cancelled' || list(d?.kitchen?.cancellations).length > 0;
}
