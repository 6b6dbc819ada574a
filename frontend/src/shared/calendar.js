// The date picker's arithmetic, apart from the component so that it can be
// tested alone: the days a month shows, moving by day, week and month, what a
// pick does to the value, and the field's text.
//
// Every date here is a local calendar day: a Date at local midnight, built
// from year, month and day (never by adding milliseconds, which goes wrong
// where a day has 23 or 25 hours) and never read through UTC. The value is
// what the report's callers hold: one Date, or [start, end] with end null
// while a range is half picked.

export const MONTH_NAMES = Object.freeze([
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
]);

// Weeks start on Sunday. [short, spoken]
export const WEEKDAYS = Object.freeze([
  ['Su', 'Sunday'],
  ['Mo', 'Monday'],
  ['Tu', 'Tuesday'],
  ['We', 'Wednesday'],
  ['Th', 'Thursday'],
  ['Fr', 'Friday'],
  ['Sa', 'Saturday'],
]);

export function isDay(value) {
  return value instanceof Date && !Number.isNaN(value.getTime());
}

// The local day a date-time falls on, at its midnight.
export function dayOf(value) {
  return new Date(value.getFullYear(), value.getMonth(), value.getDate());
}

export function sameDay(a, b) {
  return (
    isDay(a) &&
    isDay(b) &&
    a.getFullYear() === b.getFullYear() &&
    a.getMonth() === b.getMonth() &&
    a.getDate() === b.getDate()
  );
}

// Negative, zero or positive as day a is before, on or after day b; the time
// of day does not count.
export function compareDays(a, b) {
  return a.getFullYear() - b.getFullYear() || a.getMonth() - b.getMonth() || a.getDate() - b.getDate();
}

export function addDays(day, n) {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + n);
}

export function daysInMonth(year, month) {
  return new Date(year, month + 1, 0).getDate();
}

// The same day n months on; a day the month lacks becomes its last
// (31 January + 1 month is 28 or 29 February, not 2 or 3 March).
export function addMonths(day, n) {
  const first = new Date(day.getFullYear(), day.getMonth() + n, 1);
  const date = Math.min(day.getDate(), daysInMonth(first.getFullYear(), first.getMonth()));
  return new Date(first.getFullYear(), first.getMonth(), date);
}

// The weeks a month shows, Sunday first: as many as it spans (four to six),
// each seven { date, inMonth }, the days before the 1st and after the last
// taken from the months beside it.
export function monthGrid(year, month) {
  const first = new Date(year, month, 1);
  const lead = first.getDay();
  const weeks = Math.ceil((lead + daysInMonth(year, month)) / 7);
  return Array.from({ length: weeks }, (_, w) =>
    Array.from({ length: 7 }, (_, d) => {
      const date = new Date(year, month, 1 - lead + w * 7 + d);
      return { date, inMonth: date.getMonth() === first.getMonth() };
    }),
  );
}

export function monthTitle(year, month) {
  return `${MONTH_NAMES[((month % 12) + 12) % 12]} ${year}`;
}

const KEY_MOVES = {
  ArrowLeft: (day) => addDays(day, -1),
  ArrowRight: (day) => addDays(day, 1),
  ArrowUp: (day) => addDays(day, -7),
  ArrowDown: (day) => addDays(day, 7),
  Home: (day) => addDays(day, -day.getDay()),
  End: (day) => addDays(day, 6 - day.getDay()),
  PageUp: (day, shift) => addMonths(day, shift ? -12 : -1),
  PageDown: (day, shift) => addMonths(day, shift ? 12 : 1),
};

// Where a key moves the focused day in the grid, or null for a key that does
// not move it. Shift+PageUp/PageDown go a year.
export function movedDay(day, key, shift = false) {
  const move = KEY_MOVES[key];
  return move ? move(day, shift) : null;
}

// The value after a day is picked, and whether picking is over.
// One day: that day. A range: the first pick starts it ([day, null]); the
// second ends it, the two put in order whichever came first; a pick after a
// finished range starts a new one.
export function pickDay(value, day, range) {
  const picked = dayOf(day);
  if (!range) return { value: picked, done: true };
  const [start, end] = Array.isArray(value) ? value : [];
  if (isDay(start) && !isDay(end)) {
    const ordered = compareDays(picked, start) < 0 ? [picked, dayOf(start)] : [dayOf(start), picked];
    return { value: ordered, done: true };
  }
  return { value: [picked, null], done: false };
}

// The picked days as [first, last]: both null when nothing is picked, last
// null while a range is half picked.
export function pickedEnds(value) {
  if (Array.isArray(value)) {
    const [start, end] = value;
    return [isDay(start) ? start : null, isDay(start) && isDay(end) ? end : null];
  }
  return isDay(value) ? [value, value] : [null, null];
}

// Whether the day is one of the picked ones (the ends of a range and the days between).
export function isPicked(day, value) {
  const [first, last] = pickedEnds(value);
  if (!first) return false;
  if (!last) return sameDay(day, first);
  return compareDays(day, first) >= 0 && compareDays(day, last) <= 0;
}

// The day the grid opens on, focused: today when the picked days hold it,
// else the last picked day (the first while a range is half picked), else today.
export function openingDay(value, today) {
  const [first, last] = pickedEnds(value);
  if (!first || isPicked(today, value)) return dayOf(today);
  return dayOf(last ?? first);
}

function pad(n, width) {
  return String(n).padStart(width, '0');
}

// 07/31/2024
export function dayText(day) {
  return isDay(day) ? `${pad(day.getMonth() + 1, 2)}/${pad(day.getDate(), 2)}/${pad(day.getFullYear(), 4)}` : '';
}

// What the field shows: "07/01/2024 - 07/31/2024", "07/25/2024" while the
// range's end is not picked, or one day.
export function fieldText(value) {
  if (!Array.isArray(value)) return dayText(value);
  const [first, last] = pickedEnds(value);
  if (!first) return '';
  return last ? `${dayText(first)} - ${dayText(last)}` : dayText(first);
}
