import { afterEach, describe, expect, it } from 'vitest';
import { checkClock, clockDateText, clockText, clockWarning, forgetClockWarning } from '../../src/shell/clock.js';

// 12 Jan 2024 and 18 Dec 2026, noon in India.
const PAST = Date.UTC(2024, 0, 12, 6, 30) / 1000;
const BILLS = Date.UTC(2026, 11, 18, 6, 30) / 1000;

describe('the clock behind what is stored', () => {
  afterEach(() => forgetClockWarning());

  it('reads a moment as a date and time in words', () => {
    expect(clockDateText(PAST)).toMatch(/^1[12] Jan 2024, \d{1,2}:\d{2} (am|pm)$/);
  });

  it.each([
    [{ behind: false, now: PAST, newestBill: BILLS, newestBackup: null }, ''],
    [null, ''],
    [
      { behind: true, now: PAST, newestBill: BILLS, newestBackup: BILLS - 3600 },
      `The PC's date is ${clockDateText(PAST)}, but bills exist up to ${clockDateText(BILLS)}: check the date and time before billing.`,
    ],
    [
      { behind: true, now: PAST, newestBill: null, newestBackup: BILLS },
      `The PC's date is ${clockDateText(PAST)}, but a backup was made on ${clockDateText(BILLS)}: check the date and time before billing.`,
    ],
  ])('%j is told as %j', (answer, text) => {
    expect(clockText(answer)).toBe(text);
  });

  it('is told once a run, at start or after a bill, and asked no more after', async () => {
    const asked = [];
    let answer = { behind: false, now: BILLS, newestBill: BILLS, newestBackup: null };
    const backend = {
      ClockCheck: async () => {
        asked.push(answer.now);
        return answer;
      },
    };
    await checkClock(backend);
    expect(clockWarning.text).toBe('');
    // Asked again after a bill: the clock was put back meanwhile.
    answer = { behind: true, now: PAST, newestBill: BILLS, newestBackup: null };
    await checkClock(backend);
    expect(clockWarning.text).toContain('but bills exist up to');
    clockWarning.text = ''; // the cashier chose to go on
    await checkClock(backend);
    await checkClock(backend);
    expect(clockWarning.text).toBe('');
    expect(asked).toEqual([BILLS, PAST]);
  });

  it('a failed question is asked again with the next bill', async () => {
    let fail = true;
    const backend = {
      ClockCheck: async () => {
        if (fail) throw new Error('not yet');
        return { behind: true, now: PAST, newestBill: BILLS, newestBackup: null };
      },
    };
    await checkClock(backend);
    expect(clockWarning.text).toBe('');
    fail = false;
    await checkClock(backend);
    expect(clockWarning.text).not.toBe('');
  });
});
