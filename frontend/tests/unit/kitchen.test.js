import { describe, expect, it, vi } from 'vitest';
import {
  cancellationCsvRows,
  cancellationRows,
  cancelledAmount,
  collectCancellations,
  kitchenHistory,
  roundLinesText,
} from '../../src/report/kitchen.js';

// A bill's document as the bill service stores it.
function bill(ID, data) {
  return { ID, CreatedAt: '2026-12-18T13:00:00Z', TotalCost: 800, Data: { orderType: 'dine-in', ...data } };
}
const dal = { id: 12, title: 'Full', name: 'Dal Makhani' };
const lassi = { id: 3, title: '', name: 'Lassi' };
const KITCHEN = {
  rounds: [
    { kot: 8, at: '2026-12-18T13:20:00Z', lines: [{ ...lassi, quantity: 1 }] },
    {
      kot: 7,
      at: '2026-12-18T13:05:00Z',
      lines: [
        { ...dal, quantity: 2 },
        { ...lassi, quantity: 2 },
      ],
    },
  ],
  cancellations: [
    { kot: 7, at: '2026-12-18T13:30:00Z', ...dal, quantity: 1, reason: 'Customer changed mind', amount: 210 },
  ],
};

describe('kitchen history of a bill', () => {
  it('lists every round and cancellation, oldest first', () => {
    const h = kitchenHistory(bill(1, { kitchen: KITCHEN }).Data);
    expect(h.rounds.map((r) => [r.kot, roundLinesText(r.lines)])).toStrictEqual([
      ['7', '2 × Dal Makhani (Full), 2 × Lassi'],
      ['8', '1 × Lassi'],
    ]);
    expect(h.cancellations).toStrictEqual([
      {
        kot: '7',
        at: '2026-12-18T13:30:00Z',
        item: 'Dal Makhani (Full)',
        quantity: 1,
        reason: 'Customer changed mind',
        amount: 210,
      },
    ]);
  });

  it.each([[undefined], [{}], [{ kitchen: null }], [{ kitchen: { rounds: 'x', cancellations: [null, 3] } }]])(
    'an older or odd document %j has no history and does not fail',
    (data) => {
      expect(kitchenHistory(data)).toStrictEqual({ rounds: [], cancellations: [] });
    },
  );
});

describe("the period's cancellations", () => {
  const bills = [
    bill(1, { tableNo: 'T5', invoice_number: 'A-17', kitchen: KITCHEN }),
    bill(2, {
      tableNo: 'R2',
      kitchen: {
        rounds: [],
        cancellations: [
          { kot: 9, at: '2026-12-18T13:10:00Z', ...lassi, quantity: 2, reason: 'Spilt', amount: 160 },
          { kot: 9, at: '2026-12-18T14:00:00Z', ...dal, quantity: 1, reason: 'Cold', amount: 250 },
        ],
      },
    }),
    bill(3, { orderType: 'delivery', state: 'cancelled', cancelReason: 'Rider never came', invoice_number: 'A-18' }),
    bill(4, { tableNo: 'T1' }), // nothing taken back
    // Merged into bill 1, whose history now holds its cancellation too: counted once.
    bill(5, { tableNo: 'T6', state: 'merged', mergedInto: 1, kitchen: KITCHEN }),
  ];

  it('one row per cancellation across bills in time order, bills cancelled whole too', () => {
    const rows = cancellationRows(bills);
    expect(rows.map((r) => [r.at, r.table, r.bill, r.item, r.quantity, r.reason, r.amount])).toStrictEqual([
      ['2026-12-18T13:00:00Z', 'delivery', 'A-18', 'Whole bill', '', 'Rider never came', 800],
      ['2026-12-18T13:10:00Z', 'R2', '#2', 'Lassi', 2, 'Spilt', 160],
      ['2026-12-18T13:30:00Z', 'T5', 'A-17', 'Dal Makhani (Full)', 1, 'Customer changed mind', 210],
      ['2026-12-18T14:00:00Z', 'R2', '#2', 'Dal Makhani (Full)', 1, 'Cold', 250],
    ]);
    expect(rows[1].amountText).toBe('₹160.00');
    expect(cancelledAmount(rows)).toBe(1420);
    expect(cancellationCsvRows(rows)[2].slice(1)).toStrictEqual([
      'T5',
      'A-17',
      'Dal Makhani (Full)',
      '1',
      'Customer changed mind',
      '210.00',
    ]);
  });

  it('reads the range a page at a time until every bill is read', async () => {
    const listPage = vi.fn(async (paid, from, to, offset, limit) => ({
      total: bills.length,
      rows: bills.slice(offset, offset + limit),
    }));
    const found = await collectCancellations(listPage, 'F', 'T', 2);
    expect(listPage.mock.calls).toStrictEqual([
      ['all', 'F', 'T', 0, 2],
      ['all', 'F', 'T', 2, 2],
      ['all', 'F', 'T', 4, 2],
    ]);
    expect(found.bills).toBe(5);
    expect(found.rows).toHaveLength(4);
    // A listing that shrinks while being read still ends.
    const shrinking = vi.fn(async (paid, from, to, offset) =>
      offset === 0 ? { total: 9, rows: bills } : { total: 9, rows: [] },
    );
    expect((await collectCancellations(shrinking, 'F', 'T', 5)).bills).toBe(5);
    expect(shrinking).toHaveBeenCalledTimes(2);
  });
});
