// The owner's dining areas and tables, `configVariables.tables`:
// { areas: [ { name, tables: [name, ...] }, ... ] }. A table's name is its
// identity on bills (`Data.tableNo`), so names are unique across all areas.
//
// Every edit here is a function from one setup to the next: it answers
// { setup } with a new setup, or { error } with a text for the owner and
// nothing changed. The settings tab assigns the new setup to the live
// document, which stores it.

// The most tables one range may add: "T1-T2000" is a typing slip, not a floor.
export const MAX_RANGE = 200;

const text = (v) => (typeof v === 'string' ? v : v == null ? '' : String(v));

// The setup as the screens read it, whatever was stored: areas without a
// name or table list, non-text names and repeats are tidied away (in the
// copy only; the stored document is left as the owner had it).
export function normalizeSetup(tables) {
  const areas = Array.isArray(tables?.areas) ? tables.areas : [];
  const seen = new Set();
  return {
    areas: areas
      .filter((a) => a && typeof a === 'object')
      .map((a, i) => ({
        name: text(a.name).trim() || `Area ${i + 1}`,
        tables: (Array.isArray(a.tables) ? a.tables : [])
          .map((t) => text(t).trim())
          .filter((t) => t && !seen.has(t) && seen.add(t)),
      })),
  };
}

// Every table name, area by area, in the owner's order.
export function tableNames(setup) {
  return normalizeSetup(setup).areas.flatMap((a) => a.tables);
}

// The names a typed entry stands for: names separated by commas, each piece
// either a name ("Bar 1") or a range of numbers with a common prefix
// ("T1-T12", "R1–R6", "1-10", "T01-T12" keeps the zeros).
// Answers { names } or { error }.
export function parseTableNames(entry) {
  const names = [];
  for (const raw of text(entry).split(',')) {
    const piece = raw.trim();
    if (!piece) continue;
    const range = /^(.*?)(\d+)\s*[-–—]\s*(.*?)(\d+)$/.exec(piece);
    if (range && (range[3] === '' || range[3] === range[1])) {
      const [, prefix, first, , last] = range;
      const from = Number(first);
      const to = Number(last);
      if (to < from) return { error: `"${piece}" counts backwards: write the smaller number first.` };
      if (to - from + 1 > MAX_RANGE) return { error: `"${piece}" is more than ${MAX_RANGE} tables at once.` };
      const width = first.length > 1 && first.startsWith('0') ? first.length : 0;
      for (let n = from; n <= to; n++) names.push(prefix + String(n).padStart(width, '0'));
    } else {
      names.push(piece);
    }
  }
  if (!names.length) return { error: 'Type a table name, or a range such as T1-T12.' };
  return { names };
}

function areaOf(setup, name) {
  return setup.areas.find((a) => a.tables.includes(name));
}

function checkArea(setup, areaIndex) {
  return Number.isInteger(areaIndex) && areaIndex >= 0 && areaIndex < setup.areas.length;
}

export function addArea(tables, name) {
  const setup = normalizeSetup(tables);
  const wanted = text(name).trim();
  if (!wanted) return { error: 'Give the area a name, for example "Ground floor".' };
  if (setup.areas.some((a) => a.name === wanted)) return { error: `There is already an area "${wanted}".` };
  setup.areas.push({ name: wanted, tables: [] });
  return { setup };
}

export function renameArea(tables, areaIndex, name) {
  const setup = normalizeSetup(tables);
  if (!checkArea(setup, areaIndex)) return { error: 'That area is no longer there.' };
  const wanted = text(name).trim();
  if (!wanted) return { error: 'An area needs a name.' };
  if (setup.areas.some((a, i) => i !== areaIndex && a.name === wanted)) {
    return { error: `There is already an area "${wanted}".` };
  }
  setup.areas[areaIndex].name = wanted;
  return { setup };
}

// Adds the tables a typed entry names (see parseTableNames) at the end of
// an area. A name already in use anywhere refuses the whole entry.
export function addTables(tables, areaIndex, entry) {
  const setup = normalizeSetup(tables);
  if (!checkArea(setup, areaIndex)) return { error: 'That area is no longer there.' };
  const parsed = parseTableNames(entry);
  if (parsed.error) return parsed;
  const unique = [...new Set(parsed.names)];
  for (const name of unique) {
    const holder = areaOf(setup, name);
    if (holder) return { error: `There is already a table "${name}" in ${holder.name}.` };
  }
  setup.areas[areaIndex].tables.push(...unique);
  return { setup, added: unique };
}

// Renames a table. `openBills` are the rows of ListOpenBills: a bill knows
// its table by name, so a table with an open bill keeps its name until the
// bill is settled or moved.
export function renameTable(tables, oldName, newName, openBills = []) {
  const setup = normalizeSetup(tables);
  const area = areaOf(setup, oldName);
  if (!area) return { error: `Table "${oldName}" is no longer there.` };
  const wanted = text(newName).trim();
  if (!wanted) return { error: 'A table needs a name.' };
  if (wanted === oldName) return { setup };
  const holder = areaOf(setup, wanted);
  if (holder) return { error: `There is already a table "${wanted}" in ${holder.name}.` };
  const open = openBillOn(openBills, oldName);
  if (open) return { error: `Table ${oldName} cannot be renamed while ${describeBill(open)} is open on it.` };
  area.tables[area.tables.indexOf(oldName)] = wanted;
  return { setup };
}

// Moves a table one place earlier (-1) or later (+1) within its area.
export function moveTable(tables, name, delta) {
  const setup = normalizeSetup(tables);
  const area = areaOf(setup, name);
  if (!area) return { error: `Table "${name}" is no longer there.` };
  const from = area.tables.indexOf(name);
  const to = from + delta;
  if (to < 0 || to >= area.tables.length) return { setup };
  area.tables.splice(from, 1);
  area.tables.splice(to, 0, name);
  return { setup };
}

export function moveArea(tables, areaIndex, delta) {
  const setup = normalizeSetup(tables);
  if (!checkArea(setup, areaIndex)) return { error: 'That area is no longer there.' };
  const to = areaIndex + delta;
  if (to < 0 || to >= setup.areas.length) return { setup };
  const [area] = setup.areas.splice(areaIndex, 1);
  setup.areas.splice(to, 0, area);
  return { setup };
}

// The open bill on a table, if any, among the rows of ListOpenBills.
export function openBillOn(openBills, name) {
  return (Array.isArray(openBills) ? openBills : []).find((b) => b?.Data?.tableNo === name) ?? null;
}

// An open bill as the owner recognises it at the counter.
export function describeBill(bill) {
  const d = bill?.Data ?? {};
  const parts = [];
  if (d.invoice_number) parts.push(`bill ${d.invoice_number}`);
  else parts.push('a bill');
  if (d.kot) parts.push(`KOT ${d.kot}`);
  const total = Number(bill?.TotalCost);
  if (Number.isFinite(total) && total > 0) parts.push(`₹${total.toFixed(2)}`);
  return parts.length > 1 ? `${parts[0]} (${parts.slice(1).join(', ')})` : parts[0];
}

export function removeTable(tables, name, openBills) {
  const setup = normalizeSetup(tables);
  const area = areaOf(setup, name);
  if (!area) return { error: `Table "${name}" is no longer there.` };
  const open = openBillOn(openBills, name);
  if (open) {
    return { error: `Table ${name} has ${describeBill(open)} open. Settle it or move it to another table first.` };
  }
  area.tables.splice(area.tables.indexOf(name), 1);
  return { setup };
}

// An area goes only when none of its tables has an open bill.
export function removeArea(tables, areaIndex, openBills) {
  const setup = normalizeSetup(tables);
  if (!checkArea(setup, areaIndex)) return { error: 'That area is no longer there.' };
  for (const name of setup.areas[areaIndex].tables) {
    const open = openBillOn(openBills, name);
    if (open) {
      return {
        error: `Table ${name} in ${setup.areas[areaIndex].name} has ${describeBill(open)} open. Settle it or move it to another table first.`,
      };
    }
  }
  setup.areas.splice(areaIndex, 1);
  return { setup };
}
