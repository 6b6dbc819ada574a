// Dining tables: the owner sets up areas and tables in Settings, and the
// cashier sees them as tiles on the billing screen at the counter's
// 1024x768, moves between them with the keys and opens one.
//
// The tests of this file share one server and run in order: the first sets
// up the tables the others use.
import { expect, test, useServe } from './harness.js';

const serve = useServe();
test.use({ locale: 'en-US', timezoneId: 'Asia/Kolkata' });
test.describe.configure({ mode: 'serial' });

const tab = (page, name) => page.getByRole('tab', { name, exact: true });
const areaSection = (page, name) =>
  page.locator('[data-area]').filter({ has: page.getByRole('heading', { name, exact: true }) });
const tiles = (page) => page.locator('[data-test="table-tile"]');
const tileOf = (page, name) => page.locator(`[data-test="table-tile"][data-tile-key="table-${name}"]`);

async function openSettingsTables(page) {
  await serve.open(page);
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.locator('.p-drawer').getByRole('button', { name: 'Settings' }).click();
  await expect(page.locator('[data-screen]')).toHaveAttribute('data-screen', 'settings');
  await tab(page, 'Tables').click();
  await expect(page.locator('[data-test="table-setup"]')).toBeVisible();
}

async function openBilling(page) {
  await serve.open(page);
  await expect(page.locator('[data-screen="dashboard"]')).toBeVisible();
}

async function storedTables() {
  return (await serve.bridge('UtilsCollection', 'ReadJson', ['configVariables']))?.tables;
}

test('the owner sets up two areas of tables, by keyboard, and they are stored', async ({ page }) => {
  await openSettingsTables(page);
  // A first start: the default table names are one area.
  await expect(areaSection(page, 'Tables').locator('[data-test="table-name"]')).toHaveText([
    'Table-1',
    'Table-2',
    'Table-3',
    'Table-4',
    'Table-5',
  ]);

  // Typing and Enter only: a new area, then a range of tables in it.
  await page.locator('[data-test="new-area-input"]').fill('Ground floor');
  await page.locator('[data-test="new-area-input"]').press('Enter');
  const ground = areaSection(page, 'Ground floor');
  await expect(ground.locator('[data-test="add-tables-input"]')).toBeFocused();
  await page.keyboard.type('T1-T12');
  await page.keyboard.press('Enter');
  await expect(ground.locator('[data-test="table-name"]')).toHaveCount(12);

  await page.locator('[data-test="new-area-input"]').fill('Terrace');
  await page.locator('[data-test="add-area"]').click();
  const terrace = areaSection(page, 'Terrace');
  await terrace.locator('[data-test="add-tables-input"]').fill('R1–R8');
  await terrace.locator('[data-test="add-tables"]').click();
  await expect(terrace.locator('[data-test="table-name"]')).toHaveCount(8);

  // A name in use elsewhere is refused in words, and nothing is added.
  await terrace.locator('[data-test="add-tables-input"]').fill('R9, T3');
  await terrace.locator('[data-test="add-tables-input"]').press('Enter');
  await expect(terrace.getByRole('alert')).toHaveText('There is already a table "T3" in Ground floor.');
  await expect(terrace.locator('[data-test="table-name"]')).toHaveCount(8);
  await expect(terrace.locator('[data-test="add-tables-input"]')).toHaveValue('R9, T3');

  // Reordering with the keyboard: focus stays on the moved table's button.
  const r1 = terrace.locator('[data-table="R1"]');
  await r1.locator('[data-test="table-down"]').focus();
  await page.keyboard.press('Enter');
  await expect(terrace.locator('[data-table="R1"] [data-test="table-down"]')).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(terrace.locator('[data-test="table-name"]').first()).toHaveText('R2');
  await expect(terrace.locator('[data-test="table-name"]').nth(2)).toHaveText('R1');
  await terrace.locator('[data-table="R1"] [data-test="table-up"]').press('Enter');
  await terrace.locator('[data-table="R1"] [data-test="table-up"]').press('Enter');

  // Renaming an area: Escape drops the new name, Enter keeps it.
  const first = page.locator('[data-area="0"]');
  await first.locator('[data-test="rename-area"]').press('Enter');
  await expect(first.locator('[data-test="rename-input"]')).toBeFocused();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Hall');
  await page.keyboard.press('Escape');
  await expect(first.locator('[data-test="rename-area"]')).toBeFocused();
  await expect(first.locator('[data-test="area-name"]')).toHaveText('Tables');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Hall');
  await page.keyboard.press('Enter');
  await expect(first.locator('[data-test="area-name"]')).toHaveText('Hall');
  await expect(first.locator('[data-test="rename-area"]')).toBeFocused();

  // Renaming a table asks the bill service whether a bill is open on it.
  await terrace.locator('[data-table="R8"] [data-test="rename-table"]').press('Enter');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Rooftop bar');
  await page.keyboard.press('Enter');
  await expect(terrace.locator('[data-test="table-name"]').last()).toHaveText('Rooftop bar');

  const expected = {
    areas: [
      { name: 'Hall', tables: ['Table-1', 'Table-2', 'Table-3', 'Table-4', 'Table-5'] },
      { name: 'Ground floor', tables: Array.from({ length: 12 }, (_, i) => `T${i + 1}`) },
      { name: 'Terrace', tables: ['R1', 'R2', 'R3', 'R4', 'R5', 'R6', 'R7', 'Rooftop bar'] },
    ],
  };
  await expect.poll(storedTables).toStrictEqual(expected);

  // Built afresh, the tab shows what was stored.
  await tab(page, 'About').click();
  await tab(page, 'Tables').click();
  await expect(areaSection(page, 'Terrace').locator('[data-test="table-name"]').last()).toHaveText('Rooftop bar');
  await expect(page.locator('[data-test="area-name"]')).toHaveText(['Hall', 'Ground floor', 'Terrace']);
});

test('a table without an open bill is removed', async ({ page }) => {
  await openSettingsTables(page);
  const ground = areaSection(page, 'Ground floor');
  await ground.locator('[data-table="T12"] [data-test="remove-table"]').click();
  await expect(ground.locator('[data-test="table-name"]')).toHaveCount(11);
  const groundStored = async () => (await storedTables()).areas.find((a) => a.name === 'Ground floor').tables;
  await expect.poll(groundStored).not.toContain('T12');
  await ground.locator('[data-test="add-tables-input"]').fill('T12');
  await ground.locator('[data-test="add-tables-input"]').press('Enter');
  await expect(ground.locator('[data-test="table-name"]')).toHaveCount(12);
  // Stored before the page goes, for the tests after this one.
  await expect.poll(groundStored).toContain('T12');
});

test('at 1024x768 every table is a tile, its state in words, and the keys reach and open one', async ({ page }) => {
  await serve.bridge('ModelsCollection', 'CreateCategory', ['Drinks', '', {}]);
  const [drinks] = await serve.bridge('ModelsCollection', 'ListCategories', []);
  const glass = { optional: false, title: 'Cup', description: '', price: 30, discount: 0 };
  const doc = { type: 'veg', hsn: '0902', cgst: 2.5, sgst: 2.5, igst: 0, service_charge: 0, items: [glass] };
  await serve.bridge('ModelsCollection', 'CreateProduct', ['Masala Chai', '', drinks.ID, doc]);
  await openBilling(page);
  // F6 switches from the cards to the tables, focus on the first tile.
  await expect(page.locator('[data-test="bill-cards"]')).toHaveCount(1);
  await page.keyboard.press('F6');
  await expect(page.locator('[data-test="tables-view"]')).toBeVisible();
  await expect(page.locator('[data-test="bill-cards"]')).toHaveCount(0);
  await expect(tileOf(page, 'Table-1')).toBeFocused();
  await expect(page.locator('[data-test="tables-area"] h3')).toHaveText(['Hall', 'Ground floor', 'Terrace']);
  await expect(tiles(page)).toHaveCount(25);
  await expect(tileOf(page, 'T5')).toHaveAccessibleName('T5 (Ground floor) Free');
  await expect(tileOf(page, 'T5')).toContainText('Free');

  await page.screenshot({ path: test.info().outputPath('tables-1024x768.png') });
  // Without scrolling, at least 24 tiles lie wholly in the window, each name
  // in full.
  const layout = await page.evaluate(() =>
    [...document.querySelectorAll('[data-test="table-tile"]')].map((el) => {
      const box = el.getBoundingClientRect();
      const name = el.querySelector('.tile-name');
      return {
        inView: box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth,
        nameFits: name.scrollWidth <= name.clientWidth && name.scrollHeight <= name.clientHeight + 1,
      };
    }),
  );
  expect(layout.filter((t) => t.inView).length).toBeGreaterThanOrEqual(24);
  expect(layout.every((t) => t.nameFits)).toBe(true);
  expect(await page.evaluate(() => document.scrollingElement.scrollTop)).toBe(0);

  // Arrows in grid order, typing a name jumps to it.
  await page.keyboard.press('ArrowRight');
  await expect(tileOf(page, 'Table-2')).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(tileOf(page, 'T2')).toBeFocused();
  await page.keyboard.press('End');
  await expect(tiles(page).last()).toBeFocused();
  await expect(tiles(page).last()).toHaveAttribute('data-tile-key', /^table-(R8|Rooftop bar)$/);
  await page.keyboard.type('t1');
  await expect(tileOf(page, 'T1')).toBeFocused();
  await page.keyboard.type('1');
  await expect(tileOf(page, 'T11')).toBeFocused();

  // The keys are in the help.
  await page.keyboard.press('F1');
  const help = page.getByRole('dialog');
  await expect(help).toContainText('Switch between the tables and the bill cards');
  await expect(help).toContainText("Type a table's name to go to it");
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(tileOf(page, 'T11')).toBeFocused();

  // Enter on a free table opens a dine-in bill on it.
  await page.keyboard.press('Enter');
  const editor = page.locator('[data-test="bill-editor"]');
  await expect(editor).toBeVisible();
  await expect(editor.locator('[data-test="table-no"]')).toHaveText('T11');
  await expect(editor.locator('[data-test="order-type"] [aria-pressed="true"]')).toHaveText('Dine In');

  // With a line stored, the tile is occupied.
  await editor.locator('.tile', { hasText: 'Masala Chai' }).click();
  await page.keyboard.press('F9');
  // Save & Close of a table's bill asks to send the new line to the kitchen.
  const question = page.getByRole('alertdialog');
  await question.getByRole('button', { name: 'Send, then close' }).click();
  await expect(editor).toBeHidden();
  await expect(tileOf(page, 'T11')).toHaveAttribute('data-state', 'open');
  await expect(tileOf(page, 'T11')).toContainText('Occupied');
  await expect(tileOf(page, 'T11')).toContainText(/1 KOT$/);
  // Back on the tables, focus where the cashier left.
  await expect(tileOf(page, 'T11')).toBeFocused();
  // The choice of view is kept for the next visit.
  await page.reload();
  await expect(page.locator('[data-test="tables-view"]')).toBeVisible();
  await page.keyboard.press('Alt+T');
  await expect(page.locator('[data-test="bill-cards"]')).toHaveCount(1);
  await expect(page.locator('[data-test="tables-view"]')).toHaveCount(0);
});

test('open bills of the bill service on their tiles: occupied, printed, under "Other", and opened with a click', async ({
  page,
}) => {
  const bills = (method, args) => serve.bridge('BillsCollection', method, args);
  const line = { id: 1, title: 'Cup', name: 'Masala Chai', quantity: 2, price: 30, discount: 0, cgst: 2.5, sgst: 2.5 };
  const draft = (tableNo) => ({
    CustomerName: '',
    CustomerAddress: '',
    Paid: false,
    Data: { orderType: 'dine-in', tableNo, customerNumber: '+91 ', paymentType: 'Cash', items: [line] },
  });
  let t3 = await bills('OpenBill', [draft('T3')]);
  t3 = (await bills('SendRound', [t3.ID, t3.Version])).bill;
  let r2 = await bills('OpenBill', [draft('R2')]);
  r2 = await bills('PrintBill', [r2.ID, r2.Version]);
  await bills('OpenBill', [draft('Gone 1')]);

  await openBilling(page);
  await page.keyboard.press('F6');
  await expect(tileOf(page, 'T3')).toHaveAttribute('data-state', 'open');
  await expect(tileOf(page, 'T3')).toContainText('Occupied');
  await expect(tileOf(page, 'T3')).toContainText('₹63.00');
  await expect(tileOf(page, 'T3')).toContainText(/\d+ min · 1 KOT$/);
  await expect(tileOf(page, 'R2')).toHaveAttribute('data-state', 'printed');
  await expect(tileOf(page, 'R2')).toHaveAccessibleName(
    /^R2 \(Terrace\) Bill printed ₹63\.00 \d+ min \(awaiting payment\)$/,
  );
  const other = page.locator('[data-test="tables-area"]').last();
  await expect(other.locator('h3')).toHaveText('Other');
  await expect(other.locator('[data-test="table-tile"]')).toHaveText([/^Gone 1.*Occupied/]);
  await page.screenshot({ path: test.info().outputPath('tables-open-bills.png') });

  // A click on an occupied table opens its bill.
  await tileOf(page, 'T3').click();
  const editor = page.locator('[data-test="bill-editor"]');
  await expect(editor).toBeVisible();
  await expect(editor.locator('[data-test="table-no"]')).toHaveText('T3');
  await expect(editor.locator('[data-test="order-line"]')).toHaveCount(1);
  await page.keyboard.press('Escape');
  await expect(editor).toBeHidden();
  await expect(tileOf(page, 'T3')).toBeFocused();

  // Its table cannot be removed while the bill is open.
  await openSettingsTables(page);
  const ground = areaSection(page, 'Ground floor');
  await ground.locator('[data-table="T3"] [data-test="remove-table"]').click();
  await expect(ground.getByRole('alert')).toHaveText(
    /^Table T3 has a bill \(KOT \d+, ₹63\.00\) open\. Settle it or move it to another table first\.$/,
  );
  await expect(ground.locator('[data-table="T3"]')).toHaveCount(1);
});

test('"Move table" and "Merge" from the editor of a table\'s bill', async ({ page }) => {
  const bills = (method, args) => serve.bridge('BillsCollection', method, args);
  const line = { id: 1, title: 'Cup', name: 'Masala Chai', quantity: 2, price: 30, discount: 0, cgst: 2.5, sgst: 2.5 };
  const draft = (tableNo) => ({
    CustomerName: '',
    CustomerAddress: '',
    Paid: false,
    Data: { orderType: 'dine-in', tableNo, customerNumber: '+91 ', paymentType: 'Cash', items: [line] },
  });
  const t7 = await bills('OpenBill', [draft('T7')]);
  await bills('SendRound', [t7.ID, t7.Version]);
  await bills('OpenBill', [draft('T8')]);

  await openBilling(page);
  await page.keyboard.press('F6');
  const editor = page.locator('[data-test="bill-editor"]');
  await tileOf(page, 'T7').click();
  await expect(editor.locator('[data-test="table-no"]')).toHaveText('T7');
  await editor.locator('[data-test="move-table"]').click();
  const move = page.locator('[data-test="move-table-dialog"]');
  // The free tables only, the first one focused; arrows and Enter pick.
  await expect(move.locator('[data-test="move-choice"]').first()).toBeFocused();
  await expect(move.locator('[data-test="move-choice"]', { hasText: /^T8$/ })).toHaveCount(0);
  await expect(move.locator('[data-test="move-choice"]').nth(1)).toHaveText('Table-2');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await expect(move).toHaveCount(0);
  await expect(editor.locator('[data-test="table-no"]')).toHaveText('Table-2');

  await editor.locator('[data-test="merge-bill"]').click();
  const merge = page.locator('[data-test="merge-dialog"]');
  await expect(merge.locator('[data-test="merge-choice"]').first()).toBeFocused();
  await merge.locator('[data-test="merge-choice"]', { hasText: /^T8: ₹63\.00/ }).click();
  await expect(merge).toHaveCount(0);
  await expect(editor.locator('[data-test="order-line"]').first()).toBeVisible();
  await page.keyboard.press('Escape');
  const question = page.getByRole('alertdialog');
  if (await question.count())
    await question
      .getByRole('button', { name: /^(Close|Send)/ })
      .first()
      .click();
  await expect(editor).toBeHidden();

  await expect(tileOf(page, 'T7')).toHaveAttribute('data-state', 'free');
  await expect(tileOf(page, 'T8')).toHaveAttribute('data-state', 'free');
  await expect(tileOf(page, 'Table-2')).toHaveAttribute('data-state', 'open');
  await expect(tileOf(page, 'Table-2')).toContainText('₹126.00');
});

test("the report: a bill's kitchen history in its details, and the month's cancellations", async ({ page }) => {
  const now = Date.now();
  const at = (minutesAgo) => new Date(now - minutesAgo * 60000).toISOString();
  const dal = { id: 12, title: 'Full', name: 'Dal Makhani' };
  const data = {
    customerNumber: '+91 98100 00000',
    orderType: 'dine-in',
    paymentType: 'Cash',
    tableNo: 'T5',
    state: 'settled',
    invoice_number: 'K-1',
    kot: 7,
    items: [{ ...dal, quantity: 1, price: 210, discount: 0, cgst: 2.5, sgst: 2.5, sent: 1, kots: [7] }],
    kitchen: {
      rounds: [{ kot: 7, at: at(50), lines: [{ ...dal, quantity: 2 }] }],
      cancellations: [{ kot: 7, at: at(40), ...dal, quantity: 1, reason: 'Customer changed mind', amount: 210 }],
    },
  };
  await serve.bridge('ModelsCollection', 'CreateInvoice', ['', '', 220.5, true, data]);
  await serve.open(page);
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.locator('.p-drawer').getByRole('button', { name: 'Report' }).click();
  const stored = await serve.bridge('ModelsCollection', 'ListInvoices', [
    'all',
    '2000-01-01T00:00:00.000Z',
    '2100-01-01T00:00:00.000Z',
  ]);
  const id = stored.find((b) => b.Data?.invoice_number === 'K-1').ID;
  await page
    .locator('.report-table tbody > tr')
    .filter({ has: page.locator('td').first().getByText(String(id), { exact: true }) })
    .locator('td')
    .nth(2)
    .click();
  const dialog = page.locator('.invoice-details');
  await expect(dialog.getByRole('heading', { name: 'Kitchen' })).toBeVisible();
  await expect(dialog.locator('[data-test="invoice-rounds"] tbody tr td')).toHaveText([
    '7',
    new Date(at(50)).toLocaleString('en-US'),
    '2 × Dal Makhani (Full)',
  ]);
  await expect(dialog.locator('[data-test="invoice-cancellations"] tbody tr td')).toHaveText([
    new Date(at(40)).toLocaleString('en-US'),
    '7',
    'Dal Makhani (Full)',
    '1',
    'Customer changed mind',
    '₹210.00',
  ]);
  await dialog.getByRole('button', { name: 'Close' }).click();

  await page.getByRole('tab', { name: 'Cancellations' }).click();
  // Other bills of this file's earlier tests are in the month too, none with a cancellation.
  await expect(page.locator('[data-test="cancellations-summary"]')).toHaveText(
    /^1 cancellation, ₹210\.00 in all, in \d+ bills$/,
  );
  await expect(page.locator('[data-test="cancellation-rows"] tbody tr td')).toHaveText([
    new Date(at(40)).toLocaleString('en-US'),
    'T5',
    'K-1',
    'Dal Makhani (Full)',
    '1',
    'Customer changed mind',
    '₹210.00',
  ]);
});
