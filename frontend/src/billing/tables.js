// Pure rules of the billing screen's tables view: which tile each table is,
// what it says, how the keys move between tiles, and which bills stay cards.
// Nothing here touches the backend or the DOM.
import { normalizeSetup } from '../settings/tableSetup.js';

// The group that holds open bills whose table is not (or no longer) set up,
// so that no open bill is ever out of sight.
export const OTHER_AREA = 'Other';
export const NO_TABLE = 'No table';

// Seconds the typed letters of a table's name are read as one name.
export const TYPE_AHEAD_MS = 1000;

const STATE_WORDS = { free: 'Free', open: 'Occupied', printed: 'Bill printed' };

// A bill belongs on a tile when it is served at a table: dine-in, or given a
// table whatever its order type. Delivery, pick-up and online stay cards.
export function isTableBill(bill) {
  const d = bill?.Data ?? {};
  return d.orderType === 'dine-in' || (typeof d.tableNo === 'string' && d.tableNo.trim() !== '');
}

// "printed" once its bill is printed and awaits payment; "open" otherwise.
export function billState(bill) {
  return bill?.Data?.state === 'printed' ? 'printed' : 'open';
}

function tile(name, bill, area) {
  return {
    key: bill && area === OTHER_AREA ? `bill-${bill.ID}` : `table-${name}`,
    name,
    area,
    state: bill ? billState(bill) : 'free',
    bill: bill ?? null,
  };
}

/**
 * The tiles, grouped by area in the owner's order: [{ area, tiles: [...] }].
 * Each tile: { key, name, area, state: 'free' | 'open' | 'printed', bill }.
 * Open table bills whose table is not set up (or a second bill on one table,
 * which the backend refuses but an older database may hold) come last, in
 * an "Other" group.
 */
export function buildTables(tables, openBills) {
  const setup = normalizeSetup(tables);
  const byTable = new Map();
  const other = [];
  for (const bill of Array.isArray(openBills) ? openBills : []) {
    if (!isTableBill(bill)) continue;
    const name = String(bill.Data?.tableNo ?? '').trim();
    if (name && !byTable.has(name)) byTable.set(name, bill);
    else other.push(bill);
  }
  const configured = new Set(setup.areas.flatMap((a) => a.tables));
  const groups = setup.areas.map((a) => ({
    area: a.name,
    tiles: a.tables.map((name) => tile(name, byTable.get(name), a.name)),
  }));
  for (const [name, bill] of byTable) if (!configured.has(name)) other.push(bill);
  if (other.length) {
    other.sort((a, b) => Number(a.ID) - Number(b.ID));
    groups.push({
      area: OTHER_AREA,
      tiles: other.map((bill) => tile(String(bill.Data?.tableNo ?? '').trim() || NO_TABLE, bill, OTHER_AREA)),
    });
  }
  return groups.filter((g) => g.tiles.length || g.area !== OTHER_AREA);
}

// Open bills that are not at a table: they stay on the cards.
export function cardBills(openBills) {
  return (Array.isArray(openBills) ? openBills : []).filter((b) => !isTableBill(b));
}

// Whole minutes since `openedAt` (RFC 3339) at `now` (ms), never below 0;
// null when the bill does not say when it was opened.
export function minutesOpen(openedAt, now) {
  const at = Date.parse(openedAt ?? '');
  if (!Number.isFinite(at)) return null;
  return Math.max(0, Math.floor((now - at) / 60000));
}

export function rupees(amount) {
  const n = Number(amount);
  return `₹${(Number.isFinite(n) ? n : 0).toFixed(2)}`;
}

function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

// A duration a cashier reads at a glance: "35 min", "2 h 05 min".
export function durationText(minutes) {
  if (minutes == null) return '';
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, '0')} min`;
}

/**
 * What a tile says, in words (the colour only repeats them):
 *   state   "Free" | "Occupied" | "Bill printed"
 *   lines   the tile's further lines: the total, then time open and KOTs sent
 *           (time open alone once printed)
 *   unseen  words for a screen reader that the tile shows by its place or
 *           colour: its area, and that a printed bill awaits payment
 */
export function tileText(t, now) {
  const state = STATE_WORDS[t.state];
  const where = t.name === NO_TABLE ? '' : t.area;
  if (t.state === 'free') return { state, lines: [], unseen: { area: where, after: '' } };
  const d = t.bill?.Data ?? {};
  const minutes = minutesOpen(d.openedAt, now);
  const kots = Number(d.kotCount) || 0;
  const second = [];
  if (minutes != null) second.push(durationText(minutes));
  if (t.state !== 'printed') second.push(plural(kots, 'KOT', 'KOTs'));
  const lines = [rupees(t.bill?.TotalCost)];
  if (second.length) lines.push(second.join(' · '));
  return { state, lines, unseen: { area: where, after: t.state === 'printed' ? 'awaiting payment' : '' } };
}

// ---- keys ------------------------------------------------------------------------------------

// Every tile in grid order (area by area, row by row) with its row and
// column, for a grid of `columns` tiles a row in which each area starts a
// new row.
export function gridPlaces(groups, columns) {
  const cols = Math.max(1, Math.floor(columns) || 1);
  const places = [];
  let row = 0;
  for (const g of groups) {
    g.tiles.forEach((t, i) => places.push({ key: t.key, row: row + Math.floor(i / cols), col: i % cols }));
    if (g.tiles.length) row += Math.ceil(g.tiles.length / cols);
  }
  return places;
}

/**
 * The tile a key moves to from the tile `key`: 'right' / 'left' go to the
 * next / previous tile in grid order, 'down' / 'up' to the tile of the same
 * column in the next / previous row (the row's last tile when it is shorter),
 * 'first' / 'last' to the ends. Stays put at an edge; with no tile focused
 * any move goes to the first tile. Answers a tile key, or null when there is
 * no tile.
 */
export function moveTile(groups, key, direction, columns) {
  const places = gridPlaces(groups, columns);
  if (!places.length) return null;
  const at = places.findIndex((p) => p.key === key);
  if (at < 0) return places[0].key;
  const here = places[at];
  switch (direction) {
    case 'right':
      return places[Math.min(at + 1, places.length - 1)].key;
    case 'left':
      return places[Math.max(at - 1, 0)].key;
    case 'first':
      return places[0].key;
    case 'last':
      return places[places.length - 1].key;
    case 'down':
    case 'up': {
      const row = here.row + (direction === 'down' ? 1 : -1);
      const inRow = places.filter((p) => p.row === row);
      if (!inRow.length) return here.key;
      return (inRow.find((p) => p.col === here.col) ?? inRow[inRow.length - 1]).key;
    }
    default:
      return here.key;
  }
}

// The letters typed so far as one name: a letter within TYPE_AHEAD_MS of the
// one before adds to it, a later one starts afresh.
export function typeAhead(previous, char, now) {
  const fresh = !previous || now - previous.at > TYPE_AHEAD_MS;
  return { text: (fresh ? '' : previous.text) + char, at: now };
}

// The tile whose name the typed text names: the same name first (ignoring
// case), else the first in grid order that begins with it. Typing "T1" then
// "2" goes to T1, then T12. null when none does.
export function jumpTarget(groups, typed) {
  const want = String(typed ?? '')
    .toLocaleLowerCase()
    .trim();
  if (!want) return null;
  const tiles = groups.flatMap((g) => g.tiles);
  const name = (t) => t.name.toLocaleLowerCase();
  return (tiles.find((t) => name(t) === want) ?? tiles.find((t) => name(t).startsWith(want)))?.key ?? null;
}

// The choices of the bill editor's table list: every set-up table in the
// owner's order, and the bill's own table too when it is no longer set up.
export function tableChoices(tables, current) {
  const names = normalizeSetup(tables).areas.flatMap((a) => a.tables);
  if (typeof current === 'string' && current !== '' && !names.includes(current)) names.push(current);
  return names;
}

// Free set-up tables, area by area, for "Move table".
export function freeTables(tables, openBills) {
  return buildTables(tables, openBills)
    .filter((g) => g.area !== OTHER_AREA)
    .map((g) => ({ area: g.area, tables: g.tiles.filter((t) => t.state === 'free').map((t) => t.name) }))
    .filter((g) => g.tables.length);
}

// The other open bills "Merge" offers to bring into the bill `billId`,
// tables first in the owner's order, then the rest by number:
// [{ bill, label }] with a label such as "T5: ₹420.00, 2 KOTs".
export function mergeCandidates(tables, openBills, billId) {
  const order = new Map(
    normalizeSetup(tables)
      .areas.flatMap((a) => a.tables)
      .map((name, i) => [name, i]),
  );
  const rank = (b) => order.get(String(b.Data?.tableNo ?? '').trim()) ?? Infinity;
  return (Array.isArray(openBills) ? openBills : [])
    .filter((b) => b && b.ID !== billId)
    .sort((a, b) => rank(a) - rank(b) || Number(a.ID) - Number(b.ID))
    .map((bill) => ({ bill, label: billLabel(bill) }));
}

// An open bill in a few words: its table (or order type), its total, and its
// KOTs or that it is printed.
export function billLabel(bill) {
  const d = bill?.Data ?? {};
  const where = String(d.tableNo ?? '').trim() || ORDER_TYPE_WORDS[d.orderType] || 'Bill';
  const number = d.invoice_number ? ` (${d.invoice_number})` : '';
  const kots = Number(d.kotCount) || 0;
  const status = billState(bill) === 'printed' ? 'bill printed' : plural(kots, 'KOT', 'KOTs');
  return `${where}${number}: ${rupees(bill?.TotalCost)}, ${status}`;
}

const ORDER_TYPE_WORDS = { 'dine-in': 'Dine in', delivery: 'Delivery', 'pick-up': 'Pick up', online: 'Online' };
