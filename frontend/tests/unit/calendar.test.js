// The date picker's days. The suite runs in India's zone and in New York's,
// whose clocks jump on 10 March and 3 November 2024: every day must stay a
// local midnight there too.
import { describe, expect, it } from 'vitest';
import {
  addDays,
  addMonths,
  daysInMonth,
  fieldText,
  isPicked,
  monthGrid,
  monthTitle,
  movedDay,
  openingDay,
  pickDay,
  pickedEnds,
} from '../../src/shared/calendar.js';

// A local day as text, with its time when that is not midnight.
function local(date) {
  if (date === null) return null;
  const day = `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
  const time = [date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds()];
  return time.every((n) => n === 0) ? day : `${day} ${time.join(':')}`;
}
const day = (text) => {
  const [y, m, d] = text.split('-').map(Number);
  return new Date(y, m - 1, d);
};
const shown = (value) => (Array.isArray(value) ? value.map(local) : local(value));

describe('monthGrid', () => {
  it.each([
    // year, month (from 0), weeks, first cell, last cell
    ['July 2024 starts on a Monday', 2024, 6, 5, '2024-06-30', '2024-08-03'],
    ['February 2024 has 29 days', 2024, 1, 5, '2024-01-28', '2024-03-02'],
    ['February 2023 has 28', 2023, 1, 5, '2023-01-29', '2023-03-04'],
    ['February 2026 fills four weeks exactly', 2026, 1, 4, '2026-02-01', '2026-02-28'],
    ['June 2024 starts on a Saturday and needs six', 2024, 5, 6, '2024-05-26', '2024-07-06'],
    ['December 2024 runs into the next year', 2024, 11, 5, '2024-12-01', '2025-01-04'],
    ['March 2024 holds New York spring-forward', 2024, 2, 6, '2024-02-25', '2024-04-06'],
    ['November 2024 holds New York fall-back', 2024, 10, 5, '2024-10-27', '2024-11-30'],
  ])('%s', (_, year, month, weeks, first, last) => {
    const grid = monthGrid(year, month);
    expect(grid).toHaveLength(weeks);
    const cells = grid.flat();
    expect(local(cells[0].date)).toBe(first);
    expect(local(cells.at(-1).date)).toBe(last);
    // Consecutive local midnights, Sunday first in every week.
    cells.forEach((cell, i) => {
      expect(local(cell.date)).toBe(local(addDays(cells[0].date, i)));
      expect(cell.date.getHours()).toBe(0);
      expect(cell.date.getDay()).toBe(i % 7);
    });
    // The month's own days, all of them, and only those.
    const own = cells.filter((c) => c.inMonth).map((c) => c.date);
    expect(own).toHaveLength(daysInMonth(year, month));
    expect(own.map((d) => d.getDate())).toEqual(Array.from({ length: own.length }, (_, i) => i + 1));
    expect(own.every((d) => d.getMonth() === month)).toBe(true);
  });
});

describe('daysInMonth', () => {
  it.each([
    [2024, 1, 29],
    [2023, 1, 28],
    [2000, 1, 29],
    [1900, 1, 28],
    [2024, 3, 30],
    [2024, 11, 31],
  ])('%i-%i has %i', (year, month, days) => {
    expect(daysInMonth(year, month)).toBe(days);
  });
});

describe('addDays and addMonths', () => {
  it.each([
    ['a day over spring-forward', addDays(day('2024-03-09'), 1), '2024-03-10'],
    ['two days over spring-forward', addDays(day('2024-03-09'), 2), '2024-03-11'],
    ['a day over fall-back', addDays(day('2024-11-02'), 1), '2024-11-03'],
    ['back over fall-back', addDays(day('2024-11-04'), -1), '2024-11-03'],
    ['into a leap day', addDays(day('2024-02-28'), 1), '2024-02-29'],
    ['over the year', addDays(day('2024-12-31'), 1), '2025-01-01'],
    ['31 January to a leap February', addMonths(day('2024-01-31'), 1), '2024-02-29'],
    ['31 January to a common February', addMonths(day('2023-01-31'), 1), '2023-02-28'],
    ['31 March back to February', addMonths(day('2024-03-31'), -1), '2024-02-29'],
    ['31 May to June', addMonths(day('2024-05-31'), 1), '2024-06-30'],
    ['December to January', addMonths(day('2024-12-15'), 1), '2025-01-15'],
    ['January back to December', addMonths(day('2025-01-15'), -1), '2024-12-15'],
    ['a leap day a year on', addMonths(day('2024-02-29'), 12), '2025-02-28'],
  ])('%s', (_, result, expected) => {
    expect(local(result)).toBe(expected);
  });
});

describe('movedDay', () => {
  // Wednesday 17 July 2024 unless said otherwise.
  it.each([
    ['ArrowLeft', false, '2024-07-17', '2024-07-16'],
    ['ArrowRight', false, '2024-07-17', '2024-07-18'],
    ['ArrowUp', false, '2024-07-17', '2024-07-10'],
    ['ArrowDown', false, '2024-07-17', '2024-07-24'],
    ['Home', false, '2024-07-17', '2024-07-14'],
    ['End', false, '2024-07-17', '2024-07-20'],
    ['PageUp', false, '2024-07-17', '2024-06-17'],
    ['PageDown', false, '2024-07-17', '2024-08-17'],
    ['PageUp', true, '2024-07-17', '2023-07-17'],
    ['PageDown', true, '2024-07-17', '2025-07-17'],
    ['ArrowLeft', false, '2024-07-01', '2024-06-30'],
    ['ArrowDown', false, '2024-07-31', '2024-08-07'],
    ['Home', false, '2024-07-14', '2024-07-14'],
    ['End', false, '2024-07-20', '2024-07-20'],
    ['Home', false, '2024-07-03', '2024-06-30'],
    ['PageDown', false, '2024-01-31', '2024-02-29'],
    ['ArrowDown', false, '2024-03-07', '2024-03-14'],
  ])('%s (shift %s) from %s', (key, shift, from, to) => {
    expect(local(movedDay(day(from), key, shift))).toBe(to);
  });

  it.each(['a', 'Enter', ' ', 'Tab'])('leaves the day where it is on %j', (key) => {
    expect(movedDay(day('2024-07-17'), key)).toBeNull();
  });
});

describe('pickDay', () => {
  const july = (d) => new Date(2024, 6, d);
  // The month the report opens on: its last day ends at its last millisecond.
  const month = [july(1), new Date(2024, 6, 31, 23, 59, 59, 999)];

  it.each([
    ['one day', null, new Date(2024, 6, 4, 15, 30), false, '2024-07-04', true],
    ['one day again', july(20), july(4), false, '2024-07-04', true],
    ['the first of a range', null, july(25), true, ['2024-07-25', null], false],
    ['a range restarts after a finished one', month, july(25), true, ['2024-07-25', null], false],
    ['a range restarts when both ends were empty', [null, null], july(25), true, ['2024-07-25', null], false],
    ['the second day after the first', [july(25), null], july(28), true, ['2024-07-25', '2024-07-28'], true],
    ['the second day before the first', [july(25), null], july(3), true, ['2024-07-03', '2024-07-25'], true],
    ['the same day twice', [july(1), null], july(1), true, ['2024-07-01', '2024-07-01'], true],
    ['into the next month', [july(31), null], new Date(2024, 7, 2), true, ['2024-07-31', '2024-08-02'], true],
    [
      'over New York spring-forward',
      [new Date(2024, 2, 9), null],
      new Date(2024, 2, 10, 12),
      true,
      ['2024-03-09', '2024-03-10'],
      true,
    ],
  ])('%s', (_, value, picked, range, expected, done) => {
    const result = pickDay(value, picked, range);
    expect(shown(result.value)).toEqual(expected);
    expect(result.done).toBe(done);
  });

  it('gives new days, leaving the old value as it was', () => {
    const start = july(25);
    const value = [start, null];
    const { value: next } = pickDay(value, july(3), true);
    expect(value).toEqual([july(25), null]);
    expect(next).not.toBe(value);
    expect(shown(next)).toEqual(['2024-07-03', '2024-07-25']);
  });
});

describe('picked days', () => {
  const july = (d) => new Date(2024, 6, d);
  const month = [july(1), new Date(2024, 6, 31, 23, 59, 59, 999)];

  it.each([
    ['nothing', null, [null, null]],
    ['an empty range', [null, null], [null, null]],
    ['a half range', [july(25), null], ['2024-07-25', null]],
    ['a range', month, ['2024-07-01', '2024-07-31 23:59:59:999']],
    ['one day', july(4), ['2024-07-04', '2024-07-04']],
    ['an unreadable day', new Date(NaN), [null, null]],
  ])('ends of %s', (_, value, ends) => {
    expect(pickedEnds(value).map(local)).toEqual(ends);
  });

  it.each([
    ['the first day of a range', month, 1, true],
    ['its last day, whatever the time', month, 31, true],
    ['a day between', month, 15, true],
    ['the day before', month, 0, false],
    ['the day after', month, 32, false],
    ['the picked half', [july(25), null], 25, true],
    ['beside the picked half', [july(25), null], 26, false],
    ['the one picked day', july(4), 4, true],
    ['another day', july(4), 5, false],
    ['nothing picked', null, 4, false],
  ])('%s is picked: %s', (_, value, d, picked) => {
    expect(isPicked(july(d), value)).toBe(picked);
  });

  it.each([
    ['today inside the range', month, '2024-07-20'],
    ['the range ending before today', [july(1), july(5)], '2024-07-05'],
    ['the range starting after today', [july(25), july(28)], '2024-07-28'],
    ['a half range', [july(25), null], '2024-07-25'],
    ['today half picked', [july(20), null], '2024-07-20'],
    ['one day other than today', july(4), '2024-07-04'],
    ['nothing picked', null, '2024-07-20'],
  ])('opens on %s', (_, value, opening) => {
    expect(local(openingDay(value, new Date(2024, 6, 20, 10, 0)))).toBe(opening);
  });
});

describe('what the field shows', () => {
  it.each([
    ['the month', [new Date(2024, 6, 1), new Date(2024, 6, 31, 23, 59, 59, 999)], '07/01/2024 - 07/31/2024'],
    ['a half range', [new Date(2024, 6, 25), null], '07/25/2024'],
    ['no range', [null, null], ''],
    ['one day', new Date(2024, 6, 4), '07/04/2024'],
    ['a day late in the evening', new Date(2024, 11, 31, 23, 30), '12/31/2024'],
    ['nothing', null, ''],
    ['an unreadable day', new Date(NaN), ''],
  ])('%s', (_, value, text) => {
    expect(fieldText(value)).toBe(text);
  });

  it.each([
    [2024, 6, 'July 2024'],
    [2025, 0, 'January 2025'],
    [2024, 11, 'December 2024'],
  ])('month %i-%i is titled %s', (year, month, title) => {
    expect(monthTitle(year, month)).toBe(title);
  });
});
