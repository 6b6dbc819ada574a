// Nothing lost, in the browser host: a damaged settings file is told at once
// and never replaced unasked; backups are listed, made and restored from the
// settings screen with the page working throughout.
import { spawnSync } from 'node:child_process';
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
  // The tab's own first read of the stored folder (none yet) is held back
  // until the owner has typed: its late answer must not empty the field.
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  let firstRead = true;
  await page.route('**/bridge', async (route) => {
    if (route.request().postDataJSON()?.method === 'GetBackupFolder' && firstRead) {
      firstRead = false;
      await held;
    }
    await route.continue();
  });
  const isCall = (method) => (req) => req.url().endsWith('/bridge') && req.postDataJSON()?.method === method;
  const asked = page.waitForRequest(isCall('GetBackupFolder'));
  await openBackups(page);
  await asked;
  const field = page.locator('[data-test="second-folder-path"]');
  await field.fill(drive);
  // The tab asks for the progress only once the folder's answer is in.
  const applied = page.waitForRequest(isCall('BackupProgress'));
  release();
  await applied;
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  await expect(field).toHaveValue(drive);
  await page.unroute('**/bridge');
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

test('a second folder inside the data folder is refused on the Backups tab, in words, and nothing is stored', async ({
  page,
}) => {
  await waitForBackupJob();
  const before = (await serve.bridge('App', 'GetBackupFolder')).path;
  await openBackups(page);
  // Written as typed: the uploads folder, through another.
  const inside = `${join(serve.home, '.korvane', 'cache')}/../uploads`;
  // The owner sees the folder chosen before, then writes over it.
  await expect(page.locator('[data-test="second-folder-path"]')).toHaveValue(before ?? '');
  await page.locator('[data-test="second-folder-path"]').fill(inside);
  await page.locator('[data-test="second-folder-save"]').click();
  const refused = page.locator('[data-test="second-folder-refused"]');
  await expect(refused).toContainText("inside the program's data folder");
  await expect(refused).toContainText('Choose a folder outside it');
  // The text typed stays to be corrected; the stored choice is as it was.
  await expect(page.locator('[data-test="second-folder-path"]')).toHaveValue(inside);
  expect((await serve.bridge('App', 'GetBackupFolder')).path).toBe(before);
});

test.describe('the computer clock behind the stored bills', () => {
  const clockServe = useServe();
  test.use({ timezoneId: 'Asia/Kolkata' });

  function sql(statement) {
    const db = join(clockServe.home, '.korvane', 'db.sqlite');
    const run = spawnSync('sqlite3', ['-cmd', '.timeout 5000', db, statement], { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`sqlite3: ${run.stderr}`);
    return run.stdout;
  }

  async function saveABill(page) {
    await page.locator('[data-test="new-invoice"]').click();
    const editor = page.locator('[data-test="bill-editor"]');
    await expect(editor).toBeVisible();
    await page.locator('.tile', { hasText: /^\s*Masala Chai\s*$/ }).click();
    await expect(editor.locator('[data-test="order-line"]')).toHaveCount(1);
    const answered = page.waitForResponse(
      (r) => r.url().endsWith('/bridge') && r.request().postDataJSON()?.method === 'OpenBill',
    );
    await editor.locator('[data-test="editor-save"]').click();
    // A table's bill with lines the kitchen does not have asks first.
    await page.locator('.p-confirmdialog').getByRole('button', { name: 'Send, then close' }).click();
    await answered;
    await expect(editor).toBeHidden();
  }

  test('is told once at start or after a bill is saved, and billing goes on', async ({ page, browser }) => {
    await clockServe.bridge('ModelsCollection', 'CreateCategory', ['Drinks', '', {}]);
    const [drinks] = await clockServe.bridge('ModelsCollection', 'ListCategories');
    const doc = { type: 'veg', hsn: '', cgst: 0, sgst: 0, igst: 0, service_charge: 0 };
    const items = [{ optional: false, title: 'Cup', description: '', price: 20, discount: 0 }];
    await clockServe.bridge('ModelsCollection', 'CreateProduct', ['Masala Chai', '', drinks.ID, { ...doc, items }]);
    await clockServe.bridge('ModelsCollection', 'CreateInvoice', [
      'guest',
      '',
      20,
      true,
      { invoice_number: 'C1', items: [{ id: 1, name: 'Masala Chai', title: 'Cup', price: 20, quantity: 1 }] },
    ]);

    // The clock right: nothing is said.
    const asked = [];
    page.on(
      'request',
      (r) => r.url().endsWith('/bridge') && r.postDataJSON()?.method === 'ClockCheck' && asked.push(r),
    );
    const firstAnswer = page.waitForResponse(
      (r) => r.url().endsWith('/bridge') && r.request().postDataJSON()?.method === 'ClockCheck',
    );
    await clockServe.open(page);
    expect((await (await firstAnswer).json()).result.behind).toBe(false);
    const warning = page.locator('[data-test="clock-warning"]');
    await expect(warning).toHaveCount(0);

    // A bill of a year from now is stored (the clock was put back meanwhile):
    // told after the next bill is saved.
    sql("UPDATE invoices SET created_at = '2027-12-18 10:00:00+05:30' WHERE id = 1");
    await saveABill(page);
    await expect(warning).toBeVisible();
    await expect(page.locator('[data-test="clock-warning-text"]')).toHaveText(
      /^The PC's date is \d{1,2} \w{3} \d{4}, \d{1,2}:\d{2} (am|pm), but bills exist up to 18 Dec 2027, 10:00 am: check the date and time before billing\.$/,
    );
    await page.locator('[data-test="clock-warning-go-on"]').click();
    await expect(warning).toBeHidden();

    // Told once: billing goes on without being asked again, a reload included.
    const askedSoFar = asked.length;
    await saveABill(page);
    await page.reload();
    await page.locator('header.top-bar').waitFor();
    await saveABill(page);
    await expect(warning).toHaveCount(0);
    expect(asked.length).toBe(askedSoFar);

    // A new run of the program's window is told at start.
    const context = await browser.newContext({ timezoneId: 'Asia/Kolkata' });
    const fresh = await context.newPage();
    await clockServe.open(fresh);
    await expect(fresh.locator('[data-test="clock-warning-text"]')).toContainText('but bills exist up to 18 Dec 2027');
    await context.close();
  });
});
