import { describe, expect, it } from 'vitest';
import {
  addArea,
  addTables,
  moveArea,
  moveTable,
  normalizeSetup,
  parseTableNames,
  removeArea,
  removeTable,
  renameArea,
  renameTable,
  tableNames,
} from '../../src/settings/tableSetup.js';
import {
  buildTables,
  cardBills,
  freeTables,
  jumpTarget,
  mergeCandidates,
  minutesOpen,
  moveTile,
  tableChoices,
  tileText,
  typeAhead,
} from '../../src/billing/tables.js';

const SETUP = {
  areas: [
    { name: 'Ground floor', tables: ['T1', 'T2', 'T3', 'T4', 'T5'] },
    { name: 'Terrace', tables: ['R1', 'R2'] },
  ],
};

// A row as ListOpenBills answers it.
const open = (ID, tableNo, more = {}) => ({
  ID,
  Version: 1,
  CreatedAt: '2026-12-18T12:00:00Z',
  TotalCost: more.total ?? 420,
  CustomerName: '',
  Data: {
    tableNo,
    orderType: more.orderType ?? 'dine-in',
    state: more.state ?? 'open',
    openedAt: more.openedAt ?? '2026-12-18T12:00:00Z',
    kot: 7,
    invoice_number: more.number ?? '',
    kotCount: more.kots ?? 2,
  },
});

describe('table setup', () => {
  it.each([
    ['T1-T12', Array.from({ length: 12 }, (_, i) => `T${i + 1}`)],
    ['R1–R3', ['R1', 'R2', 'R3']],
    ['1-3', ['1', '2', '3']],
    ['T08-T11', ['T08', 'T09', 'T10', 'T11']],
    ['Bar 1, Bar 2 ,,', ['Bar 1', 'Bar 2']],
    ['T1-T2, Patio', ['T1', 'T2', 'Patio']],
    ['A1-B3', ['A1-B3']], // not one prefix: a name as typed
    ['छत 1-छत 2', ['छत 1', 'छत 2']],
  ])('%j names %j', (entry, names) => {
    expect(parseTableNames(entry)).toStrictEqual({ names });
  });

  it.each([[''], [' , '], ['T12-T1'], ['T1-T500']])('%j is refused with a text', (entry) => {
    expect(parseTableNames(entry).error).toMatch(/\w/);
  });

  it('adds areas and ranges, never a name twice in any area, and leaves the input untouched', () => {
    let setup = addArea({ areas: [] }, ' Ground floor ').setup;
    setup = addTables(setup, 0, 'T1-T12').setup;
    setup = addArea(setup, 'Terrace').setup;
    setup = addTables(setup, 1, 'R1-R6').setup;
    expect(setup.areas.map((a) => [a.name, a.tables.length])).toStrictEqual([
      ['Ground floor', 12],
      ['Terrace', 6],
    ]);
    const before = JSON.stringify(setup);
    expect(addTables(setup, 1, 'R6-R8').error).toBe('There is already a table "R6" in Terrace.');
    expect(addTables(setup, 1, 'T3').error).toBe('There is already a table "T3" in Ground floor.');
    expect(addArea(setup, 'Terrace').error).toBe('There is already an area "Terrace".');
    expect(addArea(setup, '  ').error).toMatch(/name/);
    expect(addTables(setup, 5, 'X1').error).toMatch(/no longer/);
    expect(JSON.stringify(setup)).toBe(before);
  });

  it('renames and reorders tables and areas', () => {
    let setup = renameTable(SETUP, 'T2', 'T2A').setup;
    expect(setup.areas[0].tables).toStrictEqual(['T1', 'T2A', 'T3', 'T4', 'T5']);
    expect(renameTable(SETUP, 'T2', 'R1').error).toBe('There is already a table "R1" in Terrace.');
    expect(renameTable(SETUP, 'T2', ' ').error).toMatch(/name/);
    setup = moveTable(setup, 'T1', 1).setup;
    setup = moveTable(setup, 'T1', 1).setup;
    expect(setup.areas[0].tables).toStrictEqual(['T2A', 'T3', 'T1', 'T4', 'T5']);
    // At an edge a move changes nothing.
    expect(moveTable(setup, 'T2A', -1).setup.areas[0].tables[0]).toBe('T2A');
    setup = moveArea(setup, 1, -1).setup;
    expect(setup.areas.map((a) => a.name)).toStrictEqual(['Terrace', 'Ground floor']);
    expect(renameArea(setup, 0, 'Ground floor').error).toMatch(/already/);
    expect(renameArea(setup, 0, 'Roof').setup.areas[0].name).toBe('Roof');
  });

  it('refuses to remove or rename a table with an open bill, naming the bill', () => {
    const bills = [open(31, 'T3', { number: 'A-17', total: 420 })];
    expect(removeTable(SETUP, 'T3', bills)).toStrictEqual({
      error: 'Table T3 has bill A-17 (KOT 7, ₹420.00) open. Settle it or move it to another table first.',
    });
    expect(renameTable(SETUP, 'T3', 'T33', bills).error).toMatch(/^Table T3 cannot be renamed while bill A-17/);
    expect(removeArea(SETUP, 0, bills).error).toMatch(/^Table T3 in Ground floor has bill A-17/);
    // A bill on another table is no obstacle.
    expect(removeTable(SETUP, 'T4', bills).setup.areas[0].tables).toStrictEqual(['T1', 'T2', 'T3', 'T5']);
    expect(removeArea(SETUP, 1, bills).setup.areas.map((a) => a.name)).toStrictEqual(['Ground floor']);
    // Without an invoice number yet the bill is named by its KOT.
    expect(removeTable(SETUP, 'T3', [open(31, 'T3')]).error).toMatch(/^Table T3 has a bill \(KOT 7, ₹420\.00\) open/);
  });

  it('reads any stored shape without failing, names unique across areas', () => {
    expect(normalizeSetup(undefined)).toStrictEqual({ areas: [] });
    expect(normalizeSetup({ areas: 'x' })).toStrictEqual({ areas: [] });
    expect(
      normalizeSetup({ areas: [null, { tables: [' T1 ', 'T1', 7, '', null] }, { name: 'B', tables: ['T1', 'T2'] }] }),
    ).toStrictEqual({
      areas: [
        { name: 'Area 1', tables: ['T1', '7'] },
        { name: 'B', tables: ['T2'] },
      ],
    });
    expect(tableNames(SETUP)).toStrictEqual(['T1', 'T2', 'T3', 'T4', 'T5', 'R1', 'R2']);
  });
});

describe('tables view', () => {
  const bills = [
    open(10, 'T2'),
    open(11, 'R1', { state: 'printed', total: 1234.5 }),
    open(12, 'Old 9'), // a table no longer set up
    open(13, '', { orderType: 'delivery' }),
    open(14, 'T2'), // a second bill on one table
    open(15, ''), // dine-in without a table
  ];

  it('groups tiles by area, free or with their bill, and hides no open table bill', () => {
    const groups = buildTables(SETUP, bills);
    expect(groups.map((g) => g.area)).toStrictEqual(['Ground floor', 'Terrace', 'Other']);
    expect(groups[0].tiles.map((t) => `${t.name}:${t.state}`)).toStrictEqual([
      'T1:free',
      'T2:open',
      'T3:free',
      'T4:free',
      'T5:free',
    ]);
    expect(groups[0].tiles[1].bill.ID).toBe(10);
    expect(groups[1].tiles.map((t) => `${t.name}:${t.state}`)).toStrictEqual(['R1:printed', 'R2:free']);
    expect(groups[2].tiles.map((t) => [t.name, t.bill.ID])).toStrictEqual([
      ['Old 9', 12],
      ['T2', 14],
      ['No table', 15],
    ]);
    // Every key is unique, so each tile can be focused.
    const keys = groups.flatMap((g) => g.tiles.map((t) => t.key));
    expect(new Set(keys).size).toBe(keys.length);
    expect(cardBills(bills).map((b) => b.ID)).toStrictEqual([13]);
    expect(buildTables(SETUP, []).map((g) => g.area)).toStrictEqual(['Ground floor', 'Terrace']);
  });

  it('says each state in words, the minutes open and the KOTs sent', () => {
    const now = Date.parse('2026-12-18T12:35:40Z');
    const [ground, terrace, other] = buildTables(SETUP, bills);
    expect(tileText(ground.tiles[0], now)).toStrictEqual({
      state: 'Free',
      lines: [],
      unseen: { area: 'Ground floor', after: '' },
    });
    expect(tileText(ground.tiles[1], now)).toStrictEqual({
      state: 'Occupied',
      lines: ['₹420.00', '35 min · 2 KOTs'],
      unseen: { area: 'Ground floor', after: '' },
    });
    expect(tileText(terrace.tiles[0], now)).toStrictEqual({
      state: 'Bill printed',
      lines: ['₹1234.50', '35 min'],
      unseen: { area: 'Terrace', after: 'awaiting payment' },
    });
    expect(tileText(other.tiles[0], now).unseen.area).toBe('Other');
    expect(tileText(other.tiles[2], now).unseen.area).toBe(''); // "No table" says it all
    const late = tileText(
      { ...ground.tiles[1], bill: open(1, 'T2', { kots: 1, openedAt: '2026-12-18T10:00:00Z' }) },
      now,
    );
    expect(late.lines).toStrictEqual(['₹420.00', '2 h 35 min · 1 KOT']);
    const undated = tileText({ ...ground.tiles[1], bill: open(1, 'T2', { kots: 0, openedAt: 'soon' }) }, now);
    expect(undated.lines).toStrictEqual(['₹420.00', '0 KOTs']);
  });

  it.each([
    ['2026-12-18T12:00:00Z', '2026-12-18T12:00:59Z', 0],
    ['2026-12-18T12:00:00Z', '2026-12-18T12:01:00Z', 1],
    ['2026-12-18T17:30:00+05:30', '2026-12-18T12:45:00Z', 45],
    ['2026-12-18T12:10:00Z', '2026-12-18T12:00:00Z', 0], // another machine's clock ahead
    ['', '2026-12-18T12:00:00Z', null],
    [undefined, '2026-12-18T12:00:00Z', null],
  ])('opened %j, now %s: %j minutes', (openedAt, now, minutes) => {
    expect(minutesOpen(openedAt, Date.parse(now))).toBe(minutes);
  });

  // Ground floor T1..T5 and Terrace R1, R2 with three tiles a row:
  //   T1 T2 T3
  //   T4 T5
  //   R1 R2
  it.each([
    ['table-T1', 'right', 'table-T2'],
    ['table-T3', 'right', 'table-T4'],
    ['table-T4', 'left', 'table-T3'],
    ['table-T1', 'left', 'table-T1'],
    ['table-T3', 'down', 'table-T5'],
    ['table-T2', 'down', 'table-T5'],
    ['table-T5', 'down', 'table-R2'],
    ['table-R1', 'up', 'table-T4'],
    ['table-T2', 'up', 'table-T2'],
    ['table-R2', 'down', 'table-R2'],
    ['table-R2', 'right', 'table-R2'],
    ['table-T4', 'first', 'table-T1'],
    ['table-T4', 'last', 'table-R2'],
    [null, 'down', 'table-T1'],
  ])('from %s, %s goes to %s', (from, direction, to) => {
    expect(moveTile(buildTables(SETUP, []), from, direction, 3)).toBe(to);
  });

  it('type-to-jump: letters typed close together name one table', () => {
    const groups = buildTables({ areas: [{ name: 'A', tables: ['T1', 'T2', 'T12', 'Bar'] }] }, []);
    let typed = typeAhead(null, 't', 1000);
    expect(jumpTarget(groups, typed.text)).toBe('table-T1');
    typed = typeAhead(typed, '1', 1500);
    expect(jumpTarget(groups, typed.text)).toBe('table-T1');
    typed = typeAhead(typed, '2', 2000);
    expect(typed.text).toBe('t12');
    expect(jumpTarget(groups, typed.text)).toBe('table-T12');
    // A pause starts a new name.
    typed = typeAhead(typed, 'b', 3100);
    expect(typed.text).toBe('b');
    expect(jumpTarget(groups, typed.text)).toBe('table-Bar');
    expect(jumpTarget(groups, 'x')).toBeNull();
  });

  it("offers the set-up tables in the editor, keeping a bill's own table, and the free ones to move to", () => {
    expect(tableChoices(SETUP, '')).toStrictEqual(['T1', 'T2', 'T3', 'T4', 'T5', 'R1', 'R2']);
    expect(tableChoices(SETUP, 'Old 9')).toStrictEqual(['T1', 'T2', 'T3', 'T4', 'T5', 'R1', 'R2', 'Old 9']);
    expect(tableChoices(SETUP, 'T3')).toHaveLength(7);
    expect(freeTables(SETUP, bills)).toStrictEqual([
      { area: 'Ground floor', tables: ['T1', 'T3', 'T4', 'T5'] },
      { area: 'Terrace', tables: ['R2'] },
    ]);
  });
});

describe('move and merge choices', () => {
  it("offers every other open bill, tables in the owner's order first, each in words", () => {
    const bills = [
      open(20, '', { orderType: 'delivery', total: 99, kots: 0 }),
      open(21, 'R1', { state: 'printed', number: 'A-3' }),
      open(22, 'T4', { kots: 1 }),
      open(23, 'T2'),
      open(24, 'Old 9'),
    ];
    expect(mergeCandidates(SETUP, bills, 23).map((c) => [c.bill.ID, c.label])).toStrictEqual([
      [22, 'T4: ₹420.00, 1 KOT'],
      [21, 'R1 (A-3): ₹420.00, bill printed'],
      [20, 'Delivery: ₹99.00, 0 KOTs'],
      [24, 'Old 9: ₹420.00, 2 KOTs'],
    ]);
    expect(mergeCandidates(SETUP, [open(23, 'T2')], 23)).toStrictEqual([]);
  });
});
