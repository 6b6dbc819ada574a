import { describe, expect, it } from 'vitest';
import { followJob, reasonText, sizeText } from '../../src/settings/backups.js';

describe('backup list texts', () => {
  it.each([
    [0, '1 KB'],
    [1500, '1 KB'],
    [700 * 1024, '700 KB'],
    [5 * 1024 * 1024 + 300 * 1024, '5.3 MB'],
    [3 * 1024 * 1024 * 1024, '3.00 GB'],
    [undefined, ''],
  ])('%s bytes read as %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it.each([
    ['before restore', 'Before a restore'],
    ['saving', 'While billing'],
    ['something new', 'something new'],
  ])('the reason %s reads as %s', (reason, text) => {
    expect(reasonText(reason)).toBe(text);
  });
});

describe('following a backup or a restore', () => {
  it('asks until the job is over, pausing between asks, and answers the last state', async () => {
    const answers = [
      { busy: true, percent: 10 },
      { busy: true, percent: 60 },
      { busy: false, percent: 100, done: 'The backup was made and checked.', error: '' },
    ];
    const seen = [];
    let pauses = 0;
    const backend = { BackupProgress: async () => answers.shift() };
    const last = await followJob(
      (p) => seen.push(p.percent),
      async () => pauses++,
      backend,
    );
    expect(seen).toEqual([10, 60, 100]);
    expect(pauses).toBe(2);
    expect(last.done).toBe('The backup was made and checked.');
  });

  it('rejects when the program cannot be asked', async () => {
    const backend = {
      BackupProgress: async () => {
        throw 'connection lost';
      },
    };
    await expect(
      followJob(
        () => {},
        async () => {},
        backend,
      ),
    ).rejects.toBe('connection lost');
  });
});
