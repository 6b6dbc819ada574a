import { afterEach, describe, expect, it, vi } from 'vitest';
import { roundMoney } from '../../src/shared/helpers.js';
import {
  EXPORT_HEADERS,
  clampFirst,
  csvCell,
  defaultRange,
  exportRow,
  exportRows,
  formatRupees,
  fullDateText,
  itemsText,
  localDate,
  pageReport,
  rangeBounds,
} from '../../src/report/report.js';

const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;

describe('formatRupees', () => {
  it.each([
    [1234.5, '₹1,234.50'],
    [0, '₹0.00'],
    [5, '₹5.00'],
    [999, '₹999.00'],
    [1000, '₹1,000.00'],
    [-1234.5, '-₹1,234.50'],
    [1234567.891, '₹1,234,567.89'],
    // exact ties go away from zero
    [0.125, '₹0.13'],
    [-0.125, '-₹0.13'],
    [1000000.875, '₹1,000,000.88'],
    [-1000000.875, '-₹1,000,000.88'],
    // stored just below the half: down (a shortest-text formatter says 1.01 and 2.68)
    [1.005, '₹1.00'],
    [2.675, '₹2.67'],
    [-2.675, '-₹2.67'],
    // stored just above the half: up
    [0.005, '₹0.01'],
    // rounds to zero: no minus sign
    [-0.001, '₹0.00'],
    [-0, '₹0.00'],
    [1e21, '₹1,000,000,000,000,000,000,000.00'],
    [123456789012.34, '₹123,456,789,012.34'],
    // a null amount counts as 0; an absent one shows nothing
    [null, '₹0.00'],
    [undefined, ''],
  ])('%s -> %s', (value, text) => {
    expect(formatRupees(value)).toBe(text);
  });

  it('rounds exactly as the bill totals do, ties included', () => {
    // Every half-cent from -500 to 500 rupees and its neighbours: the digits
    // shown must be the total the bill arithmetic stores.
    const mismatches = [];
    for (let halfCents = -100000; halfCents <= 100000; halfCents += 7) {
      for (const x of [halfCents / 200, halfCents / 200 + 1e-9, halfCents / 200 - 1e-9]) {
        const shown = formatRupees(x);
        const value = Number(shown.replace(/[₹,]/g, ''));
        if (!/^-?₹\d{1,3}(,\d{3})*\.\d{2}$/.test(shown) || value !== roundMoney(x)) mismatches.push([x, shown]);
      }
    }
    expect(mismatches).toEqual([]);
  });
});

describe('paging', () => {
  it.each([
    [0, 10, 0, 'Showing 0 to 0 of 0 invoices'],
    [0, 10, 23, 'Showing 1 to 10 of 23 invoices'],
    [20, 10, 23, 'Showing 21 to 23 of 23 invoices'],
    [10, 5, 12, 'Showing 11 to 12 of 12 invoices'],
    [0, 50, 1, 'Showing 1 to 1 of 1 invoices'],
  ])('report at first %i, %i rows, %i invoices', (first, rows, total, text) => {
    expect(pageReport(first, rows, total)).toBe(text);
  });

  it.each([
    // the page still has rows: it stays
    [20, 10, 21, 20],
    [10, 10, 11, 10],
    // the page emptied: the last page
    [20, 10, 20, 10],
    [20, 10, 3, 0],
    [40, 20, 15, 0],
    [45, 5, 42, 40],
    // an empty list keeps the page
    [20, 10, 0, 20],
  ])('first %i with %i rows over %i invoices -> %i', (first, rows, total, expected) => {
    expect(clampFirst(first, rows, total)).toBe(expected);
  });
});

describe('range', () => {
  afterEach(() => vi.useRealTimers());

  // Bounds of July 2024 in the zones the suites run in.
  const julyBounds = {
    'Asia/Kolkata': { from: '2024-06-30T18:30:00.000Z', to: '2024-07-31T18:29:59.999Z' },
    'America/New_York': { from: '2024-07-01T04:00:00.000Z', to: '2024-08-01T03:59:59.999Z' },
    UTC: { from: '2024-07-01T00:00:00.000Z', to: '2024-07-31T23:59:59.999Z' },
  };

  it.each(['2024-07-01T00:00:00.000', '2024-07-15T12:00:00.000', '2024-07-31T23:59:59.999'])(
    'the default is the current local month, also at %s local time',
    (localNow) => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date(localNow)); // no zone designator: local time
      const range = defaultRange();
      expect(range).toHaveLength(2);
      const expected = julyBounds[zone];
      if (expected) expect(rangeBounds(range)).toEqual(expected);
      expect([range[0].getDate(), range[0].getHours(), range[0].getMinutes()]).toEqual([1, 0, 0]);
      expect([range[1].getMonth(), range[1].getDate(), range[1].getHours(), range[1].getMilliseconds()]).toEqual([
        6, 31, 23, 999,
      ]);
    },
  );

  it('has no bounds until both days are picked', () => {
    const day = new Date(2024, 6, 5);
    expect(rangeBounds([day, null])).toBeNull();
    expect(rangeBounds([day])).toBeNull();
    expect(rangeBounds(null)).toBeNull();
    expect(rangeBounds([day, new Date(Number.NaN)])).toBeNull();
    expect(rangeBounds([day, new Date(2024, 6, 10)])).toEqual({
      from: day.toISOString(),
      to: new Date(2024, 6, 10).toISOString(),
    });
  });

  it('writes a bound in the full date-time text form, an empty end as nothing', () => {
    expect(fullDateText(new Date(2024, 6, 1))).toMatch(/^Mon Jul 01 2024 00:00:00 GMT[+-]\d{4} \(.+\)$/);
    if (zone === 'Asia/Kolkata') {
      expect(fullDateText(new Date(2024, 6, 31, 23, 59, 59, 999))).toBe(
        'Wed Jul 31 2024 23:59:59 GMT+0530 (India Standard Time)',
      );
    }
    expect(fullDateText(null)).toBe('');
    expect(fullDateText(undefined)).toBe('');
  });
});

describe('record times', () => {
  it('dates an invoice by the local calendar day of its instant', () => {
    // 00:00:30 on 1 July in India is still 30 June in New York (and in UTC).
    const text = '2024-07-01T00:00:30.5+05:30';
    const expected = { 'Asia/Kolkata': new Date(2024, 6, 1), 'America/New_York': new Date(2024, 5, 30) }[zone];
    // Other zones: the local calendar day of that instant.
    const instant = new Date(Date.UTC(2024, 5, 30, 18, 30, 30, 500));
    const day = expected ?? new Date(instant.getFullYear(), instant.getMonth(), instant.getDate());
    expect(localDate(text)).toBe(day.toLocaleDateString());
    expect(localDate('not a time')).toBe('');
  });
});

describe('export rows', () => {
  const createdAt = '2024-07-15T12:00:00+05:30'; // the same calendar day in every zone we run in
  const shownDate = new Date(2024, 6, 15).toLocaleDateString();

  const paneerAndLassi = {
    ID: 7,
    CreatedAt: createdAt,
    UpdatedAt: createdAt,
    DeletedAt: null,
    CustomerName: 'Asha',
    CustomerAddress: 'MG Road',
    TotalCost: 1234.5,
    Paid: true,
    Data: {
      customerNumber: '+91 9876543210',
      orderType: 'delivery',
      paymentType: 'UPI',
      assignTo: 'Ravi',
      items: [
        { name: 'Paneer Tikka', title: 'Full', quantity: 2, price: 250 },
        { name: 'Lassi', title: 'Glass', quantity: 1, price: 60 },
      ],
    },
  };

  it('has the eleven headers in order', () => {
    expect(EXPORT_HEADERS).toEqual([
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
  });

  it('writes an invoice as eleven texts in header order', () => {
    expect(exportRow(paneerAndLassi)).toEqual([
      '7',
      shownDate,
      '+91 9876543210',
      'Asha',
      'MG Road',
      '1234.5',
      'Paid',
      'delivery',
      'UPI',
      'Ravi',
      'Paneer Tikka (2); Lassi (1)',
    ]);
  });

  it('sends what the invoice lacks as empty texts', () => {
    const bare = { ID: 3, CreatedAt: createdAt, CustomerName: '', TotalCost: 0, Paid: false, Data: {} };
    expect(exportRow(bare)).toEqual(['3', shownDate, '', '', '', '0', 'Unpaid', '', '', '', '']);

    const nulls = {
      ID: 4,
      CreatedAt: createdAt,
      CustomerName: null,
      CustomerAddress: null,
      TotalCost: 12,
      Paid: null,
      Data: { customerNumber: null, orderType: null, paymentType: null, assignTo: null, items: null },
    };
    expect(exportRow(nulls)).toEqual(['4', shownDate, '', '', '', '12', 'Unpaid', '', '', '', '']);
    expect(exportRow({ ID: 5, Data: null })).toEqual(['5', '', '', '', '', '', 'Unpaid', '', '', '', '']);
  });

  it('writes items as name (quantity), a missing quantity as 0', () => {
    expect(itemsText([{ name: 'Tea', quantity: 3 }])).toBe('Tea (3)');
    expect(itemsText([{ name: 'Tea', quantity: null }, { quantity: 2 }, null])).toBe('Tea (0);  (2);  (0)');
    expect(itemsText([])).toBe('');
    expect(itemsText(undefined)).toBe('');
  });

  it('quotes only the cells that would break the line apart', () => {
    expect(csvCell('12 Main Road, Pune')).toBe('"12 Main Road, Pune"');
    expect(csvCell('the "corner" table')).toBe('"the ""corner"" table"');
    expect(csvCell('two\nlines')).toBe('"two\nlines"');
    expect(csvCell('+91 98765')).toBe('+91 98765');
    expect(csvCell('Paneer Tikka (2); Lassi (1)')).toBe('Paneer Tikka (2); Lassi (1)');

    const row = exportRow({
      ...paneerAndLassi,
      CustomerAddress: '12 Main Road, Pune',
      Data: { ...paneerAndLassi.Data, items: [{ name: 'Tea, Masala', quantity: 2 }] },
    });
    expect(row[4]).toBe('"12 Main Road, Pune"');
    expect(row[10]).toBe('"Tea, Masala (2)"');
    expect(row).toHaveLength(11);
  });

  it('exports the whole list in its order', () => {
    const list = Array.from({ length: 23 }, (_, i) => ({ ...paneerAndLassi, ID: 30 - i }));
    const rows = exportRows(list);
    expect(rows.map((r) => r[0])).toEqual(list.map((inv) => String(inv.ID)));
    expect(rows.every((r) => r.length === 11)).toBe(true);
    expect(exportRows(null)).toEqual([]);
  });
});
