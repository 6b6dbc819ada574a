// The computer's clock against what is stored. A clock put back (a flat
// CMOS battery, a date changed by hand) would date new bills before older
// ones: the day's list, the reports and the backups would go by the wrong
// day. Asked at start and after each saved bill until told once; told once
// a run (a reload of the page in the same window does not tell it again).
import { reactive } from 'vue';
import { App } from '../shared/backend.js';

const TOLD_KEY = 'pelmora.clockTold';

// What the shell shows; '' when there is nothing to tell.
export const clockWarning = reactive({ text: '' });

let toldHere = false;

function told() {
  if (toldHere) return true;
  try {
    return globalThis.sessionStorage?.getItem(TOLD_KEY) === '1';
  } catch {
    return false;
  }
}

function markTold() {
  toldHere = true;
  try {
    globalThis.sessionStorage?.setItem(TOLD_KEY, '1');
  } catch {
    // Storage refused: told once for this page at least.
  }
}

// Seconds since 1970 as a cashier reads them: "12 Jan 2024, 10:05 am".
export function clockDateText(seconds) {
  return new Date(seconds * 1000).toLocaleString('en-IN', {
    day: 'numeric',
    month: 'short',
    year: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
  });
}

// The words for an answer of App.ClockCheck; '' when the clock is not behind.
export function clockText(answer) {
  if (!answer?.behind) return '';
  const now = `The PC's date is ${clockDateText(answer.now)}`;
  const bill = answer.newestBill ?? 0;
  const backup = answer.newestBackup ?? 0;
  const what =
    bill >= backup
      ? `but bills exist up to ${clockDateText(bill)}`
      : `but a backup was made on ${clockDateText(backup)}`;
  return `${now}, ${what}: check the date and time before billing.`;
}

// Asks the program, and tells the cashier if the clock is behind, once.
export async function checkClock(backend = App) {
  if (told()) return;
  let answer;
  try {
    answer = await backend.ClockCheck();
  } catch {
    return; // asked again after the next bill
  }
  const text = clockText(answer);
  if (!text || told()) return;
  markTold();
  clockWarning.text = text;
}

export function dismissClockWarning() {
  clockWarning.text = '';
}

// For tests: as in a fresh window.
export function forgetClockWarning() {
  toldHere = false;
  clockWarning.text = '';
  try {
    globalThis.sessionStorage?.removeItem(TOLD_KEY);
  } catch {
    // nothing kept
  }
}
