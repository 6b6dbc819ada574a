// The backups tab's plain parts: how a set is described to the owner, and
// the wait for a backup or a restore that runs in the program.
import { App } from '../shared/backend.js';

export function sizeText(bytes) {
  if (!(bytes >= 0)) return '';
  if (bytes < 1024 * 1024) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
  return `${(bytes / (1024 * 1024 * 1024)).toFixed(2)} GB`;
}

// Seconds since 1970 as the owner reads a date and time: "15/12/2026, 3:45 pm".
export function whenText(seconds) {
  return new Date(seconds * 1000).toLocaleString('en-IN', {
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
  });
}

const REASONS = {
  start: 'At start',
  saving: 'While billing',
  close: 'At close',
  owner: 'Made by you',
  'before restore': 'Before a restore',
};

export function reasonText(reason) {
  return REASONS[reason] ?? reason;
}

// Asks for the progress until the job is over; `onProgress` gets each answer.
// Resolves with the last one. `pause` waits between asks (a timer on the page).
export async function followJob(onProgress, pause, backend = App) {
  for (;;) {
    const progress = await backend.BackupProgress();
    onProgress(progress);
    if (!progress.busy) return progress;
    await pause();
  }
}
