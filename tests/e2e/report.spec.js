// The report screen in the browser host, over a month of stored invoices:
// range and its bounds (picked by mouse and by keyboard), paging, the detail
// dialog, deleting, re-printing a receipt and exporting the list.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test, useServe } from './harness.js';
import { decodeEscPos } from '../../frontend/src/escpos/preview.js';

const serve = useServe({ scriptedDialogs: true, printer: true });

// The page's clock starts at 20 July 2024, 10:00 in India, so "the current
// month" is July 2024; US English gives fixed regional date formats. (The
// clock keeps running: Vue drops events stamped no later than their handler
// was attached, which a stopped clock would make every event.)
const NOW = new Date('2024-07-20T10:00:00+05:30');
test.use({ locale: 'en-US', timezoneId: 'Asia/Kolkata' });

// ---- the stored month ----------------------------------------------------------------------
// Invoices get IDs 1..25 in creation order; each is then given its creation
// time in the stored form. `day` is the local date the screen shows for it.
const ORDER_TYPES = ['dine-in', 'delivery', 'pick-up', 'online'];
const PAYMENT_TYPES = ['Cash', 'Card', 'UPI', 'Other'];

function seedInvoice(id) {
  let createdAt;
  let day;
  let time;
  if (id === 1)
    [createdAt, day] = ['2024-06-30 23:59:59.999+05:30', '6/30/2024']; // just before the month
  else if (id === 2)
    [createdAt, day, time] = ['2024-07-01 00:00:00+05:30', '7/1/2024', '12:00:00 AM']; // at its first instant
  else if (id === 3)
    [createdAt, day, time] = ['2024-07-01 00:00:30.5+05:30', '7/1/2024', '12:00:30 AM']; // still 30 June in UTC
  else if (id === 4)
    [createdAt, day, time] = ['2024-07-01 23:59:59.9+05:30', '7/1/2024', '11:59:59 PM']; // last moment of the first day
  else if (id === 24) [createdAt, day, time] = ['2024-07-31 23:59:59+05:30', '7/31/2024', '11:59:59 PM'];
  else if (id === 25)
    [createdAt, day] = ['2024-08-02 00:00:00+05:30', '8/2/2024']; // after the month and its extra day
  else {
    const d = id - 3; // 2..20 July
    createdAt = `2024-07-${String(d).padStart(2, '0')} 13:15:00+05:30`;
    day = `7/${d}/2024`;
    time = '1:15:00 PM';
  }

  const items =
    id === 7
      ? [bill_line(11, 'Paneer Tikka', 'Full', 250, 2), bill_line(12, 'Lassi', 'Glass', 60, 1)]
      : [bill_line(20, 'Masala Tea', 'Cup', 20, (id % 3) + 1)];
  return {
    id,
    createdAt,
    day,
    dateTime: time && `${day}, ${time}`,
    name: id === 7 ? 'Asha' : `Guest ${id}`,
    address: id === 7 ? '12 Main Road, Pune' : `House ${id}`,
    total: id === 7 ? 1234.5 : id * 10 + 0.5,
    paid: id % 2 === 1,
    data: {
      customerNumber: `+91 98765${String(id).padStart(5, '0')}`,
      numberOfPersons: 2,
      deliveryCharges: 0,
      packingCharges: 0,
      discountAmount: 0,
      assignTo: id % 2 ? 'Ravi' : 'Meena',
      orderStatus: 'Wait',
      orderType: ORDER_TYPES[id % 4],
      paymentType: PAYMENT_TYPES[id % 4],
      tableNo: '',
      items,
      note: '',
      kot: id,
      invoice_number: `INV-${id}`,
    },
  };
}

function bill_line(productId, name, title, price, quantity) {
  return {
    id: productId,
    name,
    title,
    description: '',
    hsn: '',
    cgst: 2.5,
    sgst: 2.5,
    service_charge: 0,
    quantity,
    discount: 0,
    price,
  };
}

const SEED = Array.from({ length: 25 }, (_, i) => seedInvoice(i + 1));
const byId = (id) => SEED[id - 1];
const JULY = SEED.filter((s) => s.id >= 2 && s.id <= 24); // what July 2024 lists

function sql(statement) {
  const db = join(serve.home, '.korvane', 'db.sqlite');
  const run = spawnSync('sqlite3', ['-cmd', '.timeout 5000', db, statement], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`sqlite3: ${run.stderr}`);
  return run.stdout;
}

// Text as an SQL literal.
const literal = (v) => `'${String(v).replace(/'/g, "''")}'`;

test.beforeAll(async () => {
  // Stored as an older version stored them, straight into the table: their
  // totals were typed freely then, and the report shows what each bill holds
  // beside what its lines come to (the stores refuse such a total now).
  await serve.bridge('ModelsCollection', 'CountInvoices', []); // the tables are made
  const inserts = SEED.map(
    (s) =>
      'INSERT INTO invoices (id, created_at, updated_at, customer_name, customer_address, total_cost, paid, data) ' +
      `VALUES (${s.id}, ${literal(s.createdAt)}, ${literal(s.createdAt)}, ${literal(s.name)}, ${literal(s.address)}, ` +
      `${s.total}, ${s.paid ? 1 : 0}, ${literal(JSON.stringify(s.data))});`,
  );
  sql(`BEGIN; ${inserts.join(' ')} COMMIT;`);
});

// Tests that delete put everything back for the next one.
test.afterEach(() => {
  sql('UPDATE invoices SET deleted_at = NULL;');
});

// ---- the screen --------------------------------------------------------------------------------
const table = (page) => page.locator('.report-table');
const bodyRows = (page) => table(page).locator('tbody > tr');
const pageReport = (page) => table(page).locator('[data-test="pager-report"]');
const pageButton = (page, name) => table(page).getByRole('button', { name, exact: true });
const subtitle = (page) => page.locator('[data-test="report-subtitle"]');
const rangeInput = (page) => page.locator('#report-range');
const detail = (page) => page.locator('.p-dialog.invoice-details');
const rowOf = (page, id) =>
  bodyRows(page).filter({ has: page.locator('td:first-child', { hasText: new RegExp(`^${id}$`) }) });

function isListPage(request) {
  if (!request.url().endsWith('/bridge')) return false;
  const body = request.postDataJSON();
  return body?.object === 'ModelsCollection' && body.method === 'ListInvoicesPage';
}

// Opens the page on the report screen and waits for its first list.
async function openReport(page) {
  await page.clock.setSystemTime(NOW);
  await serve.open(page);
  const listed = page.waitForResponse((r) => isListPage(r.request()));
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.locator('.p-drawer').getByRole('button', { name: 'Report' }).click();
  const response = await listed;
  await expect(page.locator('[data-screen="report"]')).toBeVisible();
  return response;
}

async function shownIds(page) {
  return (await bodyRows(page).locator('td:first-child').allTextContents()).map(Number);
}

const ids = (list) => list.map((s) => s.id);

// The open month of a date field, and a day of it (not one of the dimmed
// days of the months beside it).
const month = (page) => page.getByRole('dialog', { name: /^Choose/ });
const dayCell = (page, day) => month(page).getByRole('gridcell', { name: String(day), exact: true, disabled: false });

async function pickDay(page, day) {
  await dayCell(page, day).click();
}

async function toastOf(page) {
  const toast = page.locator('.p-toast-message');
  await expect(toast).toHaveCount(1);
  return {
    severity: (await toast.getAttribute('class')).match(/p-toast-message-(info|error|success|warn)/)?.[1],
    summary: await toast.locator('.p-toast-summary').textContent(),
    detail: await toast.locator('.p-toast-detail').textContent(),
  };
}

// ---- tests ---------------------------------------------------------------------------------------

test('opens on the current month, asks for it in UTC bounds and lists it in ID order', async ({ page }) => {
  const response = await openReport(page);
  expect(response.request().postDataJSON().args).toEqual([
    'all',
    '2024-06-30T18:30:00.000Z',
    '2024-07-31T18:29:59.999Z',
    0,
    10,
  ]);

  await expect(page.getByText('Invoice Records', { exact: true })).toBeVisible();
  await expect(subtitle(page)).toHaveText(
    ' Record From Mon Jul 01 2024 00:00:00 GMT+0530 (India Standard Time)' +
      ' To Wed Jul 31 2024 23:59:59 GMT+0530 (India Standard Time)',
  );
  await expect(subtitle(page).locator('b')).toHaveText(['From', 'To']);
  await expect(rangeInput(page)).toHaveValue('07/01/2024 - 07/31/2024');
  await expect(page.getByText('Date Range :', { exact: true })).toBeVisible();

  await expect(table(page).locator('thead th')).toHaveText([
    'ID',
    'Phone',
    'Name',
    'Address',
    'Total Cost',
    'Created At',
    'Action',
  ]);
  await expect(pageReport(page)).toHaveText('Showing 1 to 10 of 23 invoices');
  // Invoice 1 (23:59:59.999 on 30 June) is not in July; 2 to 4 are on its first day,
  // 3 although its UTC date is still 30 June.
  await expect.poll(() => shownIds(page)).toEqual(ids(JULY.slice(0, 10)));

  const rowCells = async (id) => rowOf(page, id).locator('td').allTextContents();
  for (const id of [2, 3, 4, 7]) {
    const s = byId(id);
    const cells = await rowCells(id);
    expect(cells.slice(0, 6)).toEqual([
      String(id),
      s.data.customerNumber,
      s.name,
      s.address,
      String(s.total),
      s.dateTime,
    ]);
  }
  // The table writes the total as a plain number.
  expect((await rowCells(7))[4]).toBe('1234.5');
  const actions = rowOf(page, 7).locator('button');
  await expect(actions.locator('.p-button-icon')).toHaveClass([/\bpi-print\b/, /\bpi-eye\b/, /\bpi-trash\b/]);
  for (const n of [0, 1]) {
    await expect(actions.nth(n)).toHaveClass(/p-button-text/);
    await expect(actions.nth(n)).toHaveClass(/p-button-secondary/);
  }
  await expect(actions.nth(2)).toHaveClass(/p-button-text/);
  await expect(actions.nth(2)).toHaveClass(/p-button-danger/);
  // "Preview" shows the receipt "Print" would send, at the paper's width, and opens nothing else.
  await actions.nth(1).click();
  const preview = page.locator('[data-test="receipt-preview"]');
  await expect(preview).toBeVisible();
  await expect(preview).toHaveAttribute('data-dots', '576');
  await page.keyboard.press('Escape');
  await expect(preview).toBeHidden();
  await expect(page.getByRole('button', { name: 'Refresh' }).locator('.p-button-icon')).toHaveClass(/\bpi-refresh\b/);
  const exportButton = page.getByRole('button', { name: 'Export' });
  await expect(exportButton.locator('.p-button-icon')).toHaveClass(/\bpi-external-link\b/);
  await expect(exportButton).toHaveClass(/p-button-secondary/);

  // In a window narrower than the table's 50rem the table scrolls sideways
  // instead of squeezing its columns.
  await page.setViewportSize({ width: 560, height: 768 });
  const container = table(page).locator('[data-test="table-scroll"]');
  await expect
    .poll(() => container.evaluate((el) => [getComputedStyle(el).overflowX, el.scrollWidth > el.clientWidth]))
    .toEqual(['auto', true]);
  expect(
    await table(page)
      .locator('table')
      .evaluate((el) => el.getBoundingClientRect().width),
  ).toBeGreaterThanOrEqual(600);
});

test('pages of 10: the third page shows 21 to 23 of 23; other page sizes', async ({ page }) => {
  await openReport(page);
  const paginator = table(page).locator('[data-test="pager"]');

  // first, previous, page numbers, next, last, report, rows per page
  const parts = await paginator.locator(':scope > *').evaluateAll((els) => els.map((el) => el.dataset.test));
  expect(parts).toEqual([
    'pager-first',
    'pager-prev',
    'pager-pages',
    'pager-next',
    'pager-last',
    'pager-report',
    'pager-rows',
  ]);

  await pageButton(page, 'Page 3').click();
  await expect(pageReport(page)).toHaveText('Showing 21 to 23 of 23 invoices');
  await expect.poll(() => shownIds(page)).toEqual([22, 23, 24]);

  await pageButton(page, 'First Page').click();
  await expect(pageReport(page)).toHaveText('Showing 1 to 10 of 23 invoices');

  const rowsPerPage = paginator.locator('[data-test="pager-rows"]');
  await rowsPerPage.click();
  const options = page.locator('.p-select-overlay .p-select-option');
  await expect(options).toHaveText(['5', '10', '20', '50']);
  await options.filter({ hasText: /^5$/ }).click();
  await expect(pageReport(page)).toHaveText('Showing 1 to 5 of 23 invoices');
  await expect(paginator.locator('[data-test="pager-page"]')).toHaveText(['1', '2', '3', '4', '5']);
  await pageButton(page, 'Last Page').click();
  await expect(pageReport(page)).toHaveText('Showing 21 to 23 of 23 invoices');
  // "Last Page" is disabled on the last page: the focus moves on to that page's number.
  await expect(pageButton(page, 'Last Page')).toBeDisabled();
  await expect(pageButton(page, 'Page 5')).toHaveAttribute('aria-current', 'page');
  await expect(pageButton(page, 'Page 5')).toBeFocused();

  await rowsPerPage.click();
  await options.filter({ hasText: /^50$/ }).click();
  await expect(pageReport(page)).toHaveText('Showing 1 to 23 of 23 invoices');
  await expect(bodyRows(page)).toHaveCount(23);
});

test('a picked range loads on "Refresh" only; an empty one reports 0 to 0 of 0', async ({ page }) => {
  await openReport(page);

  await rangeInput(page).click();
  await pickDay(page, 25);
  // Only the first day: the end is empty, and "Refresh" keeps the list.
  await expect(subtitle(page)).toHaveText(' Record From Thu Jul 25 2024 00:00:00 GMT+0530 (India Standard Time) To ');
  let asked = 0;
  page.on('request', (r) => {
    if (isListPage(r)) asked++;
  });
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Refresh' }).click();
  await expect(pageReport(page)).toHaveText('Showing 1 to 10 of 23 invoices');

  // The second click completes the range that the first one started.
  await rangeInput(page).click();
  await pickDay(page, 28);
  await expect(rangeInput(page)).toHaveValue('07/25/2024 - 07/28/2024');
  await expect(subtitle(page)).toHaveText(
    ' Record From Thu Jul 25 2024 00:00:00 GMT+0530 (India Standard Time)' +
      ' To Sun Jul 28 2024 00:00:00 GMT+0530 (India Standard Time)',
  );
  // Picking does not load by itself.
  await expect(pageReport(page)).toHaveText('Showing 1 to 10 of 23 invoices');
  expect(asked).toBe(0);

  const listed = page.waitForResponse((r) => isListPage(r.request()));
  await page.getByRole('button', { name: 'Refresh' }).click();
  const response = await listed;
  // The first page of the range: the screen never holds more than a page.
  expect(response.request().postDataJSON().args).toEqual([
    'all',
    '2024-07-24T18:30:00.000Z',
    '2024-07-27T18:30:00.000Z',
    0,
    10,
  ]);
  await expect(pageReport(page)).toHaveText('Showing 0 to 0 of 0 invoices');
  await expect(bodyRows(page)).toHaveCount(1);
  await expect(bodyRows(page)).toHaveText('');
});

test('the first day of a picked range counts from local midnight, the last to its end', async ({ page }) => {
  await openReport(page);
  await rangeInput(page).click();
  await pickDay(page, 1);
  await pickDay(page, 1);
  await expect(rangeInput(page)).toHaveValue('07/01/2024 - 07/01/2024');
  await page.getByRole('button', { name: 'Refresh' }).click();
  await expect(pageReport(page)).toHaveText('Showing 1 to 3 of 3 invoices');
  await expect.poll(() => shownIds(page)).toEqual([2, 3, 4]);

  await rangeInput(page).click();
  await pickDay(page, 20);
  await pickDay(page, 31);
  await page.getByRole('button', { name: 'Refresh' }).click();
  await expect(pageReport(page)).toHaveText('Showing 1 to 2 of 2 invoices');
  await expect.poll(() => shownIds(page)).toEqual([23, 24]);
});

test('a range picked by keyboard alone, the second day before the first, lists its days', async ({ page }) => {
  await openReport(page);
  await rangeInput(page).focus();
  await page.keyboard.press('Enter');
  await expect(month(page)).toBeVisible();
  // Today, 20 July, is in the month picked: the days open on it.
  await expect(month(page).getByRole('grid', { name: 'July 2024' })).toBeVisible();
  await expect(dayCell(page, 20)).toBeFocused();
  await expect(dayCell(page, 20)).toHaveAttribute('aria-current', 'date');

  await page.keyboard.press('PageUp');
  await expect(month(page).getByRole('grid', { name: 'June 2024' })).toBeVisible();
  await expect(dayCell(page, 20)).toBeFocused();
  await page.keyboard.press('PageDown');
  // Up two weeks to Saturday 6 July, back a day, and 5 July starts the range.
  for (const key of ['ArrowUp', 'ArrowUp', 'ArrowLeft', 'Enter']) await page.keyboard.press(key);
  await expect(rangeInput(page)).toHaveValue('07/05/2024');
  await expect(month(page)).toBeVisible();
  await expect(dayCell(page, 5)).toHaveAttribute('aria-selected', 'true');
  // Home goes to Sunday 30 June, the week's start, in June's days; End to
  // Saturday 6 July, back in July's; three days back, Space ends the range.
  await page.keyboard.press('Home');
  await expect(month(page).getByRole('grid', { name: 'June 2024' })).toBeVisible();
  await expect(dayCell(page, 30)).toBeFocused();
  await page.keyboard.press('End');
  await expect(dayCell(page, 6)).toBeFocused();
  for (const key of ['ArrowLeft', 'ArrowLeft', 'ArrowLeft', ' ']) await page.keyboard.press(key);

  await expect(month(page)).toBeHidden();
  await expect(rangeInput(page)).toBeFocused();
  await expect(rangeInput(page)).toHaveValue('07/03/2024 - 07/05/2024');
  await expect(subtitle(page)).toHaveText(
    ' Record From Wed Jul 03 2024 00:00:00 GMT+0530 (India Standard Time)' +
      ' To Fri Jul 05 2024 00:00:00 GMT+0530 (India Standard Time)',
  );

  // Opened again it shows the picked days; Esc gives the focus back to the field.
  await page.keyboard.press('Alt+ArrowDown');
  await expect(dayCell(page, 5)).toBeFocused();
  await expect(month(page).locator('[aria-selected="true"]')).toHaveText(['3', '4', '5']);
  await page.keyboard.press('Escape');
  await expect(month(page)).toBeHidden();
  await expect(rangeInput(page)).toBeFocused();

  const listed = page.waitForResponse((r) => isListPage(r.request()));
  await page.keyboard.press('Tab');
  await expect(page.getByRole('button', { name: 'Refresh' })).toBeFocused();
  await page.keyboard.press('Enter');
  expect((await listed).request().postDataJSON().args).toEqual([
    'all',
    '2024-07-02T18:30:00.000Z',
    '2024-07-04T18:30:00.000Z',
    0,
    10,
  ]);
  await expect(pageReport(page)).toHaveText('Showing 1 to 3 of 3 invoices');
  await expect.poll(() => shownIds(page)).toEqual([6, 7, 8]);
});

test('the month closes on a click outside it and keeps a half-picked range', async ({ page }) => {
  await openReport(page);
  await rangeInput(page).click();
  await pickDay(page, 25);
  await expect(month(page)).toBeVisible();
  await subtitle(page).click();
  await expect(month(page)).toBeHidden();
  await expect(rangeInput(page)).toHaveValue('07/25/2024');
  // The next pick ends that range.
  await rangeInput(page).click();
  await pickDay(page, 28);
  await expect(rangeInput(page)).toHaveValue('07/25/2024 - 07/28/2024');
});

test('the detail dialog shows the invoice, stays out of the way and follows row clicks', async ({ page }) => {
  await openReport(page);
  await rowOf(page, 7).locator('td').nth(2).click();

  const dialog = detail(page);
  await expect(dialog).toBeVisible();
  await expect(dialog.locator('.p-dialog-title')).toHaveText('Invoice Details');
  await expect(dialog.locator('h3')).toHaveText('Invoice #7');
  const s = byId(7);
  const lines = dialog.locator('.detail-line');
  await expect(lines).toHaveText([
    `Number: ${s.data.customerNumber}`,
    'Customer: Asha',
    'Address: 12 Main Road, Pune',
    `Date: ${s.day}`,
    'Total: ₹1,234.50',
    'Status: Paid',
    `Order Type: ${s.data.orderType}`,
    `Payment Type: ${s.data.paymentType}`,
    'Assigned To: Ravi',
  ]);
  await expect(lines.locator('b')).toHaveText([
    'Number:',
    'Customer:',
    'Address:',
    'Date:',
    'Total:',
    'Status:',
    'Order Type:',
    'Payment Type:',
    'Assigned To:',
  ]);
  await expect(dialog.locator('h4')).toHaveText(['Order Details', 'Items']);
  const items = dialog.locator('[data-test="invoice-items"]');
  await expect(items.locator('thead th')).toHaveText(['Item', 'Size', 'Quantity', 'Price']);
  await expect(items.locator('tbody tr').nth(0).locator('td')).toHaveText(['Paneer Tikka', 'Full', '2', '₹250.00']);
  await expect(items.locator('tbody tr').nth(1).locator('td')).toHaveText(['Lassi', 'Glass', '1', '₹60.00']);
  await expect(items.locator('[data-test="pager"]')).toHaveCount(0);
  // Half the 1024-pixel window, once its opening animation has ended.
  await expect.poll(async () => Math.round((await dialog.boundingBox()).width)).toBe(512);

  // Not modal: no mask, and a click on another row shows that invoice.
  await expect(page.locator('.p-dialog-mask.p-overlay-mask')).toHaveCount(0);
  await rowOf(page, 8).locator('td').nth(1).click();
  await expect(dialog.locator('h3')).toHaveText('Invoice #8');
  await expect(lines.nth(5)).toHaveText('Status: Unpaid');
  await expect(lines.nth(4)).toHaveText('Total: ₹80.50');

  // It can be dragged by its header.
  const before = await dialog.boundingBox();
  const header = dialog.locator('.p-dialog-header');
  const grip = await header.boundingBox();
  await page.mouse.move(grip.x + 40, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x - 60, grip.y + grip.height / 2 + 50, { steps: 5 });
  await page.mouse.up();
  const after = await dialog.boundingBox();
  expect(Math.round(after.x - before.x)).toBe(-100);
  expect(Math.round(after.y - before.y)).toBe(50);

  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);

  // The row's buttons do not open it.
  await rowOf(page, 9).locator('button.row-delete').click();
  await page.locator('.p-confirmdialog').getByRole('button', { name: 'Cancel' }).click();
  await expect(detail(page)).toHaveCount(0);

  await rowOf(page, 10).locator('td').nth(0).click();
  await expect(dialog.locator('h3')).toHaveText('Invoice #10');
  await dialog.locator('.p-dialog-close-button').click();
  await expect(dialog).toHaveCount(0);
});

test('the keyboard reaches the rows: arrows move, Enter opens one, Page Down and Page Up turn pages', async ({
  page,
}) => {
  await openReport(page);
  await expect(bodyRows(page)).toHaveCount(10);
  const firstPage = await shownIds(page);
  await page.getByRole('button', { name: 'Refresh' }).focus();
  await page.keyboard.press('Tab');
  await expect(bodyRows(page).first()).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(bodyRows(page).nth(1)).toBeFocused();

  let asked = 0;
  page.on('request', (r) => {
    if (isListPage(r)) asked++;
  });
  await page.keyboard.press('PageUp'); // already on the first page: nothing to read
  await page.keyboard.press('PageDown');
  await expect(pageReport(page)).toHaveText('Showing 11 to 20 of 23 invoices');
  await expect.poll(() => shownIds(page)).toEqual(ids(JULY.slice(10, 20)));
  await expect(bodyRows(page).first()).toBeFocused();
  await page.keyboard.press('PageDown');
  await expect(pageReport(page)).toHaveText('Showing 21 to 23 of 23 invoices');
  await page.keyboard.press('PageDown'); // the last page stays
  await page.keyboard.press('PageUp');
  await expect(pageReport(page)).toHaveText('Showing 11 to 20 of 23 invoices');
  await page.keyboard.press('PageUp');
  await expect(pageReport(page)).toHaveText('Showing 1 to 10 of 23 invoices');
  await expect.poll(() => shownIds(page)).toEqual(firstPage);
  expect(asked).toBe(4);

  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await expect(detail(page).locator('h3')).toHaveText(`Invoice #${firstPage[1]}`);
});

test('export from page 2 writes every listed invoice to report.csv', async ({ page }) => {
  const dir = mkdtempSync(join(tmpdir(), 'pelmora-report-'));
  try {
    await openReport(page);
    await pageButton(page, 'Page 2').click();
    await expect(pageReport(page)).toHaveText('Showing 11 to 20 of 23 invoices');

    const target = join(dir, 'july.csv');
    await serve.pushDialogAnswers([target]);
    const exported = page.waitForRequest(
      (r) => r.url().endsWith('/bridge') && r.postDataJSON()?.method === 'ExportCSVBegin',
    );
    await page.getByRole('button', { name: 'Export' }).click();
    expect((await exported).postDataJSON().args[1]).toBe('report.csv');
    await expect
      .poll(() => serve.messages())
      .toContainEqual({
        title: 'Success',
        text: 'CSV file has been successfully saved.',
      });

    const status = (s) => (s.paid ? 'Paid' : 'Unpaid');
    const items = (s) => s.data.items.map((it) => `${it.name} (${it.quantity})`).join('; ');
    const line = (s) =>
      [
        s.id,
        s.day,
        s.data.customerNumber,
        s.name,
        s.address.includes(',') ? `"${s.address}"` : s.address,
        s.total,
        status(s),
        s.data.orderType,
        s.data.paymentType,
        s.data.assignTo,
        items(s),
      ].join(',');
    const expected =
      'Invoice ID,Date,Customer Number ,Customer Name,Address,Total Cost,Status,Order Type,Payment Type,Assigned To,Items\n' +
      JULY.map((s) => `${line(s)}\n`).join('');
    const written = readFileSync(target, 'utf8');
    expect(written).toBe(expected);
    // Spelled out for the invoice with two lines and a comma in its address.
    expect(written.split('\n')).toContain(
      '7,7/4/2024,+91 9876500007,Asha,"12 Main Road, Pune",1234.5,Paid,online,Other,Ravi,Paneer Tikka (2); Lassi (1)',
    );
    expect(written.split('\n')[1]).toBe(
      '2,7/1/2024,+91 9876500002,Guest 2,House 2,20.5,Unpaid,pick-up,UPI,Meena,Masala Tea (3)',
    );

    // A cancelled save dialog writes nothing and says nothing.
    const shown = (await serve.messages()).length;
    const cancelled = join(dir, 'never.csv');
    await serve.pushDialogAnswers([null]);
    const answered = page.waitForResponse(
      (r) => r.url().endsWith('/bridge') && r.request().postDataJSON()?.method === 'ExportCSVBegin',
    );
    await page.getByRole('button', { name: 'Export' }).click();
    expect(await (await answered).json()).toEqual({ result: 0 });
    expect(existsSync(cancelled)).toBe(false);
    expect(await serve.messages()).toHaveLength(shown);
    await expect(page.locator('.p-toast-message')).toHaveCount(0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('delete asks in the "Danger Zone"; cancel and delete post their toasts', async ({ page }) => {
  await openReport(page);
  // The open dialog is left as it is by the reload after a delete.
  await rowOf(page, 8).locator('td').nth(2).click();
  await expect(detail(page).locator('h3')).toHaveText('Invoice #8');

  await pageButton(page, 'Page 2').click();
  await rowOf(page, 14).locator('button.row-delete').click();
  const ask = page.locator('.p-confirmdialog');
  await expect(ask.locator('.p-dialog-title')).toHaveText('Danger Zone');
  await expect(ask.locator('.p-confirmdialog-message')).toHaveText('Do you want to delete this invoice?');
  await expect(ask.locator('.p-confirmdialog-icon')).toHaveClass(/pi-info-circle/);
  await expect(ask.getByRole('button', { name: 'Delete' })).toHaveClass(/p-button-danger/);
  await expect(ask.getByRole('button', { name: 'Cancel' })).toHaveClass(/p-button-secondary/);
  await expect(ask.getByRole('button', { name: 'Cancel' })).toHaveClass(/p-button-outlined/);

  await ask.getByRole('button', { name: 'Cancel' }).click();
  expect(await toastOf(page)).toEqual({ severity: 'error', summary: 'Rejected', detail: 'You have rejected' });
  await expect(rowOf(page, 14)).toHaveCount(1);
  await expect(pageReport(page)).toHaveText('Showing 11 to 20 of 23 invoices');
  await page.locator('.p-toast-message .p-toast-close-button').click();
  await expect(page.locator('.p-toast-message')).toHaveCount(0);

  const reloaded = page.waitForResponse((r) => isListPage(r.request()));
  await rowOf(page, 14).locator('button.row-delete').click();
  await ask.getByRole('button', { name: 'Delete' }).click();
  expect(await toastOf(page)).toEqual({ severity: 'info', summary: 'Confirmed', detail: 'Invoice deleted' });
  await reloaded;
  await expect(pageReport(page)).toHaveText('Showing 11 to 20 of 22 invoices');
  await expect(rowOf(page, 14)).toHaveCount(0);
  await expect.poll(() => shownIds(page)).toEqual([12, 13, 15, 16, 17, 18, 19, 20, 21, 22]);
  const left = await serve.bridge('ModelsCollection', 'ListInvoices', ['all', '', '']);
  expect(left.map((inv) => inv.ID)).not.toContain(14);
  expect(left).toHaveLength(24);

  await expect(detail(page).locator('h3')).toHaveText('Invoice #8');
});

test('when the shown page empties, the table moves to the last page', async ({ page }) => {
  await openReport(page);
  await pageButton(page, 'Last Page').click();
  await expect(pageReport(page)).toHaveText('Showing 21 to 23 of 23 invoices');

  // Two of the three go behind the screen's back; the third through it.
  await serve.bridge('ModelsCollection', 'DeleteInvoice', [23]);
  await serve.bridge('ModelsCollection', 'DeleteInvoice', [24]);
  await rowOf(page, 22).locator('button.row-delete').click();
  await page.locator('.p-confirmdialog').getByRole('button', { name: 'Delete' }).click();
  await expect(pageReport(page)).toHaveText('Showing 11 to 20 of 20 invoices');
  await expect.poll(() => shownIds(page)).toEqual(ids(JULY.slice(10, 20)));
  await expect(table(page).locator('[data-test="pager"] [aria-current="page"]')).toHaveText('2');
});

test('a delete the backend refuses posts nothing and keeps the row', async ({ page }) => {
  await openReport(page);
  await serve.bridge('ModelsCollection', 'DeleteInvoice', [9]); // already gone when the screen asks

  const refused = page.waitForResponse(
    (r) => r.url().endsWith('/bridge') && r.request().postDataJSON()?.method === 'DeleteInvoice',
  );
  // The screen notes the refusal on the console once it has handled it.
  const handled = page.waitForEvent('console', (m) => m.text().startsWith('DeleteInvoice:'));
  let reloads = 0;
  page.on('request', (r) => {
    if (isListPage(r)) reloads++;
  });
  await rowOf(page, 9).locator('button.row-delete').click();
  await page.locator('.p-confirmdialog').getByRole('button', { name: 'Delete' }).click();
  expect(await (await refused).json()).toHaveProperty('error');
  await handled;
  await expect(page.locator('.p-confirmdialog')).toHaveCount(0);
  await expect(rowOf(page, 9)).toHaveCount(1);
  await expect(pageReport(page)).toHaveText('Showing 1 to 10 of 23 invoices');
  await expect(page.locator('.p-toast-message')).toHaveCount(0);
  expect(reloads).toBe(0);
});

test('the print button re-prints the stored invoice as a receipt and opens nothing', async ({ page }) => {
  await openReport(page);
  serve.printer.clear();
  await rowOf(page, 7).locator('button.row-print').click();

  const CUT_END = Buffer.from([0x1b, 0x3f, 0x0a, 0x00]);
  await expect
    .poll(() => {
      const bytes = serve.printer.bytes();
      return bytes.length >= CUT_END.length && bytes.subarray(-CUT_END.length).equals(CUT_END);
    })
    .toBe(true);
  const text = serve.printer.bytes().toString('latin1');
  expect(text).toContain('Tax Invoice');
  expect(text).toContain('Invoice#: INV-7');
  expect(text).toMatch(/Bill Date: 7\/20\/2024  10:0\d:\d\d AM/);
  expect(text).toContain('M.No. : +91 9876500007');
  expect(text).toContain('Order Type: ONLINE');
  // Item lines as the billing screen prints them, and the stored total.
  expect(text).toContain(`1.Paneer   Rs. 250   2.      Rs. 0   \n${'Tikka'.padEnd(37)}\n`);
  expect(text).toContain('(Full)           5%         Rs. 525   ');
  expect(text).toContain('Items: 2     Total          1234.5    ');
  expect(text).toContain('Payment Method : Other');
  expect(text.indexOf('Tax Invoice')).toBeLessThan(text.indexOf('Thank you for your purchase!'));

  await expect(detail(page)).toHaveCount(0);
  await expect(pageReport(page)).toHaveText('Showing 1 to 10 of 23 invoices');
});

// ---- the summary tabs ------------------------------------------------------------------------------
// July's lines are all at 5 %: 44 cups of tea at 20 (CGST 0.50 a cup) and
// invoice 7's 2 Paneer Tikka at 250 and 1 Lassi at 60 (taxable 560, CGST 14).
// The stored totals were written by hand, unlike their lines: every bill's
// stored total differs from its own arithmetic, and the summary says so.

function isReport(request, method) {
  if (!request.url().endsWith('/bridge')) return false;
  const body = request.postDataJSON();
  return body?.object === 'ReportsCollection' && body.method === method;
}

async function openTab(page, name, method) {
  const answered = page.waitForResponse((r) => isReport(r.request(), method));
  await page.getByRole('tab', { name }).click();
  return answered;
}

async function exportTo(page, button, target) {
  await serve.pushDialogAnswers([target]);
  const exported = page.waitForRequest(
    (r) => r.url().endsWith('/bridge') && r.postDataJSON()?.method === 'ExportCSVFile',
  );
  const before = (await serve.messages()).length;
  await page.locator(`[data-test="${button}"]`).click();
  const name = (await exported).postDataJSON().args[2];
  await expect.poll(async () => (await serve.messages()).length).toBe(before + 1);
  return { name, text: readFileSync(target, 'utf8') };
}

test('the five tabs: Invoices first, then Tax Summary, Day End, Sales and Cancellations', async ({ page }) => {
  await openReport(page);
  await expect(page.getByRole('tab')).toHaveText(['Invoices', 'Tax Summary', 'Day End', 'Sales', 'Cancellations']);
  await expect(page.getByRole('tab', { name: 'Invoices' })).toHaveAttribute('aria-selected', 'true');
  await expect(pageReport(page)).toHaveText('Showing 1 to 10 of 23 invoices');
});

test('tax summary of the month, its CSV files, and a picked range', async ({ page }) => {
  const dir = mkdtempSync(join(tmpdir(), 'pelmora-tax-'));
  try {
    await openReport(page);
    const answer = await openTab(page, 'Tax Summary', 'TaxSummary');
    expect(answer.request().postDataJSON().args).toEqual(['2024-06-30T18:30:00.000Z', '2024-07-31T18:29:59.999Z']);
    const rates = page.locator('[data-test="tax-rates"] tbody tr');
    await expect(rates).toHaveCount(1);
    await expect(rates.first().locator('td')).toHaveText(['5%', '1440.00', '36.00', '36.00', '0.00', '72.00']);
    await expect(page.locator('[data-test="tax-counts"]')).toContainText('23 bills; 0 deleted bills');
    await expect(page.locator('[data-test="tax-difference"]')).toContainText('INV-2');
    const extra = page.locator('[data-test="tax-extra"] tbody tr');
    await expect(extra.filter({ hasText: 'Total of the bills' }).locator('td').nth(1)).toHaveText('1512.00');
    await expect(
      extra
        .filter({ hasText: /^Stored totals/ })
        .last()
        .locator('td')
        .nth(1),
    ).toHaveText('4165.50');
    await expect(page.locator('[data-test="tax-hsn"] tbody tr').first().locator('td')).toHaveText([
      '',
      'Masala Tea; Paneer Tikka; Lassi',
      '5%',
      '47',
      '1440.00',
      '36.00',
      '36.00',
      '0.00',
      '72.00',
    ]);

    const tax = await exportTo(page, 'tax-export', join(dir, 'tax.csv'));
    expect(tax.name).toBe('tax-summary_2024-07-01_2024-07-31.csv');
    expect(tax.text).toBe(
      'Rate,Taxable Value,CGST,SGST,IGST,Total Tax\n' +
        '5,1440.00,36.00,36.00,0.00,72.00\n' +
        'Total,1440.00,36.00,36.00,0.00,72.00\n',
    );
    const hsn = await exportTo(page, 'hsn-export', join(dir, 'hsn.csv'));
    expect(hsn.name).toBe('hsn-summary_2024-07-01_2024-07-31.csv');
    expect(hsn.text).toBe(
      'HSN,Description,Rate,Quantity,Taxable Value,CGST,SGST,IGST,Total Tax\n' +
        ',Masala Tea; Paneer Tikka; Lassi,5,47,1440.00,36.00,36.00,0.00,72.00\n' +
        'Total,,,47,1440.00,36.00,36.00,0.00,72.00\n',
    );

    // 4 July alone: invoice 7.
    await page.locator('#tax-range').click();
    await pickDay(page, 4);
    await pickDay(page, 4);
    const again = page.waitForResponse((r) => isReport(r.request(), 'TaxSummary'));
    await page.locator('[data-test="tax-refresh"]').click();
    expect((await again).request().postDataJSON().args).toEqual([
      '2024-07-03T18:30:00.000Z',
      '2024-07-03T18:30:00.000Z',
    ]);
    await expect(rates.first().locator('td')).toHaveText(['5%', '560.00', '14.00', '14.00', '0.00', '28.00']);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('day end of today and of a picked day, exported and printed as a ticket', async ({ page }) => {
  const dir = mkdtempSync(join(tmpdir(), 'pelmora-day-'));
  try {
    await openReport(page);
    const answer = await openTab(page, 'Day End', 'DayEnd');
    // Today is 20 July: invoice 23, 3 cups of tea, stored as 230.50.
    expect(answer.request().postDataJSON().args).toEqual(['2024-07-19T18:30:00.000Z', '2024-07-19T18:30:00.000Z']);
    const figures = page.locator('[data-test="day-figures"] tbody tr');
    const figure = (label) =>
      figures.filter({ has: page.locator('td:first-child', { hasText: new RegExp(`^${label}$`) }) });
    await expect(figure('Bills').locator('td')).toHaveText(['Bills', '1', '']);
    await expect(figure('Net sales').locator('td').nth(2)).toHaveText('63.00');
    await expect(figure('Payment: Other').locator('td')).toHaveText(['Payment: Other', '1', '230.50']);

    await page.locator('#day-end-date').click();
    await pickDay(page, 4);
    const picked = page.waitForResponse((r) => isReport(r.request(), 'DayEnd'));
    await page.locator('[data-test="day-refresh"]').click();
    expect((await picked).request().postDataJSON().args).toEqual([
      '2024-07-03T18:30:00.000Z',
      '2024-07-03T18:30:00.000Z',
    ]);
    await expect(figure('Gross sales').locator('td').nth(2)).toHaveText('560.00');
    await expect(figure('First invoice').locator('td').nth(2)).toHaveText('INV-7');

    const day = await exportTo(page, 'day-export', join(dir, 'day.csv'));
    expect(day.name).toBe('day-end_2024-07-04.csv');
    const rows = day.text.trimEnd().split('\n');
    expect(rows[0]).toBe('Figure,Bills,Value');
    expect(rows).toContain('Gross sales,,560.00');
    expect(rows).toContain('Tax,,28.00');
    expect(rows).toContain('Net sales,,588.00');
    expect(rows).toContain('Older bills differ,1,646.50');
    expect(rows).toContain('Payment: Other,1,1234.50');
    expect(rows).toContain('Order type: online,1,1234.50');
    expect(rows).toContain('Paid,1,1234.50');
    expect(rows).toContain('Deleted bills,0,0.00');

    serve.printer.clear();
    await page.locator('[data-test="day-print"]').click();
    const CUT_END = Buffer.from([0x1b, 0x3f, 0x0a, 0x00]);
    await expect
      .poll(() => {
        const bytes = serve.printer.bytes();
        return bytes.length >= CUT_END.length && bytes.subarray(-CUT_END.length).equals(CUT_END);
      })
      .toBe(true);
    // The ticket decoded as the printer would show it.
    const lines = decodeEscPos(serve.printer.bytes())
      .filter((e) => e.kind === 'line')
      .map((e) => e.text);
    expect(lines).toContain('Day End Report');
    expect(lines).toContain('Day: 2024-07-04');
    expect(lines).toContain(`${'Net sales'.padEnd(21)}${''.padEnd(6)}${'588.00'.padStart(11)}`);
    expect(lines).toContain(`${'Payment: Other'.padEnd(21)}${'1'.padStart(5)} ${'1234.50'.padStart(11)}`);
    expect(lines).toContain(`${'First invoice'.padEnd(21)}${''.padEnd(6)}${'INV-7'.padStart(11)}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('sales by item and category with both charts, for the month and a picked range', async ({ page }) => {
  await openReport(page);
  await openTab(page, 'Sales', 'SalesSummary');
  await expect(page.locator('[data-test="sales-items-chart"] canvas')).toBeVisible();
  await expect(page.locator('[data-test="sales-days-chart"] canvas')).toBeVisible();
  // Tea 44 cups at 21 with tax; paneer 525; lassi 63.
  const items = page.locator('[data-test="sales-items"] tbody tr');
  await expect(items.nth(0).locator('td')).toHaveText(['Masala Tea', 'Cup', '44', '924.00']);
  await expect(items.nth(1).locator('td')).toHaveText(['Paneer Tikka', 'Full', '2', '525.00']);
  await expect(items.nth(2).locator('td')).toHaveText(['Lassi', 'Glass', '1', '63.00']);
  await expect(page.locator('[data-test="sales-categories"] tbody tr').first().locator('td')).toHaveText([
    'Uncategorised',
    '47',
    '1512.00',
  ]);

  await page.locator('#sales-range').click();
  await pickDay(page, 20);
  await pickDay(page, 31);
  const picked = page.waitForResponse((r) => isReport(r.request(), 'SalesSummary'));
  await page.locator('[data-test="sales-refresh"]').click();
  expect((await picked).request().postDataJSON().args).toEqual([
    '2024-07-19T18:30:00.000Z',
    '2024-07-30T18:30:00.000Z',
  ]);
  // 23 (3 cups) and 24 (1 cup).
  await expect(items).toHaveCount(1);
  await expect(items.first().locator('td')).toHaveText(['Masala Tea', 'Cup', '4', '84.00']);
});

test('a range the program refuses is told on screen with its reason', async ({ page }) => {
  // The date field gives only real days: the request is changed on its way
  // so that the program's own refusal is what the screen shows.
  await page.route('**/bridge', async (route) => {
    const body = route.request().postDataJSON();
    if (body?.method !== 'ListInvoicesPage') return route.continue();
    const args = ['all', '2026-02-30T00:00:00+05:30', ...body.args.slice(2)];
    return route.continue({ postData: JSON.stringify({ ...body, args }) });
  });
  const refused = await openReport(page);
  expect(await refused.json()).toEqual({ error: 'The dates could not be read; pick the range again.' });
  expect(await toastOf(page)).toEqual({
    severity: 'error',
    summary: 'The bills could not be listed',
    detail: 'The dates could not be read; pick the range again.',
  });
});
