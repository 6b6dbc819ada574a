// Pure helpers shared by every screen: bill arithmetic, record normalisers,
// invoice numbering, relative ages and period bounds. Nothing here touches
// the backend or changes its arguments.
import dayjs from 'dayjs';
import { parseRecordTime } from './time.js';

// ---------------------------------------------------------------------------
// Rounding money to two decimals.
//
// The rule works on the exact binary value of the double: round to the nearest
// multiple of 0.01, exact ties away from zero. 0.125 is exactly representable
// and goes to 0.13; 1.005 and 2.675 are stored just below the half and go down.
// We do the arithmetic on the exact value with BigInt instead of relying on a
// formatter, since formatters differ on exact ties between engines and modes.

const scratch = new DataView(new ArrayBuffer(8));

// |x| as mantissa * 2^exponent with an integer mantissa (x finite, non-zero).
function exactParts(x) {
  scratch.setFloat64(0, x);
  const hi = scratch.getUint32(0);
  const lo = scratch.getUint32(4);
  const biased = (hi >>> 20) & 0x7ff;
  let mantissa = (BigInt(hi & 0xfffff) << 32n) | BigInt(lo);
  let exponent;
  if (biased === 0) {
    exponent = -1074; // subnormal
  } else {
    mantissa |= 1n << 52n;
    exponent = biased - 1075;
  }
  return { mantissa, exponent };
}

export function roundMoney(value) {
  const x = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(x)) return x; // NaN stays NaN, infinities stay
  if (x === 0) return 0;
  const { mantissa, exponent } = exactParts(x);
  // hundredths = round(|x| * 100), computed exactly.
  let hundredths;
  if (exponent >= 0) {
    hundredths = (mantissa * 100n) << BigInt(exponent);
  } else {
    const numerator = mantissa * 100n;
    const denominator = 1n << BigInt(-exponent);
    hundredths = numerator / denominator;
    const rest = numerator % denominator;
    if (rest * 2n >= denominator) hundredths += 1n; // tie goes away from zero
  }
  if (hundredths === 0n) return 0;
  const units = hundredths / 100n;
  const cents = (hundredths % 100n).toString().padStart(2, '0');
  // Reading the fixed-point text back gives the nearest double to it.
  return Number(`${x < 0 ? '-' : ''}${units}.${cents}`);
}

// ---------------------------------------------------------------------------
// Bill arithmetic.

// A null (or absent) numeric field of an order line counts as 0.
function lineNumber(v) {
  return v == null ? 0 : Number(v);
}

// Amount of one order line: (price - discount) * quantity, plus CGST and SGST
// on that base, plus the line's service charge (once, untaxed).
export function itemTotal(item) {
  if (item == null) return 0;
  const price = lineNumber(item.price);
  const discount = lineNumber(item.discount);
  const quantity = lineNumber(item.quantity);
  const cgst = lineNumber(item.cgst);
  const sgst = lineNumber(item.sgst);
  const serviceCharge = lineNumber(item.service_charge);
  const base = (price - discount) * quantity;
  const tax = (base / 100) * cgst + (base / 100) * sgst;
  return roundMoney(base + tax + serviceCharge);
}

// A bill-level charge counts as 0 when missing, null or not a number.
function charge(v) {
  return typeof v === 'number' && !Number.isNaN(v) ? v : 0;
}

// Total of a bill: rounded line amounts, plus delivery and packing, less the
// discount amount. Not clamped: a large discount gives a negative total.
export function invoiceTotal(invoice) {
  const data = invoice?.Data;
  if (data == null || typeof data !== 'object') return 0;
  let sum = 0;
  if (Array.isArray(data.items)) {
    for (const item of data.items) sum += itemTotal(item);
  }
  sum += charge(data.deliveryCharges);
  sum += charge(data.packingCharges);
  sum -= charge(data.discountAmount);
  // A discount larger than the bill makes it free, not a payment to the customer.
  return Math.max(0, roundMoney(sum));
}

// ---------------------------------------------------------------------------
// Invoice numbers.

// prefix + (integer read from start + offset). The start is read like
// parseInt: "12.7" and "12abc" read as 12, "007" as 7; no leading digit gives NaN.
export function composeNumber(prefix, start, offset) {
  const base = Number.parseInt(String(start), 10);
  return `${prefix ?? ''}${base + Number(offset)}`;
}

// ---------------------------------------------------------------------------
// Record normalisers.

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A product option with every default filled in; given keys win as they are.
export function normalizeOption(option) {
  const result = { optional: false, title: 'Untitled', description: '', price: 0, discount: 0 };
  if (isPlainObject(option)) Object.assign(result, option);
  return result;
}

// Missing means absent, empty text, 0, false, null or NaN: all falsy.
const orDefault = (value, fallback) => (value ? value : fallback);

// A product with exactly the keys the screens use; anything else is dropped.
export function normalizeProduct(product) {
  const p = isPlainObject(product) ? product : {};
  const data = isPlainObject(p.Data) ? p.Data : {};
  return {
    ID: orDefault(p.ID, 0),
    Name: orDefault(p.Name, 'Untitled'),
    Description: orDefault(p.Description, '...'),
    CategoryID: orDefault(p.CategoryID, 0),
    Data: {
      type: orDefault(data.type, 'veg'),
      hsn: orDefault(data.hsn, ''),
      cgst: orDefault(data.cgst, 0),
      sgst: orDefault(data.sgst, 0),
      igst: orDefault(data.igst, 0),
      service_charge: orDefault(data.service_charge, 0),
      items: Array.isArray(data.items) ? data.items.map((o) => normalizeOption(o)) : [],
    },
  };
}

// ---------------------------------------------------------------------------
// Times.

function toMillis(timestamp) {
  if (timestamp instanceof Date) return timestamp.getTime();
  if (typeof timestamp === 'number') return timestamp;
  if (typeof timestamp === 'string') return parseRecordTime(timestamp)?.getTime() ?? new Date(timestamp).getTime();
  return Number.NaN;
}

// Age of a timestamp as a short text. Months are 30 days, years 12 such
// months; no singular forms. An unreadable timestamp gives an empty text.
export function timeAgo(timestamp) {
  const then = toMillis(timestamp);
  if (!Number.isFinite(then)) return '';
  const minutes = Math.floor((Date.now() - then) / 60000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} hours ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days} days ago`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months} months ago`;
  return `${Math.floor(months / 12)} years ago`;
}

// First and last millisecond of the current local day or month, as Date
// values (what the range calendar holds; toISOString() gives the UTC text
// the backend expects).
export function periodRange(unit) {
  if (unit !== 'day' && unit !== 'month') {
    throw new Error(`periodRange: unit must be "day" or "month", not ${JSON.stringify(unit)}`);
  }
  const now = dayjs();
  return { startOf: now.startOf(unit).toDate(), endOf: now.endOf(unit).toDate() };
}

// ---------------------------------------------------------------------------
// Copies and lists.

// An independent plain copy through JSON text (undefined keys dropped,
// non-finite numbers become null, dates become ISO text).
export function deepCopy(value) {
  const text = JSON.stringify(value);
  return text === undefined ? undefined : JSON.parse(text);
}

// A new list without any element identical to value.
export function removeFromList(list, value) {
  if (!Array.isArray(list)) return [];
  return list.filter((element) => element !== value);
}
