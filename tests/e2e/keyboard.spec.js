// Billing without the mouse: three bills taken, paid, printed and saved with
// the keyboard alone (no click once the page is loaded), checked in the
// stored bills and in the bytes that reached the printer.
import { expect, test, useServe } from './harness.js';

const serve = useServe({ printer: true });
test.use({ locale: 'en-US', timezoneId: 'Asia/Kolkata' });

const models = (method, args = []) => serve.bridge('ModelsCollection', method, args);

const option = (title, price) => ({ optional: false, title, description: '', price, discount: 0 });
const productDoc = (items) => ({ type: 'veg', hsn: '2106', cgst: 2.5, sgst: 2.5, igst: 0, service_charge: 0, items });

const MENU = [
  ['Mango Lassi', productDoc([option('Glass', 80)])],
  ['Papaya Shake', productDoc([option('Glass', 90)])],
  ['Paneer Tikka', productDoc([option('Half', 150), option('Full', 250)])],
  ['Egg Roll', productDoc([option('S', 60), option('M', 80), option('L', 100)])],
  ['Chicken Curry', productDoc([option('Full', 300)])],
  ['Dal Tadka', productDoc([option('Bowl', 120)])],
  ['छोले भटूरे', productDoc([option('Plate', 110)])],
];

test.beforeAll(async () => {
  await models('CreateCategory', ['Mains', '', {}]);
  const [mains] = await models('ListCategories');
  for (const [name, doc] of MENU) await models('CreateProduct', [name, '', mains.ID, doc]);
});

const editor = (page) => page.locator('[data-test="bill-editor"]');
const search = (page) => page.locator('[data-test="product-search"]');
const lines = (page) => editor(page).locator('[data-test="order-line"]');
const newInvoiceButton = (page) => page.locator('[data-test="new-invoice"]');
const picker = (page) => page.locator('[data-test="option-picker"]');
const confirmation = (page) => page.locator('.p-confirmdialog');

// A line as the editor shows it: name, option, quantity; the selected one marked.
async function shownLines(page) {
  return lines(page).evaluateAll((els) =>
    els.map((el) => {
      const name = el.querySelector('.line-name').textContent.trim();
      const title = el.querySelector('.line-title').textContent.trim();
      const quantity = el.querySelector('[data-test="line-quantity"] input').value;
      return `${name} (${title}) x${quantity}${el.hasAttribute('data-selected') ? ' *' : ''}`;
    }),
  );
}

// F2, and the editor open on a new bill with the search box taking the keys.
async function newBill(page) {
  await expect(newInvoiceButton(page)).toBeFocused();
  await page.keyboard.press('F2');
  await expect(editor(page)).toBeVisible();
  await expect(search(page)).toBeFocused();
  const [, kot, number] = /^Invoice \/KOT(\d+)\/(.+)$/.exec(
    await editor(page).locator('[data-test="editor-heading"]').textContent(),
  );
  return { kot: Number(kot), number };
}

// Types a search and takes the first product shown with Enter.
async function addByName(page, text, name) {
  await page.keyboard.type(text);
  await expect(search(page)).toHaveValue(text);
  await expect(page.locator('.tile.marked')).toHaveText(name);
  await page.keyboard.press('Enter');
}

// Waits for the option picker of `name`, its first option focused.
async function pickerOf(page, name) {
  await expect(picker(page)).toBeVisible();
  await expect(picker(page).locator('.picker-name')).toHaveText(name);
  await expect(picker(page).locator('[data-test="option"]').first()).toBeFocused();
}

async function stored(number) {
  const rows = await models('ListInvoices', ['all', '2000-01-01T00:00:00.000Z', '2100-01-01T00:00:00.000Z']);
  return (rows ?? []).find((r) => r.Data?.invoice_number === number);
}
const storedLines = (row) => row.Data.items.map((l) => `${l.name} (${l.title}) x${l.quantity}`);

// The printed bytes as lines of text, ESC/POS commands taken off.
function printedText() {
  return serve.printer
    .bytes()
    .toString('latin1')
    .replace(/\x1b[@]|\x1b[!\-EMa?t].|\x1d[!VHhw]./gs, '')
    .split('\n');
}
const cell = (value, width) => String(value).slice(0, width).padEnd(width);
const kotLine = (n, text, quantity) => cell(`${n}. ${text}`, 23) + cell(`- ${quantity}`, 11);
const jobEnd = () => serve.printer.bytes().subarray(-4).toString('hex');

test('three bills by keyboard alone: options, quantities, payment, print and save', async ({ page }) => {
  await serve.open(page);
  await expect(page.locator('[data-screen="dashboard"]')).toBeVisible();

  // The help overlay: F1 or ? opens it, Escape closes it and gives focus back.
  await page.keyboard.press('F1');
  const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
  await expect(help).toBeVisible();
  await expect(help).toContainText('Save & Close');
  await page.keyboard.press('Escape');
  await expect(help).toBeHidden();

  // Whatever had focus, F2 starts a bill; closing it leaves focus on "New Invoice".
  await page.keyboard.press('F2');
  await expect(search(page)).toBeFocused();
  await page.keyboard.press('Escape'); // nothing in it: closes without asking
  await expect(editor(page)).toBeHidden();
  await expect(newInvoiceButton(page)).toBeFocused();
  await page.keyboard.press('?');
  await expect(help).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(help).toBeHidden();
  await expect(newInvoiceButton(page)).toBeFocused();

  // ---- bill 1: one-option product, + and -, a three-option product by arrows, Paid, Cash, F12, F9
  const first = await newBill(page);
  await addByName(page, 'lassi', 'Mango Lassi');
  await expect(page.locator('[data-key-area="lines"]')).toBeFocused();
  await page.keyboard.press('+');
  await page.keyboard.press('+');
  await page.keyboard.press('-');
  await expect.poll(() => shownLines(page)).toEqual(['Mango Lassi (Glass) x2 *']);
  await addByName(page, 'egg', 'Egg Roll'); // typed in the lines, it goes to the search
  await pickerOf(page, 'Egg Roll');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await expect(picker(page)).toBeHidden();
  await expect.poll(() => shownLines(page)).toEqual(['Mango Lassi (Glass) x2', 'Egg Roll (M) x1 *']);
  await page.keyboard.press('Alt+p');
  await expect(editor(page).locator('[data-test="editor-paid"]')).toBeVisible();
  await page.keyboard.press('Alt+1');
  await expect(editor(page).locator('[data-test="payment-type"] [aria-pressed="true"]')).toHaveText('Cash');

  serve.printer.clear();
  await page.keyboard.press('F12');
  await expect.poll(() => printedText()).toContain(kotLine(2, 'Egg Roll (M)', 1));
  const bill1 = printedText();
  expect(bill1).toContain(`Invoice#: ${first.number}`);
  expect(bill1).toContain('Payment Method : Cash');
  const kotAt = bill1.findIndex((l) => l.includes(`KOT - ${first.kot}`));
  expect(kotAt).toBeGreaterThan(bill1.indexOf('Thank you for your purchase!'));
  expect(bill1.indexOf(kotLine(1, 'Mango Lassi (Glass)', 2))).toBeGreaterThan(kotAt);
  await page.keyboard.press('F9');
  await expect(editor(page)).toBeHidden();
  await expect(newInvoiceButton(page)).toBeFocused();
  await expect
    .poll(() => stored(first.number).then((r) => r && storedLines(r)))
    .toEqual(['Mango Lassi (Glass) x2', 'Egg Roll (M) x1']);
  expect(await stored(first.number)).toMatchObject({ Paid: true, TotalCost: 252, Data: { paymentType: 'Cash' } });

  // ---- bill 2: option by number, arrows in the lines, Delete, keys as text in the search, Card, F7, Ctrl+S
  const second = await newBill(page);
  expect(second.kot).toBe(first.kot + 1);
  await addByName(page, 'paneer', 'Paneer Tikka');
  await pickerOf(page, 'Paneer Tikka');
  await page.keyboard.press('2');
  await expect(picker(page)).toBeHidden();
  await page.keyboard.type('dal');
  await expect(search(page)).toHaveValue('dal');
  await page.keyboard.press('Enter');
  await expect.poll(() => shownLines(page)).toEqual(['Paneer Tikka (Full) x1', 'Dal Tadka (Bowl) x1 *']);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('+');
  await expect.poll(() => shownLines(page)).toEqual(['Paneer Tikka (Full) x2 *', 'Dal Tadka (Bowl) x1']);
  // In the search box + and - are text; they change no quantity.
  await page.keyboard.press('F3');
  await page.keyboard.type('chicken+-');
  await expect(search(page)).toHaveValue('chicken+-');
  await expect.poll(() => shownLines(page)).toEqual(['Paneer Tikka (Full) x2 *', 'Dal Tadka (Bowl) x1']);
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await expect(page.locator('.tile.marked')).toHaveText('Chicken Curry');
  await page.keyboard.press('Enter');
  await expect.poll(() => shownLines(page)).toHaveLength(3);
  await page.keyboard.press('Delete'); // the line just added
  await expect.poll(() => shownLines(page)).toEqual(['Paneer Tikka (Full) x2', 'Dal Tadka (Bowl) x1 *']);
  await page.keyboard.press('Alt+2');
  await expect(editor(page).locator('[data-test="payment-type"] [aria-pressed="true"]')).toHaveText('Card');

  serve.printer.clear();
  await page.keyboard.press('F7');
  await expect.poll(jobEnd).toBe('1b3f0a00');
  const bill2 = printedText();
  expect(bill2).toContain(`Invoice#: ${second.number}`);
  expect(bill2).toContain('Payment Method : Card');
  expect(bill2.some((l) => l.includes('KOT -'))).toBe(false); // the receipt alone
  await page.keyboard.press('Control+s');
  // A table's bill with lines the kitchen does not have yet asks first;
  // Escape closes it without sending them.
  await expect(confirmation(page)).toContainText('not gone to the kitchen');
  await page.keyboard.press('Escape');
  await expect(editor(page)).toBeHidden();
  await expect(newInvoiceButton(page)).toBeFocused();
  await expect
    .poll(() => stored(second.number).then((r) => r && storedLines(r)))
    .toEqual(['Paneer Tikka (Full) x2', 'Dal Tadka (Bowl) x1']);
  expect(await stored(second.number)).toMatchObject({ Paid: false, Data: { paymentType: 'Card' } });

  // ---- bill 3: Escape asks before losing lines; the kept bill is taken in Hindi, KOT by F8
  const discarded = await newBill(page);
  await addByName(page, 'papaya', 'Papaya Shake');
  await page.keyboard.press('Escape');
  await expect(confirmation(page)).toBeVisible();
  await page.keyboard.press('Escape'); // keeps the bill
  await expect(confirmation(page)).toBeHidden();
  await expect.poll(() => shownLines(page)).toEqual(['Papaya Shake (Glass) x1 *']);
  await page.keyboard.press('Escape');
  await expect(confirmation(page)).toBeVisible();
  await expect(confirmation(page).getByRole('button', { name: 'Close without saving' })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(editor(page)).toBeHidden();
  await expect(newInvoiceButton(page)).toBeFocused();
  expect(await stored(discarded.number)).toBeUndefined();

  const third = await newBill(page);
  expect(third).toEqual(discarded); // a discarded bill leaves its numbers to the next
  await addByName(page, 'छोले', 'छोले भटूरे');
  await page.keyboard.press('+');
  await page.keyboard.press('Alt+4');
  await page.keyboard.press('Alt+p');
  serve.printer.clear();
  await page.keyboard.press('F8');
  await expect.poll(jobEnd).toBe('1b3f0a00');
  const kot3 = printedText();
  expect(kot3.some((l) => l.includes(`KOT - ${third.kot}`))).toBe(true);
  expect(kot3).not.toContain('Tax Invoice'); // the KOT alone
  await page.keyboard.press('F9');
  await expect(editor(page)).toBeHidden();
  await expect(newInvoiceButton(page)).toBeFocused();
  await expect.poll(() => stored(third.number).then((r) => r && storedLines(r))).toEqual(['छोले भटूरे (Plate) x2']);
  expect(await stored(third.number)).toMatchObject({ Paid: true, TotalCost: 231, Data: { paymentType: 'Other' } });

  expect(await models('CountInvoices')).toBe(3);
  await expect(page.locator('[data-test="kot-counter"]')).toHaveText(`KOT Counter : ${third.kot}`);
});
