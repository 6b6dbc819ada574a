// The billing screen in the browser host: numbering and storing bills, the
// product browser, the order lines, Paid/Due and status stores, deleting,
// the cards, and the receipt as it reaches the printer device.
//
// The tests of this file share one server and run in order; each seeds what
// it needs and reads the numbers it expects from the stored state.
import { expect, test, useServe } from './harness.js';

const serve = useServe({ printer: true });
test.use({ locale: 'en-US', timezoneId: 'Asia/Kolkata' });

// ---- helpers -----------------------------------------------------------------------------------

const models = (method, args = []) => serve.bridge('ModelsCollection', method, args);

async function invoices() {
  return (await models('ListInvoices', ['all', '2000-01-01T00:00:00.000Z', '2100-01-01T00:00:00.000Z'])) ?? [];
}

const option = (title, price, discount = 0) => ({ optional: false, title, description: '', price, discount });
const productDoc = (type, items) => ({ type, hsn: '2106', cgst: 2.5, sgst: 2.5, igst: 0, service_charge: 0, items });

// The menu of this file, stored once per server.
const MENU = [
  ['Mango Lassi', '', 'Drinks', productDoc('veg', [option('Glass', 80)])],
  ['Papaya Shake', '', 'Drinks', productDoc('veg', [option('Glass', 90)])],
  [
    'Paneer Tikka',
    'grilled cottage cheese',
    'Mains',
    productDoc('veg', [option('Half', 150), option('Full', 250, 10)]),
  ],
  ['Egg Roll', '', 'Mains', productDoc('semi-veg', [option('S', 60), option('M', 80), option('L', 100)])],
  ['Chicken Curry', '', 'Mains', productDoc('non-veg', [option('Full', 300)])],
  ['Dal Tadka', 'served with papad', 'Mains', productDoc('veg', [option('Bowl', 120)])],
];

async function seedMenu() {
  if ((await models('ListProducts'))?.length) return;
  for (const name of ['Drinks', 'Mains', 'Fruit']) await models('CreateCategory', [name, '', {}]);
  const cats = await models('ListCategories');
  const catId = (name) => cats.find((c) => c.Name === name).ID;
  for (const [name, description, category, doc] of MENU) {
    await models('CreateProduct', [name, description, catId(category), doc]);
  }
}

async function openScreen(page) {
  await seedMenu();
  await serve.open(page);
  await expect(page.locator('[data-screen="dashboard"]')).toBeVisible();
  // The screen is drawn before its stored state has arrived: the counter shows
  // "…" and the cards "Loading today's bills…" until then.
  await expect(counterBox(page)).toHaveText(/^KOT Counter : \d+$/);
  await expect(page.locator('[data-test="bills-loading"]')).toHaveCount(0);
}

const editor = (page) => page.locator('[data-test="bill-editor"]');
const heading = (page) => page.locator('[data-test="editor-heading"]');
const tile = (page, name) => page.locator('.tile', { hasText: new RegExp(`^\\s*${name}\\s*$`) });
const lines = (page) => editor(page).locator('[data-test="order-line"]');
const cards = (page) => page.locator('[data-test="bill-card"]');
const card = (page, title) => cards(page).filter({ has: page.locator('[data-test="card-title"]', { hasText: title }) });
const toast = (page, text) => page.locator('.p-toast-message', { hasText: text });
const counterBox = (page) => page.locator('[data-test="kot-counter"]');

async function newInvoice(page) {
  await page.locator('[data-test="new-invoice"]').click();
  await expect(editor(page)).toBeVisible();
}

// Resolves with the answer to the next bridge call of `method`.
function answerTo(page, method) {
  return page.waitForResponse((r) => r.url().endsWith('/bridge') && r.request().postDataJSON()?.method === method);
}

// Lets the page handle what has arrived and draw once.
const nextFrame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

// A table's bill with lines the kitchen does not have yet asks whether to
// send them first: here they are sent, as the bill's KOT.
async function saveAndClose(page, { send = true } = {}) {
  await editor(page).locator('[data-test="editor-save"]').click();
  const ask = page.locator('.p-confirmdialog', { hasText: 'not gone to the kitchen' });
  await expect(async () => {
    if (await ask.isVisible()) {
      await ask.getByRole('button', { name: send ? 'Send, then close' : 'Close without sending' }).click();
    }
    await expect(editor(page)).toBeHidden({ timeout: 1000 });
  }).toPass();
}

// The bill stored last, and a stored bill by its customer number (KOT
// numbers repeat after a reset).
async function latest() {
  return (await invoices()).reduce((a, b) => (b.ID > a.ID ? b : a));
}
async function byNumber(customerNumber) {
  return (await invoices()).find((r) => r.Data?.customerNumber === customerNumber);
}

// ---- numbering and storing ---------------------------------------------------------------------

test.describe.serial('a new bill', () => {
  test('the first bill is KOT 1, invoice 2; saving shows its card and moves the counter', async ({ page }) => {
    await openScreen(page);
    await expect(counterBox(page)).toHaveText('KOT Counter : 0');

    await newInvoice(page);
    await expect(heading(page)).toHaveText('Invoice /KOT1/2');
    await tile(page, 'Mango Lassi').click();
    await expect(lines(page)).toHaveCount(1);
    await saveAndClose(page);

    await expect(toast(page, 'Invoice Saved')).toBeVisible();
    await expect(counterBox(page)).toHaveText('KOT Counter : 1');
    await expect(cards(page)).toHaveCount(1);
    const first = cards(page).first();
    await expect(first.locator('[data-test="card-title"]')).toHaveText('+91 /KOT - 1');
    await expect(first).toContainText('DINE-IN');
    await expect(first).toContainText('Mango Lassi (Glass)');
    await expect(first).toContainText('Total: ₹84');
    await expect(first).toContainText('Preparing the order');

    const [row] = await invoices();
    expect(row).toMatchObject({ CustomerName: '', CustomerAddress: '..', TotalCost: 84, Paid: false });
    expect(row.Data.items).toEqual([
      {
        id: 1,
        name: 'Mango Lassi',
        title: 'Glass',
        description: '',
        hsn: '2106',
        cgst: 2.5,
        sgst: 2.5,
        service_charge: 0,
        quantity: 1,
        discount: 0,
        price: 80,
        // sent to the kitchen on Save & Close, as KOT 1
        sent: 1,
        kots: [1],
      },
    ]);
  });

  test('a bill without lines cannot be saved; with one line it is exactly the new-bill document', async ({ page }) => {
    await openScreen(page);
    const count = await models('CountInvoices');
    const counter = 1; // left by the test before
    // The number a bill will get: one above the highest issued (a table's bill
    // is numbered when it is printed or settled, so the first one took none).
    const number = Math.max(2, (await models('HighestInvoiceNumber', [''])) + 1);
    await newInvoice(page);
    await expect(heading(page)).toHaveText(`Invoice /KOT${counter + 1}/${number}`);
    await expect(editor(page).locator('[data-test="editor-save"]')).toBeDisabled();
    await tile(page, 'Papaya Shake').click();
    await saveAndClose(page);
    await expect(counterBox(page)).toHaveText(`KOT Counter : ${counter + 1}`);

    const row = await latest();
    expect([row.CustomerName, row.CustomerAddress, row.TotalCost, row.Paid]).toEqual(['', '..', 94.5, false]);
    // Today's keys in their order, then the kitchen's: the bill is open, its
    // one round sent, its number to come when it is printed.
    const { state, openedAt, kitchen, ...document } = row.Data;
    expect(JSON.stringify({ ...document, items: [] })).toBe(
      '{"customerNumber":"+91 ","numberOfPersons":1,"deliveryCharges":0,"packingCharges":0,"discountAmount":0,' +
        '"assignTo":"","orderStatus":"Wait","orderType":"dine-in","paymentType":"UPI","tableNo":"","items":[],' +
        `"note":"","kot":${counter + 1},"invoice_number":""}`,
    );
    expect(Object.keys(row.Data).slice(-3)).toEqual(['state', 'openedAt', 'kitchen']);
    expect([state, kitchen.rounds.length]).toEqual(['open', 1]);
    expect(Number.isNaN(Date.parse(openedAt))).toBe(false);
    expect(await models('CountInvoices')).toBe(count + 1);
    await page.locator('[data-test="refresh"]').click();
    await expect(cards(page)).toHaveCount(2);
  });

  test('Cancel stores nothing and leaves both numbers to the next bill', async ({ page }) => {
    await openScreen(page);
    const before = await models('CountInvoices');
    await newInvoice(page);
    const first = await heading(page).textContent();
    await tile(page, 'Mango Lassi').click();
    await editor(page).locator('[data-test="editor-cancel"]').click();
    await expect(editor(page)).toBeHidden();
    await newInvoice(page);
    await expect(heading(page)).toHaveText(first);
    await expect(lines(page)).toHaveCount(0);
    await expect(editor(page)).toContainText('No Item Selected');
    await editor(page).locator('[data-test="editor-cancel"]').click();
    expect(await models('CountInvoices')).toBe(before);
  });

  test('a refused store keeps the editor, its contents and the counter', async ({ page }) => {
    await openScreen(page);
    const counter = Number((await counterBox(page).textContent()).split(': ')[1]);
    const before = await models('CountInvoices');
    await page.route('**/bridge', async (route) => {
      const body = route.request().postDataJSON();
      if (body.method === 'OpenBill') {
        await route.fulfill({ status: 200, contentType: 'application/json', body: '{"error":"database is locked"}' });
      } else {
        await route.continue();
      }
    });
    await newInvoice(page);
    await tile(page, 'Chicken Curry').click();
    const refused = answerTo(page, 'OpenBill');
    await editor(page).locator('[data-test="editor-save"]').click();
    await page.locator('.p-confirmdialog').getByRole('button', { name: 'Send, then close' }).click();
    expect(await (await refused).json()).toEqual({ error: 'database is locked' });
    await nextFrame(page);
    await expect(editor(page)).toBeVisible();
    await expect(lines(page)).toHaveCount(1);
    await expect(counterBox(page)).toHaveText(`KOT Counter : ${counter}`);
    // The refusal is said, in the backend's words.
    await expect(toast(page, 'database is locked')).toBeVisible();

    await page.unroute('**/bridge');
    await saveAndClose(page);
    await expect(counterBox(page)).toHaveText(`KOT Counter : ${counter + 1}`);
    expect(await models('CountInvoices')).toBe(before + 1);
  });

  test('Reset sets the counter to 0 and the next bill gets KOT 1', async ({ page }) => {
    await openScreen(page);
    await page.locator('[data-test="kot-reset"]').click();
    await expect(counterBox(page)).toHaveText('KOT Counter : 0');
    await newInvoice(page);
    await expect(heading(page)).toHaveText(/^Invoice \/KOT1\//);
    await editor(page).locator('[data-test="editor-cancel"]').click();
    await expect.poll(async () => (await serve.bridge('UtilsCollection', 'ReadJson', ['CarryCounters']))?.kot).toBe(0);
  });

  test("another window's rounds show on the counter at start and after this page's round", async ({ page }) => {
    const lassi = (await models('ListProducts')).find((p) => p.Name === 'Mango Lassi');
    const line = { id: lassi.ID, name: lassi.Name, title: 'Glass', quantity: 1, price: 80, discount: 0 };
    const otherWindowSends = async () => {
      const draft = {
        CustomerName: '',
        CustomerAddress: '..',
        Paid: false,
        Data: { orderType: 'dine-in', tableNo: '', items: [{ ...line, cgst: 2.5, sgst: 2.5, service_charge: 0 }] },
      };
      const bill = await serve.bridge('BillsCollection', 'OpenBill', [draft]);
      return (await serve.bridge('BillsCollection', 'SendRound', [bill.ID, bill.Version])).round.kot;
    };
    await openScreen(page);
    const before = await serve.bridge('BillsCollection', 'NextKotNumber');
    await page.close();

    page = await page.context().newPage();
    await otherWindowSends();
    const sent = await otherWindowSends();
    expect(sent).toBe(before + 1);
    await openScreen(page);
    await expect(counterBox(page)).toHaveText(`KOT Counter : ${sent}`);

    // The other window sends again while this page is open; this page's
    // round then shows the backend's count, its own round included.
    const third = await otherWindowSends();
    await newInvoice(page);
    await tile(page, 'Mango Lassi').click();
    await saveAndClose(page);
    await expect(toast(page, 'Invoice Saved')).toBeVisible();
    await expect(counterBox(page)).toHaveText(`KOT Counter : ${third + 1}`);
  });
});

// ---- products and lines -------------------------------------------------------------------------

test.describe('picking products', () => {
  test('one option goes straight in and merges; several open the picker', async ({ page }) => {
    await openScreen(page);
    await newInvoice(page);

    await tile(page, 'Mango Lassi').click();
    await tile(page, 'Mango Lassi').click();
    await expect(lines(page)).toHaveCount(1);
    await expect(lines(page).first().locator('input')).toHaveValue('2');
    await expect(lines(page).first().locator('[data-test="line-total"]')).toHaveText('₹168');

    await tile(page, 'Egg Roll').click();
    const picker = page.locator('[data-test="option-picker"]');
    await expect(picker).toBeVisible();
    await expect(picker).toContainText('Egg Roll');
    await expect(picker.locator('[data-test="option"]')).toHaveText(['S₹60', 'M₹80', 'L₹100']);
    await picker.locator('[data-test="option"]', { hasText: 'M' }).click();
    await expect(picker).toBeHidden();
    await tile(page, 'Egg Roll').click();
    await picker.locator('[data-test="option"]', { hasText: 'L' }).click();
    await expect(lines(page)).toHaveCount(3);
    await expect(lines(page).locator('.line-title')).toHaveText(['Glass', 'M', 'L']);
    await expect(editor(page).locator('[data-test="line-count"]')).toHaveText(' : 3');

    // Quantities never go below 1: the minus button stops there, a typed 0 becomes 1.
    const egg = lines(page).nth(1);
    const minus = egg.locator('.p-inputnumber-decrement-button');
    await expect(minus).toHaveClass(/p-disabled/);
    await egg.locator('.p-inputnumber-increment-button').click();
    await egg.locator('.p-inputnumber-increment-button').click();
    await expect(egg.locator('input')).toHaveValue('3');
    await minus.click();
    await expect(egg.locator('input')).toHaveValue('2');
    await expect(egg.locator('[data-test="line-total"]')).toHaveText('₹168');
    await expect(egg).toContainText('₹80 / 5%');
    const glass = lines(page).first().locator('input');
    await glass.click();
    await glass.press('Control+a');
    await glass.pressSequentially('0');
    await glass.press('Tab');
    await expect(glass).toHaveValue('1');
    await glass.click();
    await glass.press('Control+a');
    await glass.pressSequentially('2');
    await glass.press('Tab');

    // Removing a line keeps the others in order.
    await egg.locator('[data-test="line-remove"]').click();
    await expect(lines(page).locator('.line-title')).toHaveText(['Glass', 'L']);
    await expect(editor(page).locator('[data-test="total-button"]')).toHaveText('₹ 273');
    await editor(page).locator('[data-test="editor-cancel"]').click();
  });

  test('a scroll of the list just before the click leaves the picker open', async ({ page }) => {
    // A low window makes the product list scroll with this menu.
    await page.setViewportSize({ width: 1024, height: 520 });
    await openScreen(page);
    await newInvoice(page);
    // Scroll and click in one task, as when the browser brings a tile into
    // view just before the click lands: the scroll is reported at the next
    // frame, after the click. Resolves once that report has been delivered.
    const scrolled = await page.evaluate(async () => {
      const list = document.querySelector('[data-test="product-list"]');
      const tile = [...list.querySelectorAll('.tile')].find((t) => t.textContent.trim() === 'Paneer Tikka');
      const reported = new Promise((resolve) => list.addEventListener('scroll', resolve, { once: true }));
      const before = list.scrollTop;
      list.scrollTop = before + 3;
      tile.click();
      await reported;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return list.scrollTop - before;
    });
    expect(scrolled).toBe(3);
    const picker = page.locator('[data-test="option-picker"]');
    await expect(picker).toContainText('Paneer Tikka');
    await picker.locator('[data-test="option"]', { hasText: 'Full' }).click();
    await expect(lines(page).locator('.line-title')).toHaveText(['Full']);
    await editor(page).locator('[data-test="editor-cancel"]').click();
  });

  test('typed text searches every category; clearing it narrows to the chosen one again', async ({ page }) => {
    await openScreen(page);
    await newInvoice(page);
    const shown = editor(page).locator('.tile');
    await expect(shown).toHaveCount(MENU.length);

    await editor(page).locator('[data-test="category-list"]').getByRole('option', { name: 'Drinks' }).click();
    await expect(shown).toHaveText(['Mango Lassi', 'Papaya Shake']);

    const search = editor(page).locator('[data-test="product-search"]');
    await search.fill('pa');
    // name or description, any category, case ignored
    await expect(shown).toHaveText(['Dal Tadka', 'Paneer Tikka', 'Papaya Shake']);
    await search.fill('PA');
    await expect(shown).toHaveText(['Dal Tadka', 'Paneer Tikka', 'Papaya Shake']);
    await search.fill('');
    await expect(shown).toHaveText(['Mango Lassi', 'Papaya Shake']);

    // The category filter box compares without case and accents.
    await editor(page).locator('[data-test="category-list"] input').fill('MÁI');
    await expect(editor(page).locator('[data-test="category-list"]').getByRole('option')).toHaveText(['Mains']);
    await editor(page).locator('[data-test="category-list"] input').fill('');
    await editor(page).locator('[data-test="category-list"]').getByRole('option', { name: '------' }).click();
    await expect(shown).toHaveCount(MENU.length);

    // The filter outlives closing and reopening the editor.
    await search.fill('tikka');
    await editor(page).locator('[data-test="editor-cancel"]').click();
    await newInvoice(page);
    await expect(search).toHaveValue('tikka');
    await expect(shown).toHaveText(['Paneer Tikka']);
    await search.fill('');
    await editor(page).locator('[data-test="editor-cancel"]').click();
  });

  test('products are grouped by upper-cased initial after a character-code sort', async ({ page }) => {
    await seedMenu();
    const fruit = (await models('ListCategories')).find((c) => c.Name === 'Fruit').ID;
    for (const name of ['apple', 'Banana', 'Avocado']) {
      await models('CreateProduct', [name, '', fruit, productDoc('veg', [option('Each', 10)])]);
    }
    await openScreen(page);
    await newInvoice(page);
    await editor(page).locator('[data-test="category-list"]').getByRole('option', { name: 'Fruit' }).click();
    const groups = editor(page).locator('.product-group');
    await expect(groups.locator('.group-letter')).toHaveText(['A', 'B']);
    await expect(groups.nth(0).locator('.tile')).toHaveText(['Avocado', 'apple']);
    await expect(groups.nth(1).locator('.tile')).toHaveText(['Banana']);
    // dietary marks colour the tiles
    await expect(tile(page, 'Banana')).toHaveCSS('color', 'rgb(21, 128, 61)');

    const avocado = (await models('ListProducts')).find((p) => p.Name === 'Avocado');
    await models('DeleteProduct', [avocado.ID]);
    await page.reload(); // the menu is read when the screen is entered
    await newInvoice(page);
    await editor(page).locator('[data-test="category-list"]').getByRole('option', { name: 'Fruit' }).click();
    await expect(groups.locator('.group-letter')).toHaveText(['B', 'A']);
    await editor(page).locator('[data-test="editor-cancel"]').click();
  });
});

// ---- the bill's fields --------------------------------------------------------------------------

test('every field of the editor lands in the stored bill', async ({ page }) => {
  await openScreen(page);
  await newInvoice(page);
  const ed = editor(page);
  const kot = Number((await heading(page).textContent()).match(/KOT(\d+)\//)[1]);

  await tile(page, 'Paneer Tikka').click();
  await page.locator('[data-test="option"]', { hasText: 'Full' }).click();
  await ed.locator('[data-test="customer-number"]').fill('+91 98200 12345');
  await ed.locator('[data-test="table-no"]').click();
  await page.getByRole('option', { name: 'Table-2' }).click();
  // the table stays when the order type changes afterwards
  await ed.locator('[data-test="order-type"]').getByText('Delivery').click();
  await expect(ed.locator('[data-test="table-no"]')).toHaveClass(/p-disabled/);
  // a second click on the chosen payment method clears it
  await ed.locator('[data-test="payment-type"]').getByText('UPI').click();

  await ed.getByRole('tab', { name: 'Additional' }).click();
  await ed.locator('[data-test="customer-name"]').fill('Asha');
  await ed.locator('[data-test="customer-address"]').fill('12 Main Road, Pune');
  const people = ed.locator('[data-test="people"] input');
  await people.click();
  await people.press('Control+a');
  await people.pressSequentially('4');
  await ed.locator('[data-test="note"]').fill('less spicy');
  await ed.locator('[data-test="assign-to"]').click();
  await page.getByRole('option', { name: 'Chef 2' }).click();

  await ed.locator('[data-test="total-button"]').click();
  const details = page.locator('[data-test="payment-details"]');
  await expect(details).toBeVisible();
  for (const [field, value] of [
    ['discount-amount', '12'],
    ['delivery-charges', '30'],
    ['packing-charges', '5.5'],
  ]) {
    const input = details.locator(`[data-test="${field}"] input`);
    await input.click();
    await input.press('Control+a');
    await input.pressSequentially(value);
    await input.press('Tab');
  }
  await expect(details.locator('[data-test="sub-total"]')).toHaveValue('275.5');
  await expect(ed.locator('[data-test="total-button"]')).toHaveText('₹ 275.5');
  await ed.locator('.editor-head').click(); // a click outside closes the panel
  await expect(details).toBeHidden();

  // A delivery's KOT goes to the kitchen when it is printed (F8): the bill
  // takes its number then.
  await ed.getByRole('button', { name: 'KOT', exact: true }).click();
  await expect(lines(page).first().locator('[data-test="line-sent"]')).toContainText(`KOT ${kot}`);
  await saveAndClose(page);
  const row = await latest();
  expect(row).toMatchObject({
    CustomerName: 'Asha',
    CustomerAddress: '12 Main Road, Pune',
    TotalCost: 275.5,
    Paid: false,
  });
  expect(row.Data).toMatchObject({
    customerNumber: '+91 98200 12345',
    numberOfPersons: 4,
    deliveryCharges: 30,
    packingCharges: 5.5,
    discountAmount: 12,
    assignTo: ' Chef 2',
    orderStatus: 'Wait',
    orderType: 'delivery',
    paymentType: null,
    tableNo: 'Table-2',
    note: 'less spicy',
    kot,
  });
  const shown = card(page, 'Asha/KOT - ');
  await expect(shown).toContainText('DELIVERY');
  await expect(shown.locator('.bill-card-note')).toHaveText('less spicy');

  // A card opens a copy: edits that are cancelled leave the card and the record alone.
  await shown.click();
  await expect(heading(page)).toHaveText(new RegExp(`^Invoice /KOT${kot}/`));
  await ed.locator('[data-test="customer-number"]').fill('changed');
  await ed.locator('[data-test="editor-cancel"]').click();
  await expect(shown).toBeVisible();
  expect((await latest()).Data.customerNumber).toBe('+91 98200 12345');
});

// ---- stores of a stored bill --------------------------------------------------------------------

test.describe('a stored bill', () => {
  test('Due then Paid stores twice in order, keeps the editor open and leaves Paid true', async ({ page }) => {
    await openScreen(page);
    await newInvoice(page);
    await tile(page, 'Dal Tadka').click();
    await page.locator('[data-test="customer-number"]').fill('paid-check');
    // On a bill never stored the choice waits quietly for its first store.
    const stored = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/bridge') && /Bill$/.test(r.postDataJSON()?.method ?? '')) stored.push(r.postDataJSON());
    });
    await editor(page).locator('[data-test="paid"]').getByText('Paid').click();
    await nextFrame(page);
    expect(stored).toEqual([]);
    await expect(editor(page).locator('[data-test="editor-paid"]')).toBeVisible();
    await expect(toast(page, 'Update Saved')).toHaveCount(0);
    await editor(page).locator('[data-test="paid"]').getByText('Due').click();
    await saveAndClose(page);
    expect((await byNumber('paid-check')).Paid).toBe(false);

    // Three quick choices: each is stored, in the order made.
    const stores = [];
    page.on('response', async (r) => {
      if (r.url().endsWith('/bridge') && r.request().postDataJSON()?.method === 'SaveBill') {
        stores.push([r.request().postDataJSON().args[0].Paid, (await r.json()).result?.Paid]);
      }
    });
    await card(page, 'paid-check').click();
    const paid = editor(page).locator('[data-test="paid"]');
    await paid.getByText('Paid').click();
    await paid.getByText('Due').click();
    await paid.getByText('Paid').click();
    await expect.poll(() => stores.length).toBe(3);
    // Each store answers the bill as stored.
    expect(stores).toEqual([
      [true, true],
      [false, false],
      [true, true],
    ]);
    await expect(toast(page, 'Update Saved').first()).toBeVisible();
    await expect(editor(page)).toBeVisible();
    await expect(editor(page).locator('[data-test="editor-paid"]')).toBeVisible();
    await expect.poll(async () => (await byNumber('paid-check')).Paid).toBe(true);
    // the cards underneath were reloaded: the card carries the tag
    await editor(page).locator('[data-test="editor-cancel"]').click();
    await expect(card(page, 'paid-check').locator('.p-tag')).toHaveText('Paid');
  });

  test('the status button toggles Wait and Ready and keeps the stored total', async ({ page }) => {
    await openScreen(page);
    const target = card(page, 'paid-check');
    const before = await byNumber('paid-check');
    await target.locator('[data-test="card-status"]').click();
    await expect(toast(page, 'Order Status : Ready')).toBeVisible();
    await expect(target.locator('[data-test="card-status"]')).toHaveText('Order is ready');
    await expect(editor(page)).toBeHidden(); // the button does not open the card
    let row = (await invoices()).find((r) => r.ID === before.ID);
    expect([row.Data.orderStatus, row.TotalCost, row.Paid]).toEqual(['Ready', before.TotalCost, true]);

    await target.locator('[data-test="card-status"]').click();
    await expect(toast(page, 'Order Status : Wait')).toBeVisible();
    await expect(target.locator('[data-test="card-status"]')).toHaveText('Preparing the order');
    row = (await invoices()).find((r) => r.ID === before.ID);
    expect(row.Data.orderStatus).toBe('Wait');
  });

  test('delete asks first; Cancel keeps the bill, Delete removes it', async ({ page }) => {
    await openScreen(page);
    const target = card(page, 'paid-check');
    const count = await models('CountInvoices');

    await target.locator('[data-test="card-delete"]').click();
    const dialog = page.getByRole('alertdialog');
    await expect(dialog).toContainText('Danger Zone');
    await expect(dialog).toContainText('Do you want to delete this invoice?');
    await expect(dialog.getByRole('button', { name: 'Delete' })).toHaveClass(/p-button-danger/);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(toast(page, 'Rejected')).toContainText('You have rejected');
    await expect(target).toBeVisible();
    await expect(editor(page)).toBeHidden();
    expect(await models('CountInvoices')).toBe(count);

    await target.locator('[data-test="card-delete"]').click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await expect(toast(page, 'Confirmed')).toContainText('Invoice deleted');
    await expect(target).toHaveCount(0);
    expect(await models('CountInvoices')).toBe(count - 1);
  });
});

// ---- cards --------------------------------------------------------------------------------------

test('a card lists five lines and points to the rest; the title falls back to "No Name"', async ({ page }) => {
  await openScreen(page);
  const products = await models('ListProducts');
  const items = products.slice(0, 6).map((p) => ({
    id: p.ID,
    name: p.Name,
    title: p.Data.items[0].title,
    description: '',
    hsn: '2106',
    cgst: 2.5,
    sgst: 2.5,
    service_charge: 0,
    quantity: 1,
    discount: 0,
    price: p.Data.items[0].price,
  }));
  const doc = (kot, its) => ({
    customerNumber: '',
    numberOfPersons: 1,
    deliveryCharges: 0,
    packingCharges: 0,
    discountAmount: 0,
    assignTo: '',
    orderStatus: 'Wait',
    orderType: null,
    paymentType: 'UPI',
    tableNo: '',
    items: its,
    note: '',
    kot,
    invoice_number: `X${kot}`,
  });
  // The stores take a total only as it follows from the lines (each at 5 %).
  const total = (its) => its.reduce((sum, l) => sum + Math.round(l.price * 105) / 100, 0);
  await models('CreateInvoice', ['', '..', total(items), false, doc(901, items)]);
  await models('CreateInvoice', ['', '..', total(items.slice(0, 5)), false, doc(0, items.slice(0, 5))]);
  await page.locator('[data-test="refresh"]').click();

  const six = card(page, 'No Name/KOT - 901');
  await expect(six.locator('.bill-card-lines li')).toHaveCount(5);
  await expect(six).toContainText('---- Click to see more items ----');
  await expect(six).toContainText('Dine In'); // no order type
  const five = card(page, 'No Name/KOT - -');
  await expect(five.locator('.bill-card-lines li')).toHaveCount(5);
  await expect(five).not.toContainText('Click to see more items');

  // The editor shows all six.
  await six.click();
  await expect(lines(page)).toHaveCount(6);
  await editor(page).locator('[data-test="editor-cancel"]').click();
});

// ---- printing -----------------------------------------------------------------------------------

// ESC/POS pieces as the receipt layout sends them.
const ESC = 0x1b;
const GS = 0x1d;
const text = (s) => [...Buffer.from(s, 'latin1'), 0x0a];
const RULE = [
  GS,
  0x21,
  0x00,
  ESC,
  0x45,
  0x00,
  ESC,
  0x61,
  0x01,
  ...'-'
    .repeat(38)
    .split('')
    .map(() => 0x2d),
  0x0a,
];
const DATE = '\u0000DATE\u0000';
// A table cell: cut to its width or filled with spaces.
const cell = (value, width) => String(value).slice(0, width).padEnd(width);

function expectedReceipt({
  number,
  phone,
  orderType,
  lines: rows,
  taxLines,
  items,
  delivery,
  discount,
  total,
  payment,
}) {
  return [
    ESC,
    0x40,
    0x0a,
    0x0a,
    0x0a,
    ESC,
    0x45,
    0x01,
    ESC,
    0x61,
    0x01,
    ESC,
    0x4d,
    0x00,
    GS,
    0x21,
    0x22,
    ...text('Spice Garden'),
    0x0a,
    GS,
    0x21,
    0x00,
    ...text('Fresh hot fast'),
    ...text('12 Main Road  Pune'),
    ...text('Maharashtra - 411001'),
    ...text('M.No : +91 98765 43210'),
    ...text('Email : orders@spice.example'),
    ...text('GSTIN : 27ABCDE1234F1Z5'),
    ...text('FSSAI No. : 11521999000123'),
    ESC,
    0x45,
    0x00,
    ...RULE,
    GS,
    0x21,
    0x11,
    ESC,
    0x61,
    0x01,
    ...text('Tax Invoice'),
    ...RULE,
    GS,
    0x21,
    0x00,
    ...text(`Invoice#: ${number}`),
    ...text(`Bill Date: ${DATE}`),
    ...text(`M.No. : ${phone}`),
    ...text(`Order Type: ${orderType}`),
    GS,
    0x21,
    0x00,
    ...RULE,
    ESC,
    0x45,
    0x01,
    ...text('Title        Price   Qty     Discount'),
    ...text('Description      (CGST/SGST)Amount    '),
    ESC,
    0x45,
    0x00,
    ...RULE,
    ...rows.flatMap(text),
    ...RULE,
    ...taxLines.flatMap(text),
    ...RULE,
    ESC,
    0x45,
    0x01,
    ...text(`             Delivery       ${delivery.padEnd(10)}`),
    ...text(`             Discount       ${discount.padEnd(10)}`),
    ...text(`${`Items: ${items}`.padEnd(13)}Total          ${total.padEnd(10)}`),
    ESC,
    0x45,
    0x00,
    ...text(`Payment Method : ${payment}`),
    ...RULE,
    ESC,
    0x61,
    0x01,
    ...text('Thank you for your purchase!'),
    0x0a,
    0x0a,
    0x0a,
    0x0a,
    0x0a,
    0x0a,
    GS,
    0x56,
    0x00,
    ESC,
    0x3f,
    0x0a,
    0x00,
  ];
}

// Replaces the printed date and time with a marker after checking its form.
function withoutDate(bytes) {
  const s = Buffer.from(bytes).toString('latin1');
  const m = /Bill Date: ([^\n]*)\n/.exec(s);
  expect(m, 'receipt has a Bill Date line').not.toBeNull();
  expect(m[1]).toMatch(/^\d{1,2}\/\d{1,2}\/\d{4} {2}\d{1,2}:\d{2}:\d{2} [AP]M$/);
  return [...Buffer.from(s.replace(m[0], `Bill Date: ${DATE}\n`), 'latin1')];
}

test('Receipt sends the bill as ESC/POS bytes to the printer device', async ({ page }) => {
  await seedMenu();
  // Business details for the header, stored before the page reads them.
  await serve.bridge('UtilsCollection', 'WriteJson', [
    'configVariables',
    {
      business: {
        name: 'Spice Garden',
        tagline: 'Fresh hot fast',
        address: { street: '12 Main Road', city: 'Pune', state: 'Maharashtra', pincode: '411001' },
        contact: { phone: '+91 98765 43210', email: 'orders@spice.example' },
        fssai_license: '11521999000123',
      },
      taxes: { gstn: '27ABCDE1234F1Z5' },
      printer: serve.printerSetting, // Windows prints only to a chosen printer
    },
  ]);
  await openScreen(page);
  await newInvoice(page);
  const number = (await heading(page).textContent()).split('/')[2];
  await tile(page, 'Mango Lassi').click();
  await tile(page, 'Mango Lassi').click();
  await tile(page, 'Paneer Tikka').click();
  await page.locator('[data-test="option"]', { hasText: 'Full' }).click();
  await page.locator('[data-test="customer-number"]').fill('+91 90000 00001');
  await saveAndClose(page);
  await card(page, '+91 90000 00001').click();
  await editor(page).locator('[data-test="order-type"]').getByText('Pick Up').click();

  serve.printer.clear();
  await editor(page).getByRole('button', { name: 'Receipt', exact: true }).click();
  const expected = expectedReceipt({
    number,
    phone: '+91 90000 00001',
    orderType: 'PICK-UP',
    lines: [
      cell('1.Mango', 11) + cell('Rs. 80', 10) + cell('2.', 8) + cell('Rs. 0', 8),
      cell('Lassi', 37),
      cell('(Glass)', 17) + cell('5%', 11) + cell('Rs. 168', 10),
      cell('2.Paneer', 11) + cell('Rs. 250', 10) + cell('1.', 8) + cell('Rs. 10', 8),
      cell('Tikka', 37),
      cell('(Full)', 17) + cell('5%', 11) + cell('Rs. 252', 10),
    ],
    // Taxable value and taxes per rate: 2 x 80 and 250 - 10 at 2.5% + 2.5%.
    taxLines: [
      'GST%         Taxable     CGST     SGST',
      '5%            400.00    10.00    10.00',
      'Total         400.00    10.00    10.00',
    ],
    items: 2,
    delivery: '0',
    discount: '0',
    total: '420', // the total as the editor shows it
    payment: 'UPI',
  });
  await serve.printer.waitForBytes(expected.length - DATE.length + 8);
  await expect.poll(() => serve.printer.bytes().subarray(-4).toString('hex')).toBe('1b3f0a00');
  expect(withoutDate(serve.printer.bytes())).toEqual(expected);

  // Printing moves no counter; it stores the bill as printed, numbered.
  const counter = await counterBox(page).textContent();
  await editor(page).locator('[data-test="editor-cancel"]').click();
  await expect(counterBox(page)).toHaveText(counter);
  const row = await byNumber('+91 90000 00001');
  expect(row.Data).toMatchObject({ orderType: 'pick-up', state: 'printed', invoice_number: number });
});

test('Receipt & KOT prints the ticket after the receipt, with only what the kitchen does not have', async ({
  page,
}) => {
  await openScreen(page);
  await card(page, '+91 90000 00001').click();
  const first = Number((await heading(page).textContent()).match(/KOT(\d+)\//)[1]);
  await tile(page, 'Papaya Shake').click(); // the lassi and the tikka went with the first KOT
  serve.printer.clear();
  await editor(page).getByRole('button', { name: 'Receipt & KOT' }).click();
  await expect
    .poll(() => serve.printer.bytes().toString('latin1'))
    .toContain(`${cell('1. Papaya Shake', 23)}${cell('- 1', 11)}`); // "(Glass)" wraps to the next line
  const printed = serve.printer.bytes().toString('latin1');
  const receiptEnd = printed.indexOf('Thank you for your purchase!');
  expect(receiptEnd).toBeGreaterThan(printed.indexOf('Tax Invoice'));
  const kotAt = printed.indexOf(`KOT - ${first + 1}`);
  expect(kotAt).toBeGreaterThan(receiptEnd);
  const ticket = printed.slice(kotAt);
  expect(ticket).not.toContain('Mango Lassi');
  expect(ticket).not.toContain('Paneer Tikka');
  expect(ticket).toContain('   Order-Type. pick-up');
  await editor(page).locator('[data-test="editor-cancel"]').click();
});

// ---- bills that are right -----------------------------------------------------------------------

// Products these tests add to the menu, stored before the screen is entered.
async function addProducts(products) {
  await seedMenu(); // the first test of a fresh server may be this one
  const have = new Set(((await models('ListProducts')) ?? []).map((p) => p.Name));
  const cats = await models('ListCategories');
  for (const [name, doc] of products) {
    if (!have.has(name)) await models('CreateProduct', [name, '', cats[0].ID, doc]);
  }
}

const BIRYANI = ['Hyderabadi Dum Biryani', productDoc('non-veg', [option('Half', 179.95), option('Full', 329.5)])];
const HINDI = ['छोले भटूरे', productDoc('veg', [option('Plate', 120)])];
const TAMIL = ['மசாலா தோசை', productDoc('veg', [option('Plate', 90)])];

// The lines of printed bytes, text only (commands and code page taken off as
// the printer would); enough to read totals and item lines.
function printedText(bytes) {
  return Buffer.from(bytes)
    .toString('latin1')
    .replace(/\x1b[@]|\x1b[!\-EMa?t].|\x1d[!VHhw]./gs, '')
    .split('\n');
}

const quantity = (page, n) => lines(page).nth(n).locator('[data-test="line-quantity"] input');
// Types into a quantity field key by key over what it holds, as a cashier does.
async function typeQuantity(page, n, keys) {
  const field = quantity(page, n);
  await field.click();
  await field.press('ControlOrMeta+a');
  if (keys === '') await field.press('Backspace');
  else await field.pressSequentially(keys);
}
const totalButton = (page) => editor(page).locator('[data-test="total-button"]');

test('a receipt printed before saving carries the total the editor shows, and every amount that makes it', async ({
  page,
}) => {
  await addProducts([BIRYANI]);
  await openScreen(page);
  await newInvoice(page);
  await tile(page, 'Paneer Tikka').click();
  await page.locator('[data-test="option"]', { hasText: 'Full' }).click();
  await typeQuantity(page, 0, '3');
  await expect(totalButton(page)).toHaveText('₹ 756'); // followed the keystroke, no blur needed
  await totalButton(page).click();
  await page.locator('[data-test="delivery-charges"] input').fill('30');
  await page.locator('[data-test="packing-charges"] input').fill('12.5');
  await page.locator('[data-test="discount-amount"] input').fill('20');
  await page.locator('[data-test="discount-amount"] input').blur();
  await page.keyboard.press('Escape');
  await expect(totalButton(page)).toHaveText('₹ 778.5');

  serve.printer.clear();
  await editor(page).getByRole('button', { name: 'Receipt', exact: true }).click();
  await expect.poll(() => serve.printer.bytes().subarray(-4).toString('hex')).toBe('1b3f0a00');
  const printed = printedText(serve.printer.bytes());
  const value = (label) =>
    printed
      .find((l) => l.includes(` ${label} `))
      ?.trim()
      .split(/ +/)
      .pop();
  expect([value('Delivery'), value('Packing'), value('Discount'), value('Total')]).toEqual([
    '30',
    '12.5',
    '20',
    '778.5',
  ]);
  expect(printed.some((l) => l.includes('Rs. 756'))).toBe(true);
  await editor(page).locator('[data-test="editor-cancel"]').click();
});

test('invoice numbers are never given twice: across deletes, a printed then cancelled bill and a reload', async ({
  page,
}) => {
  await openScreen(page);
  const numberOnScreen = async () => (await heading(page).textContent()).split('/').pop();
  const seen = [];
  const bill = async ({ save = true, print = false } = {}) => {
    await newInvoice(page);
    seen.push(await numberOnScreen());
    // A pick-up bill is numbered when it is first stored (a table's when printed).
    await editor(page).locator('[data-test="order-type"]').getByText('Pick Up').click();
    await tile(page, 'Dal Tadka').click();
    if (print) {
      serve.printer.clear();
      await editor(page).getByRole('button', { name: 'KOT', exact: true }).click();
      await expect.poll(() => serve.printer.bytes().subarray(-4).toString('hex')).toBe('1b3f0a00');
    }
    if (save) await saveAndClose(page);
    else await editor(page).locator('[data-test="editor-cancel"]').click();
    await expect(editor(page)).toBeHidden();
  };
  await bill();
  await bill();
  // Delete both through the bridge: the count of live bills drops by two.
  const stored = await invoices();
  for (const n of seen) await models('DeleteInvoice', [stored.find((r) => r.Data?.invoice_number === n).ID]);
  await page.locator('[data-test="refresh"]').click();
  await bill({ save: false, print: true }); // its number went on paper (its KOT stored it)
  await page.reload();
  await page.locator('header.top-bar').waitFor();
  await bill({ save: false }); // never printed or stored: the next bill may have it
  await bill();

  const [a, b, printed, free, last] = seen.map(Number);
  expect([b, printed, free, last]).toEqual([a + 1, a + 2, a + 3, a + 3]);
  const all = (await invoices()).map((r) => r.Data?.invoice_number).filter((n) => /^\d+$/.test(n ?? ''));
  expect(new Set(all).size).toBe(all.length);
});

// The stream without its GS v 0 pictures, and the pictures: { widthBytes, height }.
function splitPictures(buffer) {
  const bytes = [...buffer];
  const rest = [];
  const pictures = [];
  for (let i = 0; i < bytes.length;) {
    if (bytes[i] === 0x1d && bytes[i + 1] === 0x76 && bytes[i + 2] === 0x30) {
      const widthBytes = bytes[i + 4] | (bytes[i + 5] << 8);
      const height = bytes[i + 6] | (bytes[i + 7] << 8);
      pictures.push({ widthBytes, height, ink: bytes.slice(i + 8, i + 8 + widthBytes * height).some((b) => b !== 0) });
      i += 8 + widthBytes * height;
    } else rest.push(bytes[i++]);
  }
  return { rest: Buffer.from(rest), pictures };
}

test('Hindi and Tamil names print as pictures; typed text never puts a control byte into the stream; Latin letters print in PC858', async ({
  page,
}) => {
  await addProducts([HINDI, TAMIL]);
  await openScreen(page);
  await newInvoice(page);
  await tile(page, HINDI[0]).click();
  await tile(page, TAMIL[0]).click();
  await editor(page).getByRole('tab', { name: 'Additional' }).click();
  await page.locator('[data-test="customer-name"]').fill('René Müller\u001bK');
  serve.printer.clear();
  await editor(page).getByRole('button', { name: 'KOT', exact: true }).click();
  await expect.poll(() => serve.printer.bytes().subarray(-4).toString('hex')).toBe('1b3f0a00');
  const { rest, pictures } = splitPictures(serve.printer.bytes());
  // One picture a line in those scripts, as wide as 80 mm paper, with something drawn on it.
  expect(pictures.map((p) => [p.widthBytes * 8, p.ink])).toEqual([
    [576, true],
    [576, true],
  ]);
  // Without pictures those names would be question marks.
  expect(printedText(rest).join('\n')).not.toContain('?');
  // Take the encoder's own commands off; what is left must hold no control byte but line feeds.
  const commands = /\x1b@|\x1b[!\-EMat].|\x1d[!VHhw].|\x1b\?\n\x00/gs;
  const text = rest.toString('latin1').replace(commands, '');
  const controls = [...text].filter((c) => (c < ' ' && c !== '\n') || c === '\x7f');
  expect(controls).toEqual([]);
  // ESC t 19 comes before the customer's line, whose é and ü are PC858 bytes.
  const at = rest.indexOf(Buffer.from([0x1b, 0x74, 19]));
  expect(at).toBeGreaterThan(0);
  expect(rest.indexOf(Buffer.from([0x52, 0x65, 0x6e, 0x82, 0x20, 0x4d, 0x81]))).toBeGreaterThan(at);

  // The preview draws the receipt from the same kind of bytes, pictures included, at paper width.
  await editor(page).locator('[data-test="editor-preview"]').click();
  const preview = page.locator('[data-test="receipt-preview"]');
  await expect(preview).toBeVisible();
  await expect(preview).toHaveAttribute('data-dots', '576');
  // at least one picture a name; a long name wraps onto more lines
  expect(Number(await preview.getAttribute('data-pictures'))).toBeGreaterThanOrEqual(2);
  const drawn = await preview.evaluate((c) => {
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] < 128) dark++;
    return { width: c.width, dark };
  });
  expect(drawn.width).toBe(576);
  expect(drawn.dark).toBeGreaterThan(0);
  await page.keyboard.press('Escape');
  await expect(preview).toBeHidden();
  await editor(page).locator('[data-test="editor-cancel"]').click();
});

test('a missing printer shows its reason with Retry, and Retry prints once it is back', async ({ page }) => {
  test.skip(serve.platform === 'windows', 'a printer device that goes away is the Linux print path');
  const { renameSync } = await import('node:fs');
  await openScreen(page);
  await newInvoice(page);
  await tile(page, 'Mango Lassi').click();
  const device = serve.printer.path;
  renameSync(device, `${device}.away`);
  try {
    serve.printer.clear();
    await editor(page).getByRole('button', { name: 'Receipt', exact: true }).click();
    const failed = toast(page, 'Receipt not printed');
    await expect(failed).toBeVisible();
    await expect(failed).toContainText('failed to open printer');
  } finally {
    renameSync(`${device}.away`, device);
  }
  await toast(page, 'Receipt not printed').locator('[data-test="toast-action"]', { hasText: 'Retry' }).click();
  await expect.poll(() => serve.printer.bytes().subarray(-4).toString('hex')).toBe('1b3f0a00');
  expect(serve.printer.bytes().toString('latin1')).toContain('Tax Invoice');
  await expect(toast(page, 'Receipt not printed')).toHaveCount(0);
  await editor(page).locator('[data-test="editor-cancel"]').click();
});

test('the KOT tells Half from Full: long names wrap with their option, never cut', async ({ page }) => {
  await addProducts([BIRYANI]);
  await openScreen(page);
  await newInvoice(page);
  for (const title of ['Half', 'Full']) {
    await tile(page, BIRYANI[0]).click();
    await page.locator('[data-test="option"]', { hasText: title }).click();
  }
  serve.printer.clear();
  await editor(page).getByRole('button', { name: 'KOT', exact: true }).click();
  await expect.poll(() => serve.printer.bytes().subarray(-4).toString('hex')).toBe('1b3f0a00');
  const printed = printedText(serve.printer.bytes());
  const at = printed.indexOf(cell('1. Hyderabadi Dum', 23) + cell('- 1', 11));
  expect(at, printed.join('\n')).toBeGreaterThan(0);
  expect(printed.slice(at, at + 4)).toEqual([
    cell('1. Hyderabadi Dum', 23) + cell('- 1', 11),
    cell('Biryani (Half)', 34),
    cell('2. Hyderabadi Dum', 23) + cell('- 1', 11),
    cell('Biryani (Full)', 34),
  ]);
  await editor(page).locator('[data-test="editor-cancel"]').click();
});

test('the cashier cannot save an empty bill nor type a quantity outside 1..999', async ({ page }) => {
  await openScreen(page);
  const before = (await invoices()).length;
  await newInvoice(page);
  const save = editor(page).locator('[data-test="editor-save"]');
  await expect(save).toBeDisabled();
  await expect(editor(page).getByRole('button', { name: 'Receipt', exact: true })).toBeDisabled();
  await tile(page, 'Mango Lassi').click();
  await expect(save).toBeEnabled();
  const cases = [
    ['1000', '999'],
    ['2.5', '2'],
    ['', '1'],
    ['7', '7'],
  ];
  for (const [typed, kept] of cases) {
    await typeQuantity(page, 0, typed);
    await quantity(page, 0).blur();
    await expect(quantity(page, 0), `typed ${JSON.stringify(typed)}`).toHaveValue(kept);
  }
  await expect(totalButton(page)).toHaveText('₹ 588');
  await saveAndClose(page);
  const rows = await invoices();
  expect(rows.length).toBe(before + 1);
  expect((await latest()).Data.items[0].quantity).toBe(7);
});

// The first click closes the editor (after a store for "Save & Close"); the
// second and third of the same triple click land on the card that lies there.
for (const [button, expectedStores] of [
  ['editor-save', ['OpenBill']],
  ['editor-cancel', []],
]) {
  test(`a triple click on ${button} closes the editor once and reaches nothing beneath`, async ({ page }) => {
    // Enough cards of today that one lies under the editor's buttons.
    if ((await invoices()).length < 16) {
      const item = {
        id: 1,
        name: 'Mango Lassi',
        title: 'Glass',
        price: 80,
        discount: 0,
        quantity: 1,
        cgst: 0,
        sgst: 0,
      };
      for (let i = 0; i < 16; i++) {
        await models('CreateInvoice', [
          '',
          '..',
          80,
          false,
          { customerNumber: `+91 7000000${100 + i}`, kot: 500 + i, items: [item] },
        ]);
      }
    }
    await openScreen(page);
    await newInvoice(page);
    // Not a table's bill, which would first ask whether to send it to the kitchen.
    await editor(page).locator('[data-test="order-type"]').getByText('Pick Up').click();
    await tile(page, 'Papaya Shake').click();
    const box = await editor(page).locator(`[data-test="${button}"]`).boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    const stores = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/bridge') && /(Invoice|Bill)$/.test(r.postDataJSON()?.method ?? '')) {
        stores.push(r.postDataJSON().method);
      }
    });
    await page.mouse.click(x, y, { clickCount: 1 });
    await expect(editor(page)).toBeHidden();
    await expect(cards(page)).not.toHaveCount(0);
    // Cards out of view are not laid out (content-visibility): the one under
    // the button is drawn on the next frame.
    await expect
      .poll(
        () =>
          page.evaluate(([px, py]) => !!document.elementFromPoint(px, py)?.closest('[data-test="bill-card"]'), [x, y]),
        { message: 'a card lies under the button' },
      )
      .toBe(true);
    // One press each, carrying the click count the system gives the second and
    // third click of a quick triple click.
    for (const clickCount of [2, 3]) {
      await page.mouse.down({ clickCount });
      await page.mouse.up({ clickCount });
    }
    await nextFrame(page);
    await expect(editor(page)).toBeHidden();
    await expect(page.locator('.p-confirmdialog')).toHaveCount(0);
    expect(stores).toEqual(expectedStores);
    // A triple press selects the paragraph it lands on; none was taken.
    expect(await page.evaluate(() => String(window.getSelection()))).toBe('');
  });
}

// ---- the screen at the window's and a laptop's size ---------------------------------------------

// Places in `selector`'s elements where a line of text breaks inside a word
// ("Browni|e"), found from the boxes of its characters.
function midWordBreaks(page, selector) {
  return page.locator(selector).evaluateAll((elements) =>
    elements.flatMap((el) => {
      const range = document.createRange();
      const found = [];
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const s = node.textContent;
        let lastTop = null;
        for (let i = 0; i < s.length; i++) {
          if (/\s/.test(s[i])) {
            lastTop = null; // a line may end at a space
            continue;
          }
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          const top = range.getBoundingClientRect().top;
          if (lastTop !== null && Math.abs(top - lastTop) > 2) found.push(`${s.slice(0, i)}|${s.slice(i)}`);
          lastTop = top;
        }
      }
      return found;
    }),
  );
}

// Texts of `selector`'s elements that are wider than their box.
function overflowing(page, selector) {
  return page
    .locator(selector)
    .evaluateAll((elements) => elements.filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent));
}

const LONG_NAMES = [
  'Chocolate Brownie Sundae',
  'Butterscotch Milkshake',
  'Paneer Butter Masala',
  'Kadai Mushroom Gravy',
  'Veg Manchurian Dry',
  'Gulab Jamun',
  'Tandoori Roti',
  'Jeera Rice',
  'Dal Makhani',
  'Masala Dosa',
  'Chole Bhature',
  'Malai Kofta',
];

for (const [width, height] of [
  [1024, 768],
  [1366, 768],
]) {
  test(`at ${width}x${height} every order line can be scrolled into view, names wrap between words and cards show KOT, table and total`, async ({
    page,
  }) => {
    await page.setViewportSize({ width, height });
    await addProducts(LONG_NAMES.map((name) => [name, productDoc('veg', [option('Full', 1329.5)])]));
    const kot = 900 + width;
    const items = LONG_NAMES.map((name, i) => ({
      id: 100 + i,
      name,
      title: 'Full',
      price: 1329.5,
      discount: 0,
      quantity: 12,
      cgst: 2.5,
      sgst: 2.5,
    }));
    await models('CreateInvoice', [
      'Rahul Sharma Enterprises',
      '..',
      201020.4, // twelve lines of 12 x 1329.5 at 5 %
      false,
      { customerNumber: `+91 98765 ${kot}`, kot, orderType: 'dine-in', tableNo: 'Rooftop Terrace Table 12', items },
    ]);
    await openScreen(page);

    // Cards: the title holds the KOT number, the chip the table, the foot the total; nothing overflows.
    const ours = card(page, `KOT - ${kot}`);
    await expect(ours.locator('[data-test="card-table"]')).toHaveText('Rooftop Terrace Table 12');
    await expect(ours).toContainText('Total: ₹201020.4');
    for (const part of ['[data-test="card-title"]', '.order-chip', '.card-table', '.bill-card-total', '.line-name']) {
      expect(await overflowing(page, `[data-test="bill-card"] ${part}`), part).toEqual([]);
    }
    expect(await midWordBreaks(page, '[data-test="card-title"]')).toEqual([]);
    const inside = await cards(page).evaluateAll((all) =>
      all.flatMap((c) => {
        const box = c.getBoundingClientRect();
        return [...c.querySelectorAll('[data-test="card-title"], .order-chip, .bill-card-total')]
          .filter((e) => {
            const r = e.getBoundingClientRect();
            return r.left < box.left - 1 || r.right > box.right + 1;
          })
          .map((e) => e.textContent);
      }),
    );
    expect(inside).toEqual([]);

    // The editor: every line reachable above the footer, names broken only between words.
    await ours.click();
    await expect(lines(page)).toHaveCount(LONG_NAMES.length);
    const list = editor(page).locator('[data-test="order-lines"]');
    const footer = editor(page).locator('[data-test="order-footer"]');
    const last = lines(page).last();
    await last.scrollIntoViewIfNeeded();
    const [listBox, footerBox, lastBox] = await Promise.all([list, footer, last].map((l) => l.boundingBox()));
    expect(lastBox.y, 'last line inside the scrolled list').toBeGreaterThanOrEqual(listBox.y - 1);
    expect(lastBox.y + lastBox.height, 'last line inside the scrolled list').toBeLessThanOrEqual(
      listBox.y + listBox.height + 1,
    );
    expect(lastBox.y + lastBox.height, 'last line above the footer').toBeLessThanOrEqual(footerBox.y + 1);
    const hit = await last.locator('.line-name').evaluate((e) => {
      const r = e.getBoundingClientRect();
      return e.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    });
    expect(hit, 'nothing lies over the last line').toBe(true);
    expect(await midWordBreaks(page, '[data-test="order-line"] .line-name')).toEqual([]);
    expect(await midWordBreaks(page, '.tile')).toEqual([]);
    expect(await overflowing(page, '[data-test="order-line"] .line-names')).toEqual([]);
    expect(await overflowing(page, '[data-test="order-footer"] .footer-row')).toEqual([]);
    const footerRight = await footer.evaluate((e) => e.getBoundingClientRect().right);
    expect(footerRight, 'footer inside the window').toBeLessThanOrEqual(width);

    // A message while the editor is open leaves the order column free.
    await editor(page).locator('[data-test="paid"]').getByText('Paid', { exact: true }).click();
    const message = toast(page, 'Update Saved');
    await message.hover(); // a message under the pointer stays until it leaves
    await expect(message).toBeVisible();
    const [messageBox, columnBox] = await Promise.all([
      message.boundingBox(),
      editor(page).locator('.editor-order').boundingBox(),
    ]);
    expect(messageBox.x + messageBox.width, 'message left of the order column').toBeLessThanOrEqual(columnBox.x);
    await editor(page).locator('[data-test="editor-cancel"]').click();
  });
}
