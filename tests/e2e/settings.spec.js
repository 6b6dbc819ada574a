// The settings screen in the browser host: its tab frame, the category and
// product lists with their editors, CSV templates and imports, and the
// business settings form with its invoice preview, logo, printers and save.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LISTENING, expect, newLaunchUrl, platform, test, useServe } from './harness.js';

// Playwright loads spec files as CommonJS; the fallback is the suite's
// working directory, frontend/.
const here = typeof __dirname === 'string' ? __dirname : join(process.cwd(), '..', 'tests', 'e2e');
const fixtures = join(here, '..', 'fixtures', 'settings');
const fixture = (name) => join(fixtures, name);

// Stands in for PowerShell's printer listing (the host has no spooler).
// Under Wine the stand-in powershell.exe lists the same two names.
const FAKE_PATH = `${join(fixtures, 'bin')}:${process.env.PATH}`;
const PRINTERS = { PATH: FAKE_PATH, STANDIN_PRINTERS: 'Kitchen Printer|Front Desk' };
const serve = useServe({ scriptedDialogs: true, env: PRINTERS });

// The flows below are long (the last one runs two servers in turn) and the
// machine is shared; give them room beyond the suite's default.
test.describe.configure({ timeout: 180_000 });

// ---- helpers ---------------------------------------------------------------------------

// Opens the settings screen through the sidebar; `load` first loads the page
// from this file's server.
async function openSettings(page, { load = true } = {}) {
  if (load) await serve.open(page);
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.locator('.p-drawer').getByRole('button', { name: 'Settings' }).click();
  await expect(page.locator('[data-screen]')).toHaveAttribute('data-screen', 'settings');
}

const tab = (page, name) => page.getByRole('tab', { name, exact: true });

// Every bridge call the page makes, in the order it sends them.
// The shell's answer as on Windows, so tickets take the spooler's path.
async function asWindows(page) {
  await page.route('**/bridge', async (route) => {
    const call = route.request().postDataJSON();
    if (call?.object === 'runtime' && call.method === 'Environment') {
      await route.fulfill({ status: 200, contentType: 'application/json', body: '{"result":{"platform":"windows"}}' });
    } else {
      await route.fallback();
    }
  });
}

function recordCalls(page) {
  const calls = [];
  page.on('request', (req) => {
    if (req.method() === 'POST' && new URL(req.url()).pathname === '/bridge') {
      try {
        calls.push(req.postDataJSON());
      } catch {
        // not a bridge call of the page
      }
    }
  });
  return calls;
}

const answered = (page, method) =>
  page.waitForResponse((r) => r.url().endsWith('/bridge') && r.request().postDataJSON()?.method === method);

async function newMessage(action) {
  const before = (await serve.messages()).length;
  await action();
  await expect.poll(async () => (await serve.messages()).length).toBeGreaterThan(before);
  return (await serve.messages()).at(-1);
}

async function categoryNamed(name) {
  return (await serve.bridge('ModelsCollection', 'ListCategories')).filter((c) => c.Name === name);
}

async function productsNamed(name) {
  return (await serve.bridge('ModelsCollection', 'ListProducts')).filter((p) => p.Name === name);
}

// Types into a PrimeVue number field the way a user does.
async function typeNumber(input, text) {
  await input.click();
  await input.press('Control+a');
  await input.press('Backspace');
  if (text !== '') await input.pressSequentially(text);
  await input.blur();
}

const confirmDialog = (page) => page.locator('.p-confirmdialog');

// A dialog's own button by its text (the title bar's close control is also
// called "Close").
const dialogButton = (dialog, text) => dialog.locator('button').filter({ hasText: new RegExp(`^${text}$`) });

// ---- the frame -------------------------------------------------------------------------

test.describe('settings frame', () => {
  test('six tabs in a column, "Category" first every time the screen opens', async ({ page }) => {
    await openSettings(page);
    await expect(page.getByRole('tablist').first().getByRole('tab')).toHaveText([
      'Category',
      'Product',
      'Variables',
      'Tables',
      'Backups',
      'About',
    ]);
    await expect(tab(page, 'Category')).toHaveAttribute('aria-selected', 'true');
    const boxes = await Promise.all(['Category', 'About'].map((n) => tab(page, n).boundingBox()));
    expect(boxes[1].y).toBeGreaterThan(boxes[0].y);
    expect(Math.abs(boxes[1].x - boxes[0].x)).toBeLessThan(2);

    await tab(page, 'About').click();
    await expect(page.getByRole('heading', { name: 'About', level: 3 })).toBeVisible();
    await expect(page.getByText('Quick Support Access')).toBeVisible();
    await expect(page.getByText('Company Information')).toBeVisible();
    await expect(page.getByText('v2.5')).toBeVisible();
    // Only the active tab's content exists.
    await expect(page.locator('.category-tab')).toHaveCount(0);

    await page.getByRole('img', { name: 'Pelmora App' }).click();
    await openSettings(page, { load: false });
    await expect(tab(page, 'Category')).toHaveAttribute('aria-selected', 'true');
    await expect(page.locator('.category-tab')).toBeVisible();
  });
});

// ---- categories ------------------------------------------------------------------------

test.describe('categories', () => {
  test('create, edit with Close and with Save, delete through the confirmation', async ({ page }) => {
    await openSettings(page);
    const list = page.locator('.category-tab');

    await list.getByRole('button', { name: 'New' }).click();
    const create = page.getByRole('dialog', { name: 'Create' });
    await expect(create.getByLabel('Name', { exact: true })).toHaveValue('');
    await create.getByLabel('Name', { exact: true }).fill('Snacks');
    await create.getByLabel('Description', { exact: true }).fill('Crisp, hot');
    await create.getByRole('button', { name: 'Save' }).click();
    await expect(create).toHaveCount(0);
    await expect(list.getByRole('row', { name: /Snacks/ })).toBeVisible();
    const [stored] = await categoryNamed('Snacks');
    expect(stored).toMatchObject({ Name: 'Snacks', Description: 'Crisp, hot', Data: {} });

    // Close drops the edit.
    await list
      .getByRole('row', { name: /Snacks/ })
      .getByRole('button', { name: 'Edit' })
      .click();
    const update = page.getByRole('dialog', { name: 'Update' });
    await expect(update.getByLabel('Name', { exact: true })).toHaveValue('Snacks');
    await update.getByLabel('Name', { exact: true }).fill('Changed');
    await dialogButton(update, 'Close').click();
    await expect(update).toHaveCount(0);
    await expect(list.getByRole('row', { name: /Snacks/ })).toBeVisible();
    expect(await categoryNamed('Changed')).toEqual([]);

    // Save stores it under the same ID.
    await list
      .getByRole('row', { name: /Snacks/ })
      .getByRole('button', { name: 'Edit' })
      .click();
    await update.getByLabel('Name', { exact: true }).fill('Light Bites');
    await update.getByRole('button', { name: 'Save' }).click();
    await expect(update).toHaveCount(0);
    const row = list.getByRole('row', { name: /Light Bites/ });
    await expect(row).toBeVisible();
    const [renamed] = await categoryNamed('Light Bites');
    expect(renamed.ID).toBe(stored.ID);
    expect(renamed.Description).toBe('Crisp, hot');

    // Cancel keeps the row; Delete removes it.
    await row.getByRole('button', { name: 'Delete' }).click();
    await expect(confirmDialog(page)).toContainText('Are you sure you want to proceed?');
    await expect(confirmDialog(page).getByRole('button', { name: 'Delete' })).toHaveClass(/p-button-danger/);
    await confirmDialog(page).getByRole('button', { name: 'Cancel' }).click();
    await expect(confirmDialog(page)).toHaveCount(0);
    await expect(row).toBeVisible();
    expect(await categoryNamed('Light Bites')).toHaveLength(1);

    await row.getByRole('button', { name: 'Delete' }).click();
    await confirmDialog(page).getByRole('button', { name: 'Delete' }).click();
    await expect(row).toHaveCount(0);
    expect(await categoryNamed('Light Bites')).toEqual([]);
  });

  test('a blank or taken name is refused with the reason, the editor kept as typed; a new one is offered at once by the product editor', async ({
    page,
  }) => {
    await openSettings(page);
    await page.locator('.category-tab').getByRole('button', { name: 'New' }).click();
    await page.getByRole('dialog', { name: 'Create' }).getByLabel('Name', { exact: true }).fill('Pantry-Only');
    await page.getByRole('dialog', { name: 'Create' }).getByRole('button', { name: 'Save' }).click();
    await expect(page.locator('.category-tab').getByRole('row', { name: /Pantry-Only/ })).toBeVisible();

    const before = (await serve.bridge('ModelsCollection', 'ListCategories')).length;
    for (const [typed, reason] of [
      ['   ', 'A category needs a name.'],
      [' pantry-ONLY ', 'There is already a category named "Pantry-Only"; use another name.'],
    ]) {
      await page.locator('.category-tab').getByRole('button', { name: 'New' }).click();
      const creating = page.getByRole('dialog', { name: 'Create' });
      await creating.getByLabel('Name', { exact: true }).fill(typed);
      await creating.getByRole('button', { name: 'Save' }).click();
      const told = page.locator('.p-toast-message', { hasText: reason });
      await expect(told).toContainText('Not saved');
      await expect(creating).toBeVisible();
      await expect(creating.getByLabel('Name', { exact: true })).toHaveValue(typed);
      await dialogButton(creating, 'Close').click();
      await expect(creating).toHaveCount(0);
    }
    expect(await serve.bridge('ModelsCollection', 'ListCategories')).toHaveLength(before);

    // The product tab is built afresh and so lists the new categories.
    await tab(page, 'Product').click();
    await page.locator('.product-tab').getByRole('button', { name: 'New' }).click();
    const editor = page.getByRole('dialog', { name: 'Create' });
    await expect(editor.locator('#product-category')).toHaveText('Select a Category');
    await editor.locator('#product-category').click();
    await expect(page.getByRole('option', { name: 'Pantry-Only' })).toBeVisible();
    const stored = await serve.bridge('ModelsCollection', 'ListCategories');
    await expect(page.getByRole('option')).toHaveCount(stored.length);
    await page.keyboard.press('Escape');
  });

  test('the template goes through the save dialog with its description quoted', async ({ page }) => {
    await openSettings(page);
    const target = join(serve.home, 'category.csv');
    await serve.pushDialogAnswers([target]);
    const message = await newMessage(() =>
      page.locator('.category-tab').getByRole('button', { name: 'Get Import Template' }).click(),
    );
    expect(message).toEqual({ title: 'Success', text: 'CSV file has been successfully saved.' });
    expect(readFileSync(target, 'utf8')).toBe('Name,Description\nBeverages,"Drinks such as tea, coffee, and juice."\n');
  });

  test('Import CSV previews the file, stores it on "Import" and reloads the list', async ({ page }) => {
    await openSettings(page);
    const list = page.locator('.category-tab');
    await serve.pushDialogAnswers([fixture('categories.csv')]);
    await list.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.locator('.import-preview');
    await expect(dialog.locator('.import-summary')).toHaveText('2 categories to create, 0 lines skipped.');
    await dialogButton(dialog, 'Import').click();
    await expect(dialog).toBeHidden();
    await expect(list.getByRole('row', { name: /Starters/ })).toContainText('Soups, salads and small plates');
    await expect(list.getByRole('row', { name: /Desserts/ })).toBeVisible();
  });

  test('columns sort ascending, descending, then not at all', async ({ page }) => {
    for (const name of ['Zeta', 'Alpha']) await serve.bridge('ModelsCollection', 'CreateCategory', [name, '', {}]);
    await openSettings(page);
    const names = () => page.locator('.category-tab tbody tr td:nth-child(2)').allTextContents();
    await expect.poll(async () => (await names()).includes('Alpha')).toBe(true);
    const unsorted = await names();
    const header = page.locator('.category-tab').getByRole('columnheader', { name: 'Name' });
    await expect(header).toHaveAttribute('aria-sort', 'none');
    await header.click();
    await expect(header).toHaveAttribute('aria-sort', 'ascending');
    // Empty names (stored by an earlier test) go last either way; the others
    // follow the text.
    const named = (list) => list.filter((n) => n !== '');
    const collator = new Intl.Collator(undefined, { numeric: true });
    const ascending = await names();
    expect(named(ascending)).toEqual(named(unsorted).sort(collator.compare));
    await header.click();
    await expect(header).toHaveAttribute('aria-sort', 'descending');
    expect(named(await names())).toEqual(named(ascending).reverse());
    await header.click();
    await expect(header).toHaveAttribute('aria-sort', 'none');
    expect(await names()).toEqual(unsorted);
  });
});

// ---- products --------------------------------------------------------------------------

test.describe('products', () => {
  test('"New" then "Save" without changes stores the defaults', async ({ page }) => {
    await openSettings(page);
    await tab(page, 'Product').click();
    const before = (await productsNamed('Untitled')).length;
    await page.locator('.product-tab').getByRole('button', { name: 'New' }).click();
    const editor = page.getByRole('dialog', { name: 'Create' });
    await expect(editor.getByLabel('Name', { exact: true })).toHaveValue('Untitled');
    await editor.getByRole('button', { name: 'Save' }).click();
    await expect(editor).toHaveCount(0);
    await expect.poll(async () => (await productsNamed('Untitled')).length).toBe(before + 1);
    const stored = (await productsNamed('Untitled')).at(-1);
    expect(stored).toMatchObject({ Name: 'Untitled', Description: '...', CategoryID: 0 });
    expect(stored.Data).toEqual({
      type: 'veg',
      hsn: '',
      cgst: 0,
      sgst: 0,
      igst: 0,
      service_charge: 0,
      items: [],
    });
  });

  test('the editor: options by identity, add-on, cleared price, taxes, category and type', async ({ page }) => {
    await serve.bridge('ModelsCollection', 'CreateCategory', ['Mains', '', {}]);
    const [mains] = await categoryNamed('Mains');
    await openSettings(page);
    await tab(page, 'Product').click();
    await page.locator('.product-tab').getByRole('button', { name: 'New' }).click();
    const editor = page.getByRole('dialog', { name: 'Create' });
    await editor.getByLabel('Name', { exact: true }).fill('Dal Makhani');

    await editor.locator('#product-category').click();
    await page.getByRole('option', { name: 'Mains' }).click();
    await editor.locator('#product-type').click();
    await page.getByRole('option', { name: 'Non-Veg' }).click();

    const rows = editor.locator('#productItemTable tbody tr');
    for (let i = 0; i < 3; i++) await editor.getByRole('button', { name: 'Item' }).click();
    await expect(rows).toHaveCount(3);
    const options = [
      ['Half', '120'],
      ['Half', '999'],
      ['Full', '200'],
    ];
    for (const [i, [title, price]] of options.entries()) {
      await rows.nth(i).getByLabel('Option name', { exact: true }).fill(title);
      await typeNumber(rows.nth(i).getByLabel('Price', { exact: true }), price);
    }
    // Same title as the first: only the pressed one goes.
    await rows.nth(1).getByRole('button', { name: 'Remove' }).click();
    await expect(rows).toHaveCount(2);
    await expect(rows.nth(0).getByLabel('Price', { exact: true })).toHaveValue('₹120.00');
    await rows.nth(1).getByRole('button', { name: 'No' }).click();
    await expect(rows.nth(1).getByRole('button', { name: 'Yes' })).toBeVisible();
    await typeNumber(rows.nth(1).getByLabel('Discount', { exact: true }), '');

    // "Taxes" starts collapsed.
    await expect(editor.getByLabel('HSN Code', { exact: true })).toBeHidden();
    await editor.getByText('Taxes', { exact: true }).click();
    await editor.getByLabel('HSN Code', { exact: true }).fill('2202');
    await typeNumber(editor.getByLabel('CSGST Tax', { exact: true }), '2.5');
    await typeNumber(editor.getByLabel('SGST Tax', { exact: true }), '2.5');
    await typeNumber(editor.getByLabel('Service Charges', { exact: true }), '5');

    await editor.getByRole('button', { name: 'Save' }).click();
    await expect(editor).toHaveCount(0);
    await expect.poll(async () => (await productsNamed('Dal Makhani')).length).toBe(1);
    const [stored] = await productsNamed('Dal Makhani');
    expect(stored.CategoryID).toBe(mains.ID);
    expect(stored.Data).toEqual({
      type: 'non-veg',
      hsn: '2202',
      cgst: 2.5,
      sgst: 2.5,
      igst: 0,
      service_charge: 5,
      items: [
        { optional: false, title: 'Half', description: '', price: 120, discount: 0 },
        { optional: true, title: 'Full', description: '', price: 200, discount: null },
      ],
    });

    // Reopened: the stored document as it is, "Taxes" collapsed again.
    const row = page.locator('.product-tab').getByRole('row', { name: /Dal Makhani/ });
    await row.getByRole('button', { name: 'Edit' }).click();
    const update = page.getByRole('dialog', { name: 'Update' });
    await expect(update.locator('#productItemTable tbody tr')).toHaveCount(2);
    await expect(update.getByLabel('HSN Code', { exact: true })).toBeHidden();
    await expect(update.locator('#product-category')).toHaveText('Mains');

    // Removing every option stores an empty list.
    for (let i = 0; i < 2; i++)
      await update.locator('#productItemTable').getByRole('button', { name: 'Remove' }).first().click();
    await update.getByRole('button', { name: 'Save' }).click();
    await expect(update).toHaveCount(0);
    await expect.poll(async () => (await productsNamed('Dal Makhani'))[0].Data.items).toEqual([]);
  });

  test('a product of a deleted category shows the placeholder and keeps its category', async ({ page }) => {
    await serve.bridge('ModelsCollection', 'CreateCategory', ['Seasonal', '', {}]);
    const [seasonal] = await categoryNamed('Seasonal');
    await serve.bridge('ModelsCollection', 'CreateProduct', ['Mango Lassi', 'Cold', seasonal.ID, { type: 'veg' }]);
    await serve.bridge('ModelsCollection', 'DeleteCategory', [seasonal.ID]);
    await openSettings(page);
    await tab(page, 'Product').click();
    await page
      .locator('.product-tab')
      .getByRole('row', { name: /Mango Lassi/ })
      .getByRole('button', { name: 'Edit' })
      .click();
    const editor = page.getByRole('dialog', { name: 'Update' });
    await expect(editor.locator('#product-category')).toHaveText('Select a Category');
    // A document without options: "Item" starts the list.
    await expect(editor.locator('#productItemTable tbody tr')).toHaveCount(0);
    await editor.getByRole('button', { name: 'Item' }).click();
    await editor.getByRole('button', { name: 'Save' }).click();
    await expect(editor).toHaveCount(0);
    await expect.poll(async () => (await productsNamed('Mango Lassi'))[0].Data.items?.length).toBe(1);
    const [stored] = await productsNamed('Mango Lassi');
    expect(stored.CategoryID).toBe(seasonal.ID);
    expect(stored.Data).toEqual({
      type: 'veg',
      items: [{ optional: false, title: 'Untitled', description: '', price: 0, discount: 0 }],
    });
  });

  test('a new product in a category deleted meanwhile is refused with the reason, the editor kept as typed', async ({
    page,
  }) => {
    await serve.bridge('ModelsCollection', 'CreateCategory', ['Closing Soon', '', {}]);
    const [closing] = await categoryNamed('Closing Soon');
    await openSettings(page);
    await tab(page, 'Product').click();
    await page.locator('.product-tab').getByRole('button', { name: 'New' }).click();
    const editor = page.getByRole('dialog', { name: 'Create' });
    await editor.getByLabel('Name', { exact: true }).fill('Last Batch');
    await editor.locator('#product-category').click();
    await page.getByRole('option', { name: 'Closing Soon' }).click();
    await serve.bridge('ModelsCollection', 'DeleteCategory', [closing.ID]);
    await editor.getByRole('button', { name: 'Save' }).click();
    await expect(
      page.locator('.p-toast-message', { hasText: 'The category chosen for this product does not exist' }),
    ).toContainText('Not saved');
    await expect(editor).toBeVisible();
    await expect(editor.getByLabel('Name', { exact: true })).toHaveValue('Last Batch');
    await expect(editor.locator('#product-category')).toHaveText('Closing Soon');
    expect(await productsNamed('Last Batch')).toEqual([]);
    await dialogButton(editor, 'Close').click();
    await expect(editor).toHaveCount(0);
  });

  test('delete asks first', async ({ page }) => {
    await serve.bridge('ModelsCollection', 'CreateProduct', ['Old Special', '', 0, {}]);
    await openSettings(page);
    await tab(page, 'Product').click();
    const row = page.locator('.product-tab').getByRole('row', { name: /Old Special/ });
    await row.getByRole('button', { name: 'Delete' }).click();
    await confirmDialog(page).getByRole('button', { name: 'Cancel' }).click();
    await expect(row).toBeVisible();
    await row.getByRole('button', { name: 'Delete' }).click();
    await confirmDialog(page).getByRole('button', { name: 'Delete' }).click();
    await expect(row).toHaveCount(0);
    expect(await productsNamed('Old Special')).toEqual([]);
  });

  test('the template is written as documented', async ({ page }) => {
    await openSettings(page);
    await tab(page, 'Product').click();
    const target = join(serve.home, 'product.csv');
    await serve.pushDialogAnswers([target]);
    const message = await newMessage(() =>
      page.locator('.product-tab').getByRole('button', { name: 'Get Import Template' }).click(),
    );
    expect(message.title).toBe('Success');
    expect(readFileSync(target, 'utf8')).toBe(readFileSync(fixture('product-template.csv'), 'utf8'));
  });

  test('importing the template: a preview, nothing stored until "Import", then Lemonade and Soda', async ({ page }) => {
    await serve.bridge('ModelsCollection', 'CreateCategory', ['Beverages', 'Drinks', {}]);
    const [beverages] = await categoryNamed('Beverages');
    await openSettings(page);
    await tab(page, 'Product').click();
    const list = page.locator('.product-tab');
    await serve.pushDialogAnswers([fixture('product-template.csv')]);
    await list.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.locator('.import-preview');
    await expect(dialog.locator('.import-summary')).toHaveText('2 products to create, 0 to update, 0 lines skipped.');
    await expect(dialog.locator('.import-problems')).toHaveCount(0);
    expect(await productsNamed('Lemonade')).toHaveLength(0);
    await dialogButton(dialog, 'Import').click();
    await expect(dialog).toBeHidden();
    await expect(list.getByRole('row', { name: /Lemonade/ })).toBeVisible();
    await expect(list.getByRole('row', { name: /Soda/ })).toBeVisible();

    const data = (options) => ({
      type: 'veg',
      hsn: '0',
      cgst: 2.5,
      sgst: 2.5,
      igst: 0,
      service_charge: 0,
      items: options.map(([title, price]) => ({ optional: false, title, description: '', price, discount: 0 })),
    });
    const [lemonade] = await productsNamed('Lemonade');
    const [soda] = await productsNamed('Soda');
    expect(lemonade).toMatchObject({ Description: 'Lemonade', CategoryID: beverages.ID });
    expect(lemonade.Data).toEqual(
      data([
        ['Small', 150],
        ['Medium', 200],
        ['Large', 250],
        ['X-Large', 280],
      ]),
    );
    expect(soda).toMatchObject({ Description: 'Soda', CategoryID: beverages.ID });
    expect(soda.Data).toEqual(data([['Small', 144]]));
    expect(await productsNamed('Lemonade')).toHaveLength(1);
  });

  test('an import whose file is not chosen stops after the first step', async ({ page }) => {
    await openSettings(page);
    await tab(page, 'Product').click();
    const calls = recordCalls(page);
    await serve.pushDialogAnswers([null]);
    await Promise.all([
      answered(page, 'PreviewProductCSV'),
      page.locator('.product-tab').getByRole('button', { name: 'Import CSV' }).click(),
    ]);
    // Anything the import would send next goes out before this refresh.
    await Promise.all([
      answered(page, 'ListProducts'),
      page.locator('.product-tab').getByRole('button', { name: 'Refresh' }).click(),
    ]);
    expect(calls.map((c) => c.method)).not.toContain('CommitCSVImport');
    await expect(page.locator('.import-preview')).toHaveCount(0);
  });

  test('a file with a problem line: the preview says where, and Cancel stores nothing', async ({ page }) => {
    await serve.bridge('ModelsCollection', 'CreateCategory', ['Snacks', 'Small plates', {}]);
    await openSettings(page);
    await tab(page, 'Product').click();
    await serve.pushDialogAnswers([fixture('products-with-problems.csv')]);
    await page.locator('.product-tab').getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.locator('.import-preview');
    await expect(dialog.locator('.import-summary')).toHaveText('1 product to create, 0 to update, 2 lines skipped.');
    await expect(dialog.locator('.import-problems li')).toHaveText([
      "line 3: price 'abc' is not a number",
      "line 4: category 'Snaks' does not exist \u2014 did you mean 'Snacks'?",
    ]);
    await dialogButton(dialog, 'Cancel').click();
    await expect(dialog).toBeHidden();
    expect(await productsNamed('Samosa')).toEqual([]);
  });
});

// ---- business settings -----------------------------------------------------------------

async function openVariables(page, options) {
  await openSettings(page, options);
  await tab(page, 'Variables').click();
  await expect(page.getByRole('heading', { name: 'Variables', level: 3 })).toBeVisible();
}

const preview = (page) => page.locator('.invoice-preview');

// The accepted payment methods: a group of boxes, one per method.
const METHOD_CHOICES = ['Due', 'Cash', 'Card', 'UPI', 'Other'];
const methodGroup = (page) => page.getByRole('group', { name: 'Accepted Payment Methods' });
const methodBox = (page, name) => methodGroup(page).getByRole('checkbox', { name, exact: true });
// The methods shown ticked, in the boxes' order.
const tickedMethods = (page) => methodGroup(page).locator('input:checked + label');

async function storedMethods() {
  return (await serve.bridge('UtilsCollection', 'ReadJson', ['configVariables']))?.payment?.acceptedMethods;
}

async function storeMethods(list) {
  const doc = (await serve.bridge('UtilsCollection', 'ReadJson', ['configVariables'])) ?? {};
  await serve.bridge('UtilsCollection', 'WriteJson', [
    'configVariables',
    { ...doc, payment: { ...(doc.payment ?? {}), acceptedMethods: list } },
  ]);
}

// "Save" and its question answered, once the settings document is written.
async function saveVariables(page) {
  await page.locator('.variables-form').getByRole('button', { name: 'Save' }).click();
  await Promise.all([
    page.waitForResponse((r) => {
      const call = r.url().endsWith('/bridge') && r.request().postDataJSON();
      return call?.method === 'WriteJson' && call.args[0] === 'configVariables';
    }),
    confirmDialog(page).getByRole('button', { name: 'Save' }).click(),
  ]);
}

test.describe('business settings', () => {
  test('preview shows the number the next new bill gets, follows every field and counts deleted bills', async ({
    page,
  }) => {
    await openVariables(page);
    const highest = (prefix) => serve.bridge('ModelsCollection', 'HighestInvoiceNumber', [prefix]);
    await tab(page, 'Setting').click();
    // Start number 1: the first bill is 2, or one above the highest number issued.
    await expect(preview(page)).toHaveText(String(Math.max(1, await highest('')) + 1));

    const start = page.getByLabel('Invoice Start Number', { exact: true });
    await typeNumber(start, '');
    await expect(preview(page)).toHaveText(String((await highest('')) + 1));
    await page.getByLabel('Invoice Prefix', { exact: true }).fill('INV-');
    await expect(preview(page)).toHaveText(`INV-${(await highest('INV-')) + 1}`);

    // A bill numbered INV-41 and then deleted still holds its number; it shows on the next edit of any field.
    await serve.bridge('ModelsCollection', 'CreateInvoice', [
      'Walk-in',
      '',
      10,
      true,
      { invoice_number: 'INV-41', items: [{ name: 'Tea', quantity: 1, price: 10 }] },
    ]);
    const rows = await serve.bridge('ModelsCollection', 'ListInvoices', [
      'all',
      '2000-01-01T00:00:00.000Z',
      '2100-01-01T00:00:00.000Z',
    ]);
    await serve.bridge('ModelsCollection', 'DeleteInvoice', [rows.find((r) => r.Data?.invoice_number === 'INV-41').ID]);
    await tab(page, 'Address').click();
    await page.getByLabel('City', { exact: true }).fill('Kochi');
    await tab(page, 'Setting').click();
    await expect(preview(page)).toHaveText('INV-42');
  });

  test('every tab shows its fields; currency, language and time zone are read-only', async ({ page }) => {
    await openVariables(page);
    const inner = page.locator('.variables-form').getByRole('tab');
    await expect(inner).toHaveText(['Business', 'Address', 'Tax', 'Payment', 'Setting', 'Printer']);
    await expect(page.getByRole('img', { name: 'Business logo' })).toBeVisible();
    await expect(page.getByLabel('FSSAI License', { exact: true })).toHaveAttribute(
      'placeholder',
      'Enter your 14-digit license number',
    );
    await tab(page, 'Address').click();
    await expect(page.getByLabel('Business Hours', { exact: true })).toHaveAttribute(
      'placeholder',
      'e.g., Mon-Fri, 9AM-5PM',
    );
    await tab(page, 'Tax').click();
    await expect(page.getByLabel('CGST Rate', { exact: true })).toHaveValue('2.5 %');
    await tab(page, 'Payment').click();
    await expect(page.getByText('List the payment methods your business accepts')).toBeVisible();
    await tab(page, 'Setting').click();
    for (const [label, value] of [
      ['Currency', 'INR'],
      ['Language Preference', 'English'],
      ['Time Zone', 'Asia/Kolkata'],
    ]) {
      await expect(page.getByLabel(label)).toBeDisabled();
      await expect(page.getByLabel(label)).toHaveValue(value);
    }
    await expect(page.getByLabel('Takeaway Enabled', { exact: true })).toBeChecked();
    await expect(page.getByLabel('Delivery Enabled', { exact: true })).not.toBeChecked();
    // The two check boxes share a row; the KOT day option has the next.
    const take = await page.getByText('Takeaway Enabled').boundingBox();
    const deliver = await page.getByText('Delivery Enabled').boundingBox();
    expect(Math.abs(take.y - deliver.y)).toBeLessThan(2);
    expect(deliver.x).toBeGreaterThan(take.x);
    await expect(page.getByLabel('Start KOT numbers again each day', { exact: true })).not.toBeChecked();
    const daily = await page.getByText('Start KOT numbers again each day').boundingBox();
    expect(daily.y).toBeGreaterThan(take.y + 2);
  });

  test('leaving the tab or pressing Reset drops edits', async ({ page }) => {
    await openVariables(page);
    const name = page.getByLabel('Business Name', { exact: true });
    const stored = await name.inputValue();
    await name.fill('Not Saved Cafe');
    await tab(page, 'About').click();
    await tab(page, 'Variables').click();
    await expect(page.getByLabel('Business Name', { exact: true })).toHaveValue(stored);

    await page.getByLabel('Business Name', { exact: true }).fill('Also Not Saved');
    await page.getByRole('button', { name: 'Reset' }).click();
    await expect(page.getByLabel('Business Name', { exact: true })).toHaveValue(stored);
    await expect(confirmDialog(page)).toHaveCount(0);
  });

  test('logo "Change" shows the uploaded picture; Reset brings the stored one back', async ({ page }) => {
    await openVariables(page);
    const logo = page.getByRole('img', { name: 'Business logo' });
    const original = await logo.getAttribute('src');

    // A cancelled dialog leaves the logo alone.
    await serve.pushDialogAnswers([null]);
    await Promise.all([answered(page, 'UploadFile'), page.getByRole('button', { name: 'Change' }).click()]);
    await expect(logo).toHaveAttribute('src', original);

    await serve.pushDialogAnswers([fixture('logo.png')]);
    const [picture] = await Promise.all([
      page.waitForResponse((r) => /\/\d{14}\.png$/.test(new URL(r.url()).pathname)),
      page.getByRole('button', { name: 'Change' }).click(),
    ]);
    await expect(logo).toHaveAttribute('src', /^\d{14}\.png$/);
    expect(picture.status()).toBe(200);
    expect(Buffer.compare(await picture.body(), readFileSync(fixture('logo.png')))).toBe(0);
    await expect.poll(() => logo.evaluate((img) => img.complete && img.naturalWidth)).toBe(40);

    await page.getByRole('button', { name: 'Reset' }).click();
    await expect(logo).toHaveAttribute('src', original);
  });

  test("accepted methods: ticked in any order, stored in the boxes' order; the bill's choices stay", async ({
    page,
  }) => {
    // Stored in another order than the boxes', as a file written by hand may be.
    await storeMethods(['UPI', 'Cash']);
    await openVariables(page);
    const bill = page.locator('[data-test="bill-editor"]');
    for (const { tick, untick, stored } of [
      { tick: ['Other', 'Due'], untick: ['Cash'], stored: ['Due', 'UPI', 'Other'] },
      { tick: [], untick: ['Due', 'UPI', 'Other'], stored: [] },
      { tick: ['Card', 'Cash'], untick: [], stored: ['Cash', 'Card'] },
    ]) {
      await tab(page, 'Payment').click();
      const before = await storedMethods();
      await expect(methodGroup(page).getByRole('checkbox')).toHaveCount(METHOD_CHOICES.length);
      await expect(tickedMethods(page)).toHaveText(METHOD_CHOICES.filter((m) => before.includes(m)));
      for (const name of tick) await methodBox(page, name).check();
      for (const name of untick) await methodBox(page, name).uncheck();
      await saveVariables(page);
      expect(await storedMethods()).toStrictEqual(stored);

      // A new bill offers the same payment choices whatever the list holds, an empty one included.
      await page.getByRole('img', { name: 'Pelmora App' }).click();
      await page.locator('[data-test="new-invoice"]').click();
      await expect(bill.locator('[data-test="payment-type"] [aria-pressed]')).toHaveText([
        'Cash',
        'Card',
        'UPI',
        'Other',
      ]);
      await expect(bill.locator('[data-test="paid"] [aria-pressed]')).toHaveText(['Paid', 'Due']);
      await bill.locator('[data-test="editor-cancel"]').click();
      await expect(bill).toBeHidden();
      await openVariables(page, { load: false });
    }
  });

  test('printers are listed; Test Page uses only the saved printer', async ({ page }) => {
    await openVariables(page);
    await asWindows(page);
    const calls = recordCalls(page);
    const prints = () => calls.filter((c) => c.method === 'WindowsPrintReceipt');
    await tab(page, 'Printer').click();
    const select = page.locator('.variables-form .p-select');
    await expect(select).toContainText('Select Your Printer');
    await select.click();
    await expect(page.getByRole('option')).toHaveText(['Kitchen Printer', 'Front Desk']);
    await page.getByRole('option', { name: 'Kitchen Printer' }).click();

    // Nothing saved yet: no print, and the cashier is told why.
    await page.getByRole('button', { name: 'Test Page' }).click();
    await expect(page.locator('.p-toast-message', { hasText: 'Test page not printed' })).toContainText(
      'No printer is chosen',
    );
    await Promise.all([
      answered(page, 'WindowsGetPrinterNames'),
      page.getByRole('button', { name: 'Refresh' }).click(),
    ]);
    expect(prints()).toEqual([]);

    await page.locator('.variables-form').getByRole('button', { name: 'Save' }).click();
    await expect(confirmDialog(page)).toContainText('Are you sure to save changes?');
    await Promise.all([answered(page, 'WriteJson'), confirmDialog(page).getByRole('button', { name: 'Save' }).click()]);

    // An unsaved choice does not count.
    await select.click();
    await page.getByRole('option', { name: 'Front Desk' }).click();
    await Promise.all([answered(page, 'WindowsPrintReceipt'), page.getByRole('button', { name: 'Test Page' }).click()]);
    expect(prints()).toHaveLength(1);
    const [bytes, printer] = prints()[0].args;
    expect(printer).toBe('Kitchen Printer');
    const text = Buffer.from(bytes).toString('latin1');
    const head =
      '\x1b@\n\n\n\x1bE\x01\x1ba\x01\x1bM\x00\x1d!\x22POS Printing\n\x1d!\x00' +
      'Congratulation\nIf you can read this text\nprinter is working correctly.\n';
    const tail = '\x1bE\x00' + '\n'.repeat(12) + '\x1dV\x00\x1b?\n\x00';
    expect(text.startsWith(head)).toBe(true);
    expect(text.endsWith(tail)).toBe(true);
    // The date line: no comma survives and every byte is printable.
    expect(text.slice(head.length, -tail.length)).toMatch(/^Date : [\x20-\x7e]*\d{1,2}:\d{2}:\d{2}[\x20-\x7e]*\n$/);
    expect(text.slice(head.length, -tail.length)).not.toContain(',');
  });

  test('on Linux Test Page goes to the printer device; a missing device is told with Retry', async ({ page }) => {
    test.skip(platform === 'windows', 'the printer device is the Linux print path');
    await openVariables(page);
    const calls = recordCalls(page);
    await tab(page, 'Printer').click();
    await page.getByRole('button', { name: 'Test Page' }).click();
    // This server has no printer device: the device path fails, and says so.
    const failed = page.locator('.p-toast-message', { hasText: 'Test page not printed' });
    await expect(failed).toContainText('failed to open printer');
    await expect(failed.locator('[data-test="toast-action"]')).toHaveText('Retry');
    const device = calls.filter((c) => c.method === 'PrintReceipt');
    expect(device.length).toBeGreaterThan(0);
    expect(device[0].args[0].slice(0, 2)).toEqual([0x1b, 0x40]);
    expect(calls.filter((c) => c.method === 'WindowsPrintReceipt')).toEqual([]);
    await Promise.all([answered(page, 'PrintReceipt'), failed.locator('[data-test="toast-action"]').click()]);
  });

  test('the form takes its copy only once the stored settings have been read', async ({ page }) => {
    const doc = (await serve.bridge('UtilsCollection', 'ReadJson', ['configVariables'])) ?? {};
    await serve.bridge('UtilsCollection', 'WriteJson', [
      'configVariables',
      { ...doc, business: { ...(doc.business ?? {}), name: 'Slow Disk Cafe' } },
    ]);
    // The real answer, held back until the form is on screen.
    let release;
    const held = new Promise((resolve) => {
      release = resolve;
    });
    await page.route('**/bridge', async (route) => {
      const call = route.request().postDataJSON();
      if (call?.method === 'ReadJson' && call.args[0] === 'configVariables') await held;
      await route.continue();
    });
    await openVariables(page);
    await expect(page.locator('.variables-form')).toBeVisible();
    await expect(page.getByLabel('Business Name', { exact: true })).toHaveCount(0);
    release();
    await expect(page.getByLabel('Business Name', { exact: true })).toHaveValue('Slow Disk Cafe');
  });

  test('a saved printer that is not listed shows the placeholder but is still used and kept', async ({ page }) => {
    const doc = await serve.bridge('UtilsCollection', 'ReadJson', ['configVariables']);
    await serve.bridge('UtilsCollection', 'WriteJson', [
      'configVariables',
      { ...(doc ?? {}), printer: { identification: 'Gone Printer' } },
    ]);
    await openVariables(page);
    await asWindows(page);
    const calls = recordCalls(page);
    await tab(page, 'Printer').click();
    await expect(page.locator('.variables-form .p-select')).toContainText('Select Your Printer');
    await Promise.all([answered(page, 'WindowsPrintReceipt'), page.getByRole('button', { name: 'Test Page' }).click()]);
    expect(calls.find((c) => c.method === 'WindowsPrintReceipt').args[1]).toBe('Gone Printer');

    await page.locator('.variables-form').getByRole('button', { name: 'Save' }).click();
    await Promise.all([answered(page, 'WriteJson'), confirmDialog(page).getByRole('button', { name: 'Save' }).click()]);
    const written = calls.filter((c) => c.method === 'WriteJson' && c.args[0] === 'configVariables').at(-1);
    expect(written.args[1].printer.identification).toBe('Gone Printer');
  });
});

// ---- the lists by keyboard alone ------------------------------------------------------

// Presses Tab (or Shift+Tab) until `target` has focus; every step is a key.
async function tabTo(page, target, { back = false, limit = 40 } = {}) {
  for (let i = 0; i < limit; i++) {
    if (await target.evaluate((el) => el === document.activeElement)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  await expect(target).toBeFocused();
}

// Presses ↓ until the focused row is the one named `name`.
async function arrowTo(page, list, name, limit = 25) {
  const focusedText = () => list.locator('tbody tr:focus').textContent();
  for (let i = 0; i < limit && !(await focusedText().catch(() => '')).includes(name); i++) {
    await page.keyboard.press('ArrowDown');
  }
  await expect(list.locator('tbody tr:focus')).toContainText(name);
}

test.describe('keyboard', () => {
  test('categories and products without the mouse: new, edit, save, close, pages', async ({ page }) => {
    // More than a page of categories, so that Page Down has somewhere to go.
    for (let i = 1; i <= 21; i++) {
      await serve.bridge('ModelsCollection', 'CreateCategory', [`Kb Filler ${String(i).padStart(2, '0')}`, '', {}]);
    }
    await serve.open(page);
    const focused = page.locator(':focus');

    // To the settings screen: the menu, then its "Settings".
    await tabTo(page, page.getByRole('button', { name: 'Menu' }));
    await page.keyboard.press('Enter');
    await tabTo(page, page.locator('.p-drawer').getByRole('button', { name: 'Settings' }));
    await page.keyboard.press('Enter');
    await expect(page.locator('[data-screen]')).toHaveAttribute('data-screen', 'settings');
    const categories = page.locator('.category-tab');
    const newCategory = categories.getByRole('button', { name: 'New' });
    await expect(newCategory.locator('[data-key-hint]')).toHaveAttribute('data-key-hint', 'F2');
    await expect(newCategory).toHaveAttribute('aria-keyshortcuts', 'F2');

    // The help lists the lists' keys, not the bill's.
    await page.keyboard.press('F1');
    const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await expect(help).toContainText('New entry');
    await expect(help).toContainText('Close (asks first when it has unsaved changes)');
    await expect(help).not.toContainText('Save & Close');
    await page.keyboard.press('Escape');
    await expect(help).toBeHidden();

    // ---- a new category: typing goes to its name; Escape asks before dropping it
    await page.keyboard.press('F2');
    const create = page.getByRole('dialog', { name: 'Create' });
    await expect(create.getByLabel('Name', { exact: true })).toBeFocused();
    await page.keyboard.type('मिठाई Sweets');
    await page.keyboard.press('Tab');
    await expect(create.getByLabel('Description', { exact: true })).toBeFocused();
    await page.keyboard.type('Made here');
    // Focus stays in the dialog however far Tab goes.
    for (let i = 0; i < 8; i++) await page.keyboard.press('Tab');
    expect(await create.evaluate((dialog) => dialog.contains(document.activeElement))).toBe(true);
    await page.keyboard.press('Escape');
    const question = confirmDialog(page);
    await expect(question).toContainText('The category has changes that are not saved');
    await page.keyboard.press('Escape'); // keeps the entry
    await expect(question).toHaveCount(0);
    await expect(create.getByLabel('Name', { exact: true })).toHaveValue('मिठाई Sweets');
    await expect(create.getByRole('button', { name: 'Save' })).toHaveAttribute('aria-keyshortcuts', 'F9 Control+S');
    await page.keyboard.press('F9');
    await expect(create).toHaveCount(0);
    await expect(newCategory).toBeFocused();
    const [sweets] = await categoryNamed('मिठाई Sweets');
    expect(sweets).toMatchObject({ Description: 'Made here', Data: {} });

    // ---- the rows: Tab reaches them, Page Down turns the page, ↓ moves, Enter edits
    const firstRow = categories.locator('tbody tr').first();
    await tabTo(page, firstRow);
    await page.keyboard.press('PageDown');
    await expect(categories.locator('[data-test="pager"] [aria-current="page"]')).toHaveText('2');
    await expect(firstRow).toBeFocused();
    await page.keyboard.press('PageUp');
    await expect(categories.locator('[data-test="pager"] [aria-current="page"]')).toHaveText('1');
    await page.keyboard.press('PageDown');
    await arrowTo(page, categories, 'मिठाई Sweets');
    await page.keyboard.press('Enter');
    const update = page.getByRole('dialog', { name: 'Update' });
    await expect(update.getByLabel('Name', { exact: true })).toHaveValue('मिठाई Sweets');
    // Nothing changed: Escape closes without asking, focus back on the row.
    await page.keyboard.press('Escape');
    await expect(update).toHaveCount(0);
    await expect(question).toHaveCount(0);
    await expect(focused).toContainText('मिठाई Sweets');

    // Changed, then Escape and "Close without saving": nothing stored.
    await page.keyboard.press('Enter');
    await expect(update.getByLabel('Name', { exact: true })).toBeFocused();
    await page.keyboard.press('Tab');
    await page.keyboard.type(' daily');
    await page.keyboard.press('Escape');
    await expect(question.getByRole('button', { name: 'Close without saving' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(update).toHaveCount(0);
    await expect(focused).toContainText('मिठाई Sweets');
    expect((await categoryNamed('मिठाई Sweets'))[0].Description).toBe('Made here');

    // Changed and saved with Ctrl+S: the same entry, focus back on its row.
    await page.keyboard.press('Enter');
    await expect(update.getByLabel('Name', { exact: true })).toBeFocused();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Sweetshop मिठाई');
    await page.keyboard.press('Control+s');
    await expect(update).toHaveCount(0);
    await expect(focused).toContainText('Sweetshop मिठाई');
    const [renamed] = await categoryNamed('Sweetshop मिठाई');
    expect(renamed).toMatchObject({ ID: sweets.ID, Description: 'Made here' });

    // ---- the product tab, through the tab list
    await tabTo(page, tab(page, 'Category'), { back: true });
    await page.keyboard.press('ArrowRight');
    await expect(tab(page, 'Product')).toBeFocused();
    await page.keyboard.press('Enter');
    const products = page.locator('.product-tab');
    await expect(products).toBeVisible();

    // ---- a new product with a category and an option
    await page.keyboard.press('F2');
    const newProduct = page.getByRole('dialog', { name: 'Create' });
    await expect(newProduct.getByLabel('Name', { exact: true })).toBeFocused();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Kb Rasgulla');
    await tabTo(page, newProduct.locator('#product-category'));
    // Typing picks the category by its first letters; Escape closes the list only.
    await page.keyboard.type('Sweetshop');
    const choice = page.getByRole('option', { name: 'Sweetshop मिठाई' });
    await expect(choice).toHaveAttribute('data-p-focused', 'true');
    await page.keyboard.press('Escape');
    await expect(choice).toHaveCount(0);
    await expect(question).toHaveCount(0);
    await expect(newProduct).toBeVisible();
    await page.keyboard.type('Sweetshop');
    await expect(choice).toHaveAttribute('data-p-focused', 'true');
    await page.keyboard.press('Enter');
    await expect(newProduct.locator('#product-category')).toHaveText('Sweetshop मिठाई');
    await tabTo(page, newProduct.getByRole('button', { name: 'Item' }));
    await page.keyboard.press('Enter');
    const option = newProduct.locator('#productItemTable tbody tr');
    await expect(option.getByLabel('Option name', { exact: true })).toBeFocused();
    await page.keyboard.type('Two pieces');
    await page.keyboard.press('Tab');
    await page.keyboard.type('60');
    await page.keyboard.press('F9'); // straight from the price field
    await expect(newProduct).toHaveCount(0);
    await expect(products.getByRole('button', { name: 'New' })).toBeFocused();
    await expect.poll(async () => (await productsNamed('Kb Rasgulla')).length).toBe(1);
    const [rasgulla] = await productsNamed('Kb Rasgulla');
    expect(rasgulla.CategoryID).toBe(sweets.ID);
    expect(rasgulla.Data.items).toEqual([
      { optional: false, title: 'Two pieces', description: '', price: 60, discount: 0 },
    ]);

    // ---- the product edited: its price, saved with F9
    await tabTo(page, products.locator('tbody tr').first());
    await arrowTo(page, products, 'Kb Rasgulla');
    await page.keyboard.press('Enter');
    const editProduct = page.getByRole('dialog', { name: 'Update' });
    await expect(editProduct.getByLabel('Name', { exact: true })).toHaveValue('Kb Rasgulla');
    await tabTo(page, editProduct.getByLabel('Price', { exact: true }));
    await page.keyboard.press('Control+a');
    await page.keyboard.type('75');
    await page.keyboard.press('F9');
    await expect(editProduct).toHaveCount(0);
    await expect(focused).toContainText('Kb Rasgulla');
    await expect.poll(async () => (await productsNamed('Kb Rasgulla'))[0].Data.items[0].price).toBe(75);
    expect((await productsNamed('Kb Rasgulla'))[0].ID).toBe(rasgulla.ID);

    // Enter on a row's own button presses that button: Delete asks, Escape keeps the row.
    await tabTo(page, products.getByRole('row', { name: /Kb Rasgulla/ }).getByRole('button', { name: 'Delete' }));
    await page.keyboard.press('Enter');
    await expect(question).toContainText('Are you sure you want to proceed?');
    await page.keyboard.press('Escape');
    await expect(question).toHaveCount(0);
    expect(await productsNamed('Kb Rasgulla')).toHaveLength(1);
  });

  test('accepted payment methods: Tab reaches each box in turn, Space ticks and clears it', async ({ page }) => {
    await storeMethods(['Cash', 'Card', 'UPI']);
    await openVariables(page);
    await tab(page, 'Payment').click();
    await tabTo(page, methodBox(page, 'Due'));
    // Each box one Tab after the other; after it, what each Space pressed there leaves ticked.
    const steps = [
      ['Due', ['Due', 'Cash', 'Card', 'UPI'], ['Cash', 'Card', 'UPI']],
      ['Cash', ['Card', 'UPI']],
      ['Card'],
      ['UPI'],
      ['Other', ['Card', 'UPI', 'Other']],
    ];
    for (const [i, [name, ...afterSpaces]] of steps.entries()) {
      if (i > 0) await page.keyboard.press('Tab');
      await expect(methodBox(page, name)).toBeFocused();
      for (const ticked of afterSpaces) {
        await page.keyboard.press('Space');
        await expect(tickedMethods(page)).toHaveText(ticked);
      }
    }
    await saveVariables(page);
    expect(await storedMethods()).toStrictEqual(['Card', 'UPI', 'Other']);
  });

  // On a busy machine an editor's opening animation can end after the cashier
  // has typed and pressed Esc: the question asked then keeps the keys.
  test('a question asked while the editor is still opening keeps the focus', async ({ page }) => {
    await openSettings(page);
    await page.addStyleTag({ content: '.record-editor.p-dialog-enter-active { transition-duration: 5s !important; }' });
    for (const name of ['Category', 'Product']) {
      await tab(page, name).click();
      await expect(tab(page, name)).toHaveAttribute('aria-selected', 'true');
      await page.keyboard.press('F2');
      const editor = page.getByRole('dialog', { name: 'Create' });
      await expect(editor.getByLabel('Name', { exact: true })).toBeFocused();
      await page.keyboard.type('Slow तैयारी');
      await page.keyboard.press('Escape');
      const keep = confirmDialog(page).getByRole('button', { name: 'Close without saving' });
      await expect(keep).toBeFocused();
      await expect(editor).toHaveClass(/p-dialog-enter-active/); // still opening when asked
      await expect(editor).not.toHaveClass(/p-dialog-enter-active/);
      await expect(keep).toBeFocused();
      await page.keyboard.press('Enter');
      await expect(editor).toHaveCount(0);
      await expect(editor.getByLabel('Name', { exact: true })).toHaveCount(0);
    }
    expect(await categoryNamed('Slow तैयारी')).toEqual([]);
    expect(await productsNamed('Slow तैयारी')).toEqual([]);
  });
});

// ---- saving, across a restart -----------------------------------------------------------

// A server of our own on a HOME that outlives it, so a second one can start
// on the same files.
async function startAt(home) {
  const token = randomBytes(16).toString('hex');
  const child = spawn(process.env.PELMORA_SERVE, ['--port', '0', '--scripted-dialogs'], {
    env: { ...process.env, TZ: process.env.TZ || 'Asia/Kolkata', PATH: FAKE_PATH, HOME: home, PELMORA_TOKEN: token },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stderr.resume();
  const url = await new Promise((resolve, reject) => {
    let seen = '';
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      const m = LISTENING.exec(seen);
      if (m) resolve(m[1]);
    });
    child.once('exit', (code) => reject(new Error(`pelmora-serve ended (${code}): ${seen}`)));
  });
  child.stdout.resume();
  return {
    url,
    async open(page) {
      await page.goto(await newLaunchUrl(url, token));
      await page.locator('header.top-bar').waitFor();
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const ended = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await ended;
    },
  };
}

test.describe('saving', () => {
  let home;
  test.beforeAll(() => {
    home = mkdtempSync(join(tmpdir(), 'pelmora-settings-home-'));
  });
  test.afterAll(() => rmSync(home, { recursive: true, force: true }));

  test('Save writes once even unedited, Cancel keeps edits, and the values survive a restart', async ({ browser }) => {
    const sealed = join(
      home,
      '.korvane',
      'cache',
      `${createHash('sha256').update('configVariables').digest('hex')}.kvn`,
    );
    let server = await startAt(home);
    let page = await browser.newPage();
    try {
      const calls = recordCalls(page);
      const writes = () => calls.filter((c) => c.method === 'WriteJson' && c.args[0] === 'configVariables');
      await server.open(page);
      await openVariables(page, { load: false });
      expect(existsSync(sealed)).toBe(false);

      // Unedited: one write of the whole document.
      await page.locator('.variables-form').getByRole('button', { name: 'Save' }).click();
      await Promise.all([
        answered(page, 'WriteJson'),
        confirmDialog(page).getByRole('button', { name: 'Save' }).click(),
      ]);
      expect(writes()).toHaveLength(1);
      expect(writes()[0].args[1].settings).toMatchObject({
        currency: 'INR',
        languagePreference: 'English',
        timeZone: 'Asia/Kolkata',
      });
      expect(existsSync(sealed)).toBe(true);

      // Edits on several tabs; Cancel leaves them in the form, unsaved.
      await page.getByLabel('Business Name', { exact: true }).fill('Chai Point');
      await tab(page, 'Tax').click();
      await typeNumber(page.getByLabel('CGST Rate', { exact: true }), '6');
      await tab(page, 'Setting').click();
      await page.getByLabel('Invoice Prefix', { exact: true }).fill('CP/');
      await typeNumber(page.getByLabel('Invoice Start Number', { exact: true }), '100');
      // The table names are edited on the Tables tab, not here.
      await expect(page.getByLabel('Tables Label', { exact: true })).toHaveCount(0);
      await page.getByLabel('Start KOT numbers again each day', { exact: true }).check();
      await page.getByLabel('Delivery Enabled', { exact: true }).check();
      await page.locator('.variables-form').getByRole('button', { name: 'Save' }).click();
      await confirmDialog(page).getByRole('button', { name: 'Cancel' }).click();
      await expect(confirmDialog(page)).toHaveCount(0);
      await expect(page.getByLabel('Invoice Prefix', { exact: true })).toHaveValue('CP/');
      expect(writes()).toHaveLength(1);

      await page.locator('.variables-form').getByRole('button', { name: 'Save' }).click();
      await Promise.all([
        answered(page, 'WriteJson'),
        confirmDialog(page).getByRole('button', { name: 'Save' }).click(),
      ]);
      expect(writes()).toHaveLength(2);
      expect(writes()[1].args[1].settings.kotDailyReset).toBe(true);
      // Older readers still find the table names where they were.
      expect(writes()[1].args[1].product).toHaveProperty('valid_table_options');
      expect(readFileSync(sealed).includes('Chai Point')).toBe(false);
    } finally {
      await page.close();
      await server.stop();
    }

    server = await startAt(home);
    page = await browser.newPage();
    try {
      await server.open(page);
      await openVariables(page, { load: false });
      await expect(page.getByLabel('Business Name', { exact: true })).toHaveValue('Chai Point');
      await tab(page, 'Tax').click();
      await expect(page.getByLabel('CGST Rate', { exact: true })).toHaveValue('6 %');
      await tab(page, 'Setting').click();
      await expect(page.getByLabel('Invoice Prefix', { exact: true })).toHaveValue('CP/');
      await expect(page.getByLabel('Start KOT numbers again each day', { exact: true })).toBeChecked();
      await expect(page.getByLabel('Delivery Enabled', { exact: true })).toBeChecked();
      await expect(page.getByLabel('Currency', { exact: true })).toHaveValue('INR');
      await expect(preview(page)).toHaveText('CP/101'); // start 100: the first bill is 101
    } finally {
      await page.close();
      await server.stop();
    }
  });
});
