// A dinner service at three tables, through the page and the real print
// path: each KOT carries only its round, a lowered and a removed sent line
// print a cancellation ticket, a move and a merge keep the kitchen's history,
// and two windows on one bill never overwrite each other.
import { expect, test, useServe } from './harness.js';

const serve = useServe({ printer: true });
test.use({ locale: 'en-US', timezoneId: 'Asia/Kolkata' });

const models = (method, args = []) => serve.bridge('ModelsCollection', method, args);
const bills = (method, args = []) => serve.bridge('BillsCollection', method, args);

const option = (title, price) => ({ optional: false, title, description: '', price, discount: 0 });
const MENU = [
  ['Dal Makhani', [option('Full', 210)]],
  ['Butter Naan', [option('One', 40)]],
  ['Paneer Tikka', [option('Half', 180)]],
  ['Jeera Rice', [option('Bowl', 140)]],
  ['Sweet Lassi', [option('Glass', 70)]],
];

async function seedMenu() {
  if ((await models('ListProducts'))?.length) return;
  await models('CreateCategory', ['Mains', '', {}]);
  const [cat] = await models('ListCategories');
  for (const [name, items] of MENU) {
    await models('CreateProduct', [
      name,
      '',
      cat.ID,
      { type: 'veg', hsn: '', cgst: 0, sgst: 0, igst: 0, service_charge: 0, items },
    ]);
  }
}

const products = async () => Object.fromEntries((await models('ListProducts')).map((p) => [p.Name, p]));
const line = (p, quantity) => ({
  id: p.ID,
  name: p.Name,
  title: p.Data.items[0].title,
  description: '',
  hsn: '',
  cgst: 0,
  sgst: 0,
  service_charge: 0,
  quantity,
  discount: 0,
  price: p.Data.items[0].price,
});
const draft = (table, items) => ({
  CustomerName: '',
  CustomerAddress: '..',
  Paid: false,
  Data: { customerNumber: '+91 ', orderType: 'dine-in', paymentType: 'UPI', tableNo: table, items, note: '' },
});

const editor = (page) => page.locator('[data-test="bill-editor"]');
const tile = (page, name) => page.locator('.tile', { hasText: new RegExp(`^\\s*${name}\\s*$`) });
const orderLine = (page, name) => editor(page).locator('[data-test="order-line"]', { hasText: name });
const card = (page, table) =>
  page.locator('[data-test="bill-card"]', { has: page.locator('[data-test="card-table"]', { hasText: table }) });
const toast = (page, text) => page.locator('.p-toast-message', { hasText: text });
const kotButton = (page) => editor(page).getByRole('button', { name: 'KOT', exact: true });

// The printed text of the bytes, one entry per line, commands taken off.
function printedText(bytes) {
  return Buffer.from(bytes)
    .toString('latin1')
    .replace(/\x1b[@]|\x1b[!\-EMa?t].|\x1d[!VHhw]./gs, '')
    .split('\n');
}
// The whole tickets in what was printed (up to their paper cut), each as its lines.
function tickets() {
  const text = Buffer.from(serve.printer.bytes()).toString('latin1');
  return text
    .split(/\x1dV./s)
    .slice(0, -1)
    .map((t) => printedText(Buffer.from(t, 'latin1')));
}
// The item lines of a ticket as [name, option, quantity].
function itemsOf(ticket) {
  return ticket
    .map((l) => /^\s*\d+\. (.+) \((.+)\)\s+- (\d+)\s*$/.exec(l))
    .filter(Boolean)
    .map((m) => [m[1], m[2], Number(m[3])]);
}

async function openScreen(page) {
  await seedMenu();
  await serve.open(page);
  await expect(page.locator('[data-screen="dashboard"]')).toBeVisible();
  await expect(page.locator('[data-test="bills-loading"]')).toHaveCount(0);
}

async function openCard(page, table) {
  await page.locator('[data-test="refresh"]').click();
  await card(page, table).click();
  await expect(editor(page)).toBeVisible();
}

// Presses KOT and answers the ticket it printed.
async function sendKot(page) {
  const before = tickets().length;
  await kotButton(page).click();
  await expect.poll(() => tickets().length).toBe(before + 1);
  return tickets()[before];
}

async function takeBack(page, reason) {
  const dialog = page.locator('[data-test="take-back"]');
  await expect(dialog).toBeVisible();
  await dialog.locator('[data-test="take-back-reason"]', { hasText: reason }).click();
  const before = tickets().length;
  await dialog.locator('[data-test="take-back-confirm"]').click();
  await expect.poll(() => tickets().length).toBe(before + 1);
  return tickets()[before];
}

async function saveAndClose(page, { send }) {
  await editor(page).locator('[data-test="editor-save"]').click();
  const ask = page.locator('.p-confirmdialog');
  if (send !== undefined) {
    await expect(ask).toContainText('not gone to the kitchen');
    await ask.getByRole('button', { name: send ? 'Send, then close' : 'Close without sending' }).click();
  }
  await expect(editor(page)).toBeHidden();
}

test('a dinner service: every KOT carries its round only, and every take-back its ticket', async ({ page }) => {
  await openScreen(page);
  const p = await products();
  serve.printer.clear();
  const open = {};
  for (const [table, items] of [
    ['T1', [line(p['Dal Makhani'], 1), line(p['Butter Naan'], 2)]],
    ['T2', [line(p['Paneer Tikka'], 1)]],
    ['T3', [line(p['Jeera Rice'], 2), line(p['Sweet Lassi'], 1)]],
  ]) {
    open[table] = await bills('OpenBill', [draft(table, items)]);
  }
  // A table with an open bill takes no second one.
  await expect(bills('OpenBill', [draft('T1', [])])).rejects.toMatchObject({
    text: 'Table T1 already has an open bill',
  });

  // Round 1 at every table.
  const kots = {};
  for (const table of ['T1', 'T2', 'T3']) {
    await openCard(page, table);
    const ticket = await sendKot(page);
    kots[table] = [Number(/KOT - (\d+)/.exec(ticket.join('\n'))[1])];
    const expected = open[table].Data.items.map((l) => [l.name, l.title, l.quantity]);
    expect(itemsOf(ticket)).toEqual(expected);
    expect(ticket.join('\n')).toContain(`Table No. ${table}`);
    // Pressed again with nothing new: nothing printed, and the cashier is told.
    const count = tickets().length;
    await kotButton(page).click();
    await expect(toast(page, 'Nothing new to send to the kitchen')).toBeVisible();
    expect(tickets().length).toBe(count);
    await expect(orderLine(page, open[table].Data.items[0].name).locator('[data-test="line-sent"]')).toContainText(
      `KOT ${kots[table][0]}`,
    );
    await saveAndClose(page, {});
  }

  // Round 2: T1 asks for two more naan and a Paneer Tikka.
  await openCard(page, 'T1');
  await tile(page, 'Butter Naan').click();
  await tile(page, 'Butter Naan').click();
  await tile(page, 'Paneer Tikka').click();
  let ticket = await sendKot(page);
  expect(itemsOf(ticket)).toEqual([
    ['Butter Naan', 'One', 2],
    ['Paneer Tikka', 'Half', 1],
  ]);
  // T1 lowers its Dal Makhani... it had one: removing it takes it back.
  await orderLine(page, 'Dal Makhani').locator('[data-test="line-remove"]').click();
  ticket = await takeBack(page, 'Customer changed mind');
  expect(ticket.join('\n')).toContain('CANCELLED');
  expect(ticket.join('\n')).toContain(`KOT - ${kots.T1[0]}`);
  expect(itemsOf(ticket)).toEqual([['Dal Makhani', 'Full', 1]]);
  await expect(orderLine(page, 'Dal Makhani')).toHaveCount(0);
  await saveAndClose(page, {});

  // T2 raises its tikka to 3 (round 2), then lowers it by one.
  await openCard(page, 'T2');
  await tile(page, 'Paneer Tikka').click();
  await tile(page, 'Paneer Tikka').click();
  ticket = await sendKot(page);
  expect(itemsOf(ticket)).toEqual([['Paneer Tikka', 'Half', 2]]);
  await orderLine(page, 'Paneer Tikka').locator('.p-inputnumber-decrement-button').click();
  ticket = await takeBack(page, 'Out of stock');
  expect(itemsOf(ticket)).toEqual([['Paneer Tikka', 'Half', 1]]);
  await expect(orderLine(page, 'Paneer Tikka').locator('[data-test="line-quantity"] input')).toHaveValue('2');
  // A new line left unsent: Save & Close asks, and sending prints round 3.
  await tile(page, 'Sweet Lassi').click();
  const count = tickets().length;
  await saveAndClose(page, { send: true });
  await expect.poll(() => tickets().length).toBe(count + 1);
  expect(itemsOf(tickets()[count])).toEqual([['Sweet Lassi', 'Glass', 1]]);

  // T3: round 2, then Reprint of round 1 is marked.
  await openCard(page, 'T3');
  await tile(page, 'Butter Naan').click();
  ticket = await sendKot(page);
  expect(itemsOf(ticket)).toEqual([['Butter Naan', 'One', 1]]);
  const before = tickets().length;
  await editor(page).locator(`[data-test="reprint-kot"][data-kot="${kots.T3[0]}"]`).click();
  await expect.poll(() => tickets().length).toBe(before + 1);
  const reprint = tickets()[before];
  expect(reprint.join('\n')).toContain('REPRINT');
  expect(itemsOf(reprint)).toEqual([
    ['Jeera Rice', 'Bowl', 2],
    ['Sweet Lassi', 'Glass', 1],
  ]);
  await saveAndClose(page, {});

  // T3 moves to R2, then T1 takes R2 in.
  let t3 = await bills('GetBill', [open.T3.ID]);
  await expect(bills('MoveBill', [t3.ID, t3.Version, 'T1'])).rejects.toMatchObject({
    text: 'Table T1 already has an open bill',
  });
  t3 = await bills('MoveBill', [t3.ID, t3.Version, 'R2']);
  let t1 = await bills('GetBill', [open.T1.ID]);
  t1 = await bills('MergeBill', [t1.ID, t1.Version, t3.ID, t3.Version]);

  // The stored history agrees with what was printed.
  const rounds = (b) => b.Data.kitchen.rounds.map((r) => r.lines.map((l) => [l.name, l.quantity]));
  expect(rounds(t1)).toEqual([
    [
      ['Dal Makhani', 1],
      ['Butter Naan', 2],
    ],
    [
      ['Jeera Rice', 2],
      ['Sweet Lassi', 1],
    ],
    [
      ['Butter Naan', 2],
      ['Paneer Tikka', 1],
    ],
    [['Butter Naan', 1]],
  ]);
  expect(t1.Data.kitchen.cancellations.map((c) => [c.name, c.quantity, c.reason])).toEqual([
    ['Dal Makhani', 1, 'Customer changed mind'],
  ]);
  expect(t1.Data.items.map((l) => [l.name, l.quantity, l.sent])).toEqual([
    ['Butter Naan', 5, 5],
    ['Paneer Tikka', 1, 1],
    ['Jeera Rice', 2, 2],
    ['Sweet Lassi', 1, 1],
  ]);
  expect(t1.TotalCost).toBe(5 * 40 + 180 + 2 * 140 + 70);
  const t2 = await bills('GetBill', [open.T2.ID]);
  expect(rounds(t2)).toEqual([[['Paneer Tikka', 1]], [['Paneer Tikka', 2]], [['Sweet Lassi', 1]]]);
  expect(t2.Data.kitchen.cancellations.map((c) => [c.name, c.quantity, c.reason])).toEqual([
    ['Paneer Tikka', 1, 'Out of stock'],
  ]);
  expect((await bills('GetBill', [t3.ID])).Data).toMatchObject({ state: 'merged', mergedInto: t1.ID });
  const openNow = (await bills('ListOpenBills')).rows.map((r) => r.Data.tableNo).sort();
  expect(openNow).toEqual(['T1', 'T2']);
  // Printing numbers the bill; settling frees its table.
  t1 = await bills('PrintBill', [t1.ID, t1.Version]);
  expect(t1.Data.invoice_number).not.toBe('');
  await bills('SettleBill', [t1.ID, t1.Version, true, 'Cash']);
  expect((await bills('ListOpenBills')).rows.map((r) => r.Data.tableNo)).toEqual(['T2']);
});

test('two windows on one bill: the second store is refused, reloaded, and nothing is lost', async ({ browser }) => {
  await seedMenu();
  const p = await products();
  const bill = await bills('OpenBill', [draft('W9', [line(p['Dal Makhani'], 1)])]);
  const first = await browser.newPage();
  const second = await browser.newPage();
  await openScreen(first);
  await openScreen(second);
  await openCard(first, 'W9');
  await openCard(second, 'W9');
  await tile(first, 'Butter Naan').click();
  await saveAndClose(first, { send: false });
  await tile(second, 'Jeera Rice').click();
  await editor(second).locator('[data-test="editor-save"]').click();
  await second.locator('.p-confirmdialog').getByRole('button', { name: 'Close without sending' }).click();
  await expect(toast(second, 'This bill was changed in another window; it has been reloaded')).toBeVisible();
  // The second window now shows the stored bill; its own line can go in again.
  await expect(orderLine(second, 'Butter Naan')).toHaveCount(1);
  await expect(orderLine(second, 'Jeera Rice')).toHaveCount(0);
  await tile(second, 'Jeera Rice').click();
  await saveAndClose(second, { send: false });
  const stored = await bills('GetBill', [bill.ID]);
  expect(stored.Data.items.map((l) => [l.name, l.quantity])).toEqual([
    ['Dal Makhani', 1],
    ['Butter Naan', 1],
    ['Jeera Rice', 1],
  ]);
  await first.close();
  await second.close();
});
