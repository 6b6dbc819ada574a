// Nothing lost, in the browser host: a damaged settings file is told at once
// and never replaced unasked; backups are listed, made and restored from the
// settings screen with the page working throughout.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, useServe } from './harness.js';

const serve = useServe({ scriptedDialogs: true });

test.describe.configure({ timeout: 180_000 });

const sealedFile = (name) =>
  join(serve.home, '.korvane', 'cache', `${createHash('sha256').update(name).digest('hex')}.kvn`);

async function waitForBackupJob() {
  await expect.poll(async () => (await serve.bridge('App', 'BackupProgress')).busy, { timeout: 60_000 }).toBe(false);
}

async function openBackups(page) {
  await serve.open(page);
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.locator('.p-drawer').getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('tab', { name: 'Backups', exact: true }).click();
}

test('a damaged settings file is told at once, kept, and replaced only when the owner chooses', async ({ page }) => {
  await serve.bridge('UtilsCollection', 'WriteJson', ['CarryCounters', { kot: 17 }]);
  const damaged = 'not what was sealed';
  writeFileSync(sealedFile('CarryCounters'), damaged);

  await serve.open(page);
  const notice = page.locator('[data-test="settings-problem"]');
  await expect(notice).toContainText('Your saved bill and KOT counters could not be read.');
  // Kept beside it, and nothing written in its place.
  const cache = join(serve.home, '.korvane', 'cache');
  const kept = readdirSync(cache).filter((f) => f.includes('.damaged-'));
  expect(kept).toHaveLength(1);
  expect(readFileSync(join(cache, kept[0]), 'utf8')).toBe(damaged);
  expect(existsSync(sealedFile('CarryCounters'))).toBe(false);

  await notice.locator('[data-test="settings-problem-afresh"]').click();
  await page.locator('.p-confirmdialog').getByRole('button', { name: 'Use default settings' }).click();
  await expect(notice).toHaveCount(0);
  await expect.poll(() => existsSync(sealedFile('CarryCounters'))).toBe(true);
  // The host stores an empty document first; the page's defaults follow it.
  await expect.poll(() => serve.bridge('UtilsCollection', 'ReadJson', ['CarryCounters'])).toMatchObject({ kot: 0 });
  expect(readFileSync(join(cache, kept[0]), 'utf8')).toBe(damaged);
});

test('backups are listed, made on request and restored after a confirmation', async ({ page }) => {
  await waitForBackupJob(); // the one made at start
  for (let i = 1; i <= 3; i++)
    await serve.bridge('ModelsCollection', 'CreateInvoice', [
      `guest ${i}`,
      '',
      10,
      true,
      { invoice_number: `T${i}`, items: [{ name: 'Tea', quantity: 1, price: 10 }] },
    ]);
  await openBackups(page);
  const rows = page.locator('[data-test="backup-row"]');
  // The list is loaded once the set made at start shows.
  await expect(rows).not.toHaveCount(0);
  const before = await rows.count();

  await page.locator('[data-test="backup-now"]').click();
  await expect(rows).toHaveCount(before + 1, { timeout: 60_000 });
  await expect(rows.first()).toContainText('T3');
  await expect(rows.first()).toContainText('Made by you');

  // Two more bills, then back to the set with three.
  for (let i = 4; i <= 5; i++)
    await serve.bridge('ModelsCollection', 'CreateInvoice', [
      `guest ${i}`,
      '',
      10,
      true,
      { invoice_number: `T${i}`, items: [{ name: 'Tea', quantity: 1, price: 10 }] },
    ]);
  await rows.first().locator('[data-test="backup-restore"]').click();
  // The page reloads itself once the restore is done; opening it again before
  // that reload would race with it.
  const reloaded = page.waitForEvent('load', { timeout: 90_000 });
  await page.locator('.p-confirmdialog').getByRole('button', { name: 'Restore' }).click();
  await expect.poll(() => serve.bridge('ModelsCollection', 'CountInvoices'), { timeout: 60_000 }).toBe(3);
  await waitForBackupJob();
  await reloaded;
  // The page starts afresh on the restored data, and the state before the
  // restore is a set of its own.
  await openBackups(page);
  await expect(rows.first()).toContainText('Before a restore');
  await expect(rows.first()).toContainText('T5');
});

test('a second folder chosen on the Backups tab gets a copy of each backup, and an unplugged one is told', async ({
  page,
}) => {
  await waitForBackupJob();
  const drive = join(serve.home, 'usb-drive');
  mkdirSync(drive);
  await openBackups(page);
  await page.locator('[data-test="second-folder-path"]').fill(drive);
  await page.locator('[data-test="second-folder-save"]').click();
  await expect.poll(() => serve.bridge('App', 'GetBackupFolder')).toMatchObject({ path: drive, problem: '' });

  const rows = page.locator('[data-test="backup-row"]');
  await page.locator('[data-test="backup-now"]').click();
  await expect(rows.filter({ hasText: 'Second folder' })).not.toHaveCount(0, { timeout: 60_000 });
  await waitForBackupJob();
  // The new one is there, and so are those made here before the folder was chosen.
  const sets = await serve.bridge('App', 'ListBackups');
  const ids = (place) =>
    sets
      .filter((s) => s.place === place)
      .map((s) => s.id)
      .sort();
  expect(ids('here').length).toBeGreaterThan(1);
  expect(ids('second')).toEqual(ids('here'));
  expect(
    readdirSync(drive)
      .filter((f) => f.startsWith('backup-'))
      .sort(),
  ).toEqual(ids('here'));
  await expect(rows.filter({ hasText: 'Second folder' })).toHaveCount(ids('here').length);

  // Unplugged: the backup is still made here, and the tab says what happened.
  renameSync(drive, `${drive}-away`);
  const here = await rows.filter({ hasText: 'This computer' }).count();
  await page.locator('[data-test="backup-now"]').click();
  await expect(rows.filter({ hasText: 'This computer' })).toHaveCount(here + 1, { timeout: 60_000 });
  await expect(page.locator('[data-test="second-folder-problem"]')).toContainText('still made on this computer');
});
