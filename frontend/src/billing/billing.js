// Pure rules of the billing screen: the shape of a new bill and its lines,
// what the product browser shows, and the texts of cards and the editor.
// Nothing here touches the backend or the DOM.
import { composeNumber } from '../shared/helpers.js';

export const ORDER_TYPES = Object.freeze([
  { label: 'Dine In', value: 'dine-in' },
  { label: 'Delivery', value: 'delivery' },
  { label: 'Pick Up', value: 'pick-up' },
  { label: 'Online', value: 'online' },
]);

export const PAID_CHOICES = Object.freeze([
  { label: 'Paid', value: true },
  { label: 'Due', value: false },
]);

// Lines a card lists before it points to the editor for the rest.
export const CARD_LINES = 5;

// A bill as "New Invoice" opens it. The key order is the stored document's
// order, so a bill saved without edits is exactly this document.
export function newBill(kot, invoiceNumber) {
  return {
    ID: 0,
    CustomerName: '',
    CustomerAddress: '..',
    TotalCost: 0,
    Paid: false,
    Data: {
      customerNumber: '+91 ',
      numberOfPersons: 1,
      deliveryCharges: 0,
      packingCharges: 0,
      discountAmount: 0,
      assignTo: '',
      orderStatus: 'Wait',
      orderType: 'dine-in',
      paymentType: 'UPI',
      tableNo: '',
      items: [],
      note: '',
      kot,
      invoice_number: invoiceNumber,
    },
  };
}

// Quantities are whole units from 1 to 999.
export const MAX_QUANTITY = 999;

// A typed or stepped quantity as a line may hold it: whole, 1..999. Nothing
// or not a number gives 1; fractions are cut to the whole units typed.
export function wholeQuantity(value) {
  const n = Math.trunc(Number(value));
  if (value === null || value === '' || !Number.isFinite(n) || n < 1) return 1;
  return Math.min(MAX_QUANTITY, n);
}

// The number of a new bill: one above the highest ever issued under this
// prefix, whether found in the invoices table (deleted bills included) or
// remembered in CarryCounters from a print or a save, and at least the start
// number + 1. Returns the text and its whole-number value.
export function nextInvoiceNumber(prefix, start, highestStored, lastIssued) {
  const text = prefix == null ? '' : String(prefix);
  // An emptied start number counts as 0 (it used to number bills "NaN").
  const parsed = Number.parseInt(String(start ?? ''), 10);
  const base = Number.isNaN(parsed) ? 0 : parsed;
  const issued = lastIssued && lastIssued.prefix === text ? Number(lastIssued.number) || 0 : 0;
  const value = Math.max(base + 1, (Number(highestStored) || 0) + 1, issued + 1);
  return { text: composeNumber(text, base, value - base), value };
}

// KOT number of the next new bill. A counter stored as text or garbage must
// not turn into "51" by string concatenation.
export function nextKot(counter) {
  const n = Number(counter);
  return (Number.isFinite(n) ? n : 0) + 1;
}

const has = (o, k) => o != null && Object.prototype.hasOwnProperty.call(o, k);

// One order line for an option of a product. Values are copied, and a key
// the product or option lacks stays absent from the line.
export function orderItem(product, option) {
  const data = product?.Data;
  const item = {};
  const copy = (key, from, fromKey = key) => {
    if (has(from, fromKey)) item[key] = from[fromKey];
  };
  copy('id', product, 'ID');
  copy('name', product, 'Name');
  copy('title', option);
  copy('description', option);
  copy('hsn', data);
  copy('cgst', data);
  copy('sgst', data);
  copy('service_charge', data);
  item.quantity = 1;
  copy('discount', option);
  copy('price', option);
  return item;
}

// Adds `item` to the bill's lines: one line per (id, title), so the same
// option again raises that line's quantity. Changes `items` in place (it is
// the editor's live list) and returns the line that holds the item.
export function addItem(items, item) {
  const line = items.find((l) => l.id === item.id && l.title === item.title);
  if (line) {
    line.quantity = (Number(line.quantity) || 0) + 1;
    return line;
  }
  items.push(item);
  return item;
}

// What tells one line of a bill from another: the product and its option.
export function lineKey(line) {
  return `${line?.id}\u0000${line?.title}`;
}

// A product with exactly one option goes into the bill at a click; any other
// asks which option first.
export function needsOptionPicker(product) {
  const options = product?.Data?.items;
  return !(Array.isArray(options) && options.length === 1);
}

const nameOf = (p) => (typeof p?.Name === 'string' ? p.Name : p?.Name == null ? '' : String(p.Name));

// The products the browser shows: a chosen category narrows the list only
// while nothing is typed; typed text searches name and description of every
// product. Sorted by character codes (upper case first), ties stable.
export function visibleProducts(products, categoryId, searchValue) {
  const search = searchValue ? String(searchValue).toLowerCase() : '';
  let list = products ?? [];
  if (categoryId && !search) list = list.filter((p) => p.CategoryID === categoryId);
  if (search) {
    list = list.filter(
      (p) =>
        nameOf(p).toLowerCase().includes(search) ||
        String(p.Description ?? '')
          .toLowerCase()
          .includes(search),
    );
  }
  return list
    .map((p, i) => ({ p, i, n: nameOf(p) }))
    .sort((a, b) => (a.n < b.n ? -1 : a.n > b.n ? 1 : a.i - b.i))
    .map((e) => e.p);
}

// Heading of the group a name falls in; names without a first character
// are gathered under "#".
export function groupLetter(name) {
  const s = name == null ? '' : String(name);
  if (!s) return '#';
  return String.fromCodePoint(s.codePointAt(0)).toUpperCase();
}

// Groups a sorted list by upper-cased initial, groups in the order of their
// first member.
export function groupProducts(sorted) {
  const groups = new Map();
  for (const p of sorted) {
    const letter = groupLetter(nameOf(p));
    let g = groups.get(letter);
    if (!g) groups.set(letter, (g = { letter, products: [] }));
    g.products.push(p);
  }
  return [...groups.values()];
}

export function cardTitle(invoice) {
  const who = invoice?.CustomerName || invoice?.Data?.customerNumber || 'No Name';
  const kot = invoice?.Data?.kot;
  return `${who}/KOT - ${kot ? kot : '-'}`;
}

export function editorHeading(invoice) {
  const kot = invoice?.Data?.kot ?? 0;
  const number = invoice?.Data?.invoice_number || '-';
  return `Invoice /KOT${kot}/${number}`;
}

// Bills without lines are stored but get no card, nor do bills cancelled
// at their table or merged into another.
export function hasCard(invoice) {
  const items = invoice?.Data?.items;
  const state = invoice?.Data?.state;
  return Array.isArray(items) && items.length > 0 && state !== 'cancelled' && state !== 'merged';
}

export function cardLines(invoice) {
  const items = invoice?.Data?.items ?? [];
  return { lines: items.slice(0, CARD_LINES), more: items.length > CARD_LINES };
}

export function orderTypeLabel(orderType) {
  return orderType ? String(orderType).toUpperCase() : 'Dine In';
}

const TINTS = { online: 'orange', 'dine-in': 'purple', delivery: 'cyan', 'pick-up': 'yellow' };

// Colour family of the order-type badge on a card.
export function orderTypeTint(orderType) {
  return TINTS[orderType] ?? 'blue';
}

// Text colour family of a product tile by dietary mark.
export function dietTint(type) {
  return { veg: 'green', 'non-veg': 'orange', 'semi-veg': 'red' }[type] ?? null;
}

// Table and staff choices: the configured text split at every comma, pieces
// kept as typed (an empty text gives one empty choice).
export function splitChoices(text) {
  return (text == null ? '' : String(text)).split(',');
}

// Amounts as the shortest decimal text that reads back as the same number.
export function formatAmount(value) {
  if (value == null) return '0';
  return String(Number(value));
}

// " ₹<unit price after discount> / <tax rate>% " under a line's total.
export function lineRateText(line) {
  return ` ₹${formatAmount(line.price - line.discount)} / ${formatAmount(line.cgst + line.sgst)}% `;
}

// Runs tasks one after another in the order they were queued, whatever the
// outcome of the one before, so two stores of a bill reach the database in
// the order the user made them even though the backend serves calls side by
// side. Each call resolves or rejects as its task does.
export function createSerialQueue() {
  let tail = Promise.resolve();
  return (task) => {
    const run = tail.then(() => task());
    tail = run.catch(() => {});
    return run;
  };
}
