import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  composeNumber,
  deepCopy,
  invoiceTotal,
  itemTotal,
  normalizeOption,
  normalizeProduct,
  periodRange,
  removeFromList,
  roundMoney,
  timeAgo,
} from '../../src/shared/helpers.js';

// Neighbouring doubles, to probe both sides of an exact tie.
function nextAfter(x, direction) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  const bits = view.getBigUint64(0);
  view.setBigUint64(0, x > 0 === direction > 0 ? bits + 1n : bits - 1n);
  return view.getFloat64(0);
}

describe('roundMoney', () => {
  it.each([
    [0.125, 0.13],
    [-0.125, -0.13],
    [1.005, 1.0],
    [2.675, 2.67],
    [-2.675, -2.67],
    [0.375, 0.38],
    [0.625, 0.63],
    [1000000.875, 1000000.88],
    [-1000000.875, -1000000.88],
    [0.005, 0.01], // stored just above the half
    [1.015, 1.01], // stored just below the half
    [194, 194],
    [52.5, 52.5],
    [0.1 + 0.2, 0.3],
    [0, 0],
    [-0.001, 0],
  ])('%s -> %s', (value, expected) => {
    expect(roundMoney(value)).toBe(expected);
  });

  it('decides exact ties on the binary value, not on a nearby decimal', () => {
    for (const tie of [0.125, 3.375, 42.625, 1234.875]) {
      const up = Math.ceil(tie * 100) / 100;
      const down = Math.floor(tie * 100) / 100;
      expect(roundMoney(tie)).toBe(up);
      expect(roundMoney(nextAfter(tie, -1))).toBe(down);
      expect(roundMoney(nextAfter(tie, +1))).toBe(up);
      expect(roundMoney(-tie)).toBe(-up);
      expect(roundMoney(nextAfter(-tie, +1))).toBe(-down);
    }
  });

  it('keeps not-a-number as not-a-number', () => {
    expect(roundMoney(Number.NaN)).toBeNaN();
    expect(roundMoney(undefined)).toBeNaN();
  });
});

const line = (over = {}) => ({
  id: 1,
  name: 'Paneer Tikka',
  title: 'Full',
  description: '',
  hsn: '',
  price: 100,
  discount: 10,
  quantity: 2,
  cgst: 2.5,
  sgst: 2.5,
  service_charge: 5,
  ...over,
});

describe('itemTotal', () => {
  it.each([
    ['the worked example', line(), 194],
    ['no item', undefined, 0],
    ['null item', null, 0],
    ['quantity 0 keeps the service charge', line({ price: 50, discount: 0, quantity: 0 }), 5],
    ['tax of exactly 0.125 rounds up', line({ price: 5, discount: 0, quantity: 1, sgst: 0, service_charge: 0 }), 5.13],
    ['null fields count as 0', line({ discount: null, sgst: null, service_charge: null }), 205],
    ['service charge is added once, untaxed', line({ quantity: 3, cgst: 0, sgst: 0, service_charge: 7 }), 277],
    [
      'discount above price goes negative',
      line({ price: 10, discount: 20, quantity: 1, cgst: 0, sgst: 0, service_charge: 0 }),
      -10,
    ],
  ])('%s', (_, item, expected) => {
    expect(itemTotal(item)).toBe(expected);
  });

  it('does not change the item', () => {
    const item = line();
    const before = JSON.stringify(item);
    itemTotal(item);
    expect(JSON.stringify(item)).toBe(before);
  });
});

describe('invoiceTotal', () => {
  const item52 = line({ price: 50, discount: 0, quantity: 1, service_charge: 0 }); // 52.5
  const bill = (data) => ({ ID: 0, CustomerName: '', TotalCost: 0, Paid: false, Data: data });

  it.each([
    [
      'the worked example',
      bill({ items: [line(), item52], deliveryCharges: 30, packingCharges: 10, discountAmount: 20 }),
      266.5,
    ],
    ['no invoice', undefined, 0],
    ['no Data', { ID: 3 }, 0],
    ['no items, delivery 40', bill({ items: [], deliveryCharges: 40, packingCharges: 0, discountAmount: 0 }), 40],
    ['missing item list, packing only', bill({ packingCharges: 12.5 }), 12.5],
    [
      'discount above everything is a free bill, never a negative one',
      bill({ items: [item52], deliveryCharges: 0, packingCharges: 0, discountAmount: 100 }),
      0,
    ],
    [
      'discount equal to the bill',
      bill({ items: [item52], deliveryCharges: 10, packingCharges: 0, discountAmount: 62.5 }),
      0,
    ],
    [
      'null and NaN charges count as 0',
      bill({ items: [item52], deliveryCharges: null, packingCharges: Number.NaN, discountAmount: null }),
      52.5,
    ],
    [
      'charges that are texts count as 0 instead of joining texts',
      bill({ items: [item52], deliveryCharges: '30', packingCharges: 0, discountAmount: 0 }),
      52.5,
    ],
  ])('%s', (_, invoice, expected) => {
    expect(invoiceTotal(invoice)).toBe(expected);
  });

  it('adds the lines as already rounded', () => {
    // Each line is 5.125 unrounded; rounded per line they give 5.13 + 5.13.
    const tie = line({ price: 5, discount: 0, quantity: 1, cgst: 2.5, sgst: 0, service_charge: 0 });
    expect(invoiceTotal(bill({ items: [tie, { ...tie }] }))).toBe(10.26);
  });
});

describe('composeNumber', () => {
  it.each([
    ['INV-', 1, 5, 'INV-6'],
    ['', 1, 5, '6'],
    ['', 1, 0, '1'],
    ['', '007', 1, '8'],
    ['B/', 12.7, 0, 'B/12'],
    ['B/', '12abc', 1, 'B/13'],
    ['', '  42', 0, '42'],
    ['', '-3', 5, '2'],
    ['', '+9', 1, '10'],
    ['X', 'abc', 1, 'XNaN'],
    ['X', '', 1, 'XNaN'],
    ['X', null, 1, 'XNaN'],
    ['2024-', 1000, 41, '2024-1041'],
  ])('%j + %j + %j -> %j', (prefix, start, offset, expected) => {
    expect(composeNumber(prefix, start, offset)).toBe(expected);
  });
});

describe('normalizeOption', () => {
  it.each([
    ['nothing', undefined, { optional: false, title: 'Untitled', description: '', price: 0, discount: 0 }],
    ['only a price', { price: 120 }, { optional: false, title: 'Untitled', description: '', price: 120, discount: 0 }],
    [
      'given values kept as they are, extra keys kept',
      { title: '', price: null, optional: true, code: 'H1' },
      { optional: true, title: '', description: '', price: null, discount: 0, code: 'H1' },
    ],
  ])('%s', (_, option, expected) => {
    expect(normalizeOption(option)).toStrictEqual(expected);
  });

  it('returns a new object and leaves the option alone', () => {
    const option = { price: 10 };
    const result = normalizeOption(option);
    expect(result).not.toBe(option);
    expect(option).toStrictEqual({ price: 10 });
  });
});

describe('normalizeProduct', () => {
  const defaults = {
    ID: 0,
    Name: 'Untitled',
    Description: '...',
    CategoryID: 0,
    Data: { type: 'veg', hsn: '', cgst: 0, sgst: 0, igst: 0, service_charge: 0, items: [] },
  };

  it('gives the defaults for nothing and for a product without Data', () => {
    expect(normalizeProduct()).toStrictEqual(defaults);
    expect(normalizeProduct({ ID: 4, Name: 'Lassi' })).toStrictEqual({ ...defaults, ID: 4, Name: 'Lassi' });
  });

  it('replaces missing values (empty, 0, false, null, NaN) and keeps real ones', () => {
    const product = {
      ID: 9,
      CreatedAt: '2024-07-31T18:22:11.5+05:30',
      UpdatedAt: '2024-07-31T18:22:11.5+05:30',
      Name: '',
      Description: null,
      CategoryID: Number.NaN,
      Data: {
        type: false,
        hsn: '2106',
        cgst: 0,
        sgst: 2.5,
        igst: null,
        service_charge: 3,
        extra: 1,
        items: [{ price: 80 }],
      },
    };
    const result = normalizeProduct(product);
    expect(result).toStrictEqual({
      ID: 9,
      Name: 'Untitled',
      Description: '...',
      CategoryID: 0,
      Data: {
        type: 'veg',
        hsn: '2106',
        cgst: 0,
        sgst: 2.5,
        igst: 0,
        service_charge: 3,
        items: [{ optional: false, title: 'Untitled', description: '', price: 80, discount: 0 }],
      },
    });
    expect(Object.keys(result)).toEqual(['ID', 'Name', 'Description', 'CategoryID', 'Data']);
    expect(Object.keys(result.Data)).toEqual(['type', 'hsn', 'cgst', 'sgst', 'igst', 'service_charge', 'items']);
    // The input is untouched and shares no option with the result.
    expect(product.Data.items[0]).toStrictEqual({ price: 80 });
    expect(result.Data.items[0]).not.toBe(product.Data.items[0]);
    expect(product.Name).toBe('');
  });
});

describe('timeAgo', () => {
  afterEach(() => vi.useRealTimers());

  const created = '2024-07-31T18:22:11.5+05:30';
  const createdMs = Date.UTC(2024, 6, 31, 12, 52, 11, 500);
  const MIN = 60000;
  const DAY = 24 * 60 * MIN;

  it.each([
    [0, 'just now'],
    [59 * 1000, 'just now'],
    [-5 * MIN, 'just now'],
    [MIN, '1 min ago'],
    [59 * MIN + 59 * 1000, '59 min ago'],
    [60 * MIN, '1 hours ago'],
    [DAY - 1, '23 hours ago'],
    [DAY, '1 days ago'],
    [29 * DAY, '29 days ago'],
    [30 * DAY, '1 months ago'],
    [359 * DAY, '11 months ago'],
    [360 * DAY, '1 years ago'],
    [800 * DAY, '2 years ago'],
  ])('%i ms after creation shows %j', (elapsed, expected) => {
    vi.useFakeTimers({ now: createdMs + elapsed });
    expect(timeAgo(created)).toBe(expected);
  });

  it.each([
    ['2024-07-31T18:22:11.500000000+05:30'],
    ['2024-07-31T18:22:11.5+05:30'],
    ['2024-07-31T12:52:11.5Z'],
    ['2024-07-31T08:52:11.5-04:00'],
    [new Date(createdMs)],
    [createdMs],
  ])('reads %j as the same point in time', (stamp) => {
    vi.useFakeTimers({ now: createdMs + 90 * MIN });
    expect(timeAgo(stamp)).toBe('1 hours ago');
  });

  it('gives an empty text for an unreadable timestamp', () => {
    expect(timeAgo('yesterday-ish')).toBe('');
    expect(timeAgo(undefined)).toBe('');
  });
});

describe('periodRange', () => {
  afterEach(() => vi.useRealTimers());

  // Local wall-clock fields, so the checks hold in any zone.
  const local = (d) => [
    d.getFullYear(),
    d.getMonth(),
    d.getDate(),
    d.getHours(),
    d.getMinutes(),
    d.getSeconds(),
    d.getMilliseconds(),
  ];

  it.each([
    ['day', new Date(2024, 1, 10, 0, 5), [2024, 1, 10, 0, 0, 0, 0], [2024, 1, 10, 23, 59, 59, 999]],
    ['day', new Date(2024, 1, 10, 23, 55), [2024, 1, 10, 0, 0, 0, 0], [2024, 1, 10, 23, 59, 59, 999]],
    ['month', new Date(2024, 1, 10, 12), [2024, 1, 1, 0, 0, 0, 0], [2024, 1, 29, 23, 59, 59, 999]],
    ['month', new Date(2024, 11, 31, 23, 59), [2024, 11, 1, 0, 0, 0, 0], [2024, 11, 31, 23, 59, 59, 999]],
  ])('%s around %s', (unit, now, start, end) => {
    vi.useFakeTimers({ now });
    const { startOf, endOf } = periodRange(unit);
    expect(local(startOf)).toEqual(start);
    expect(local(endOf)).toEqual(end);
    expect(startOf.toISOString()).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('gives the UTC text of local midnight', () => {
    vi.useFakeTimers({ now: new Date(2024, 5, 1, 9, 0) });
    const offsetMin = new Date(2024, 5, 1).getTimezoneOffset();
    const midnightUtc = Date.UTC(2024, 5, 1) + offsetMin * 60000;
    expect(periodRange('day').startOf.toISOString()).toBe(new Date(midnightUtc).toISOString());
    if (offsetMin === -330) {
      expect(periodRange('month').startOf.toISOString()).toBe('2024-05-31T18:30:00.000Z');
    }
  });

  it('rejects other units with a clear error', () => {
    expect(() => periodRange('year')).toThrow(/"day" or "month"/);
  });
});

describe('deepCopy', () => {
  it('shares nothing and follows JSON rules', () => {
    const when = new Date(Date.UTC(2024, 4, 31, 18, 30));
    const value = { a: { b: [1, { c: 2 }] }, gone: undefined, list: [undefined, Number.NaN, Infinity], when };
    const copy = deepCopy(value);
    expect(copy).toStrictEqual({ a: { b: [1, { c: 2 }] }, list: [null, null, null], when: '2024-05-31T18:30:00.000Z' });
    copy.a.b[1].c = 99;
    expect(value.a.b[1].c).toBe(2);
    expect(deepCopy(undefined)).toBeUndefined();
  });
});

describe('removeFromList', () => {
  it('removes every identical element and leaves the list alone', () => {
    const shared = { title: 'Half' };
    const list = [1, 'x', shared, 1, { title: 'Half' }, true];
    const result = removeFromList(list, 1);
    expect(result).toStrictEqual(['x', shared, { title: 'Half' }, true]);
    expect(list).toHaveLength(6);
    // Same object only, not an equal-looking one.
    const withoutShared = removeFromList(list, shared);
    expect(withoutShared).toHaveLength(5);
    expect(withoutShared).toContainEqual({ title: 'Half' });
  });

  it('gives an equal new list when the value is absent', () => {
    const list = [1, 2, 3];
    const result = removeFromList(list, 4);
    expect(result).toStrictEqual(list);
    expect(result).not.toBe(list);
  });
});
