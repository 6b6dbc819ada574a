// Accessibility of every screen as the cashier and the owner meet it: axe-core
// (the engine browsers' own audits use) run inside the page, with the bill
// editor open and closed, on each settings tab and on the report with its
// date picker and its detail dialog. Serious and critical findings fail the
// test, each named with the elements it was found on.
import axe from 'axe-core';
import { expect, test, useServe } from './harness.js';

const serve = useServe();
test.use({ locale: 'en-US', timezoneId: 'Asia/Kolkata' });

const models = (method, args = []) => serve.bridge('ModelsCollection', method, args);

const option = (title, price) => ({ optional: false, title, description: '', price, discount: 0 });
const productDoc = (type, items) => ({ type, hsn: '2106', cgst: 2.5, sgst: 2.5, igst: 0, service_charge: 0, items });

test.beforeAll(async () => {
  await models('CreateCategory', ['Mains', '', {}]);
  const [mains] = await models('ListCategories');
  await models('CreateProduct', [
    'पनीर टिक्का',
    'grilled',
    mains.ID,
    productDoc('veg', [option('Half', 150), option('Full', 250)]),
  ]);
  await models('CreateProduct', ['Dal Tadka', '', mains.ID, productDoc('veg', [option('Bowl', 120)])]);
  const item = { id: 2, name: 'Dal Tadka', title: 'Bowl', description: '', hsn: '2106', cgst: 2.5, sgst: 2.5 };
  await models('CreateInvoice', [
    'राहुल',
    '',
    126,
    false,
    {
      customerNumber: '+91 98765 43210',
      numberOfPersons: 2,
      deliveryCharges: 0,
      packingCharges: 0,
      discountAmount: 0,
      assignTo: '',
      orderStatus: 'Wait',
      orderType: 'dine-in',
      paymentType: 'Cash',
      tableNo: 'T4',
      items: [{ ...item, service_charge: 0, quantity: 1, discount: 0, price: 120 }],
      note: '',
      kot: 1,
      invoice_number: '1',
    },
  ]);
});

// The serious and critical findings on the page as it is now, as lines that
// name the rule and where it was found.
async function findings(page) {
  // Colours are judged once the page has settled: a dialog fading in is half
  // transparent for a moment, and its text then reads as too faint.
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity),
  );
  await page.evaluate(axe.source);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      targets: v.nodes.map((n) => n.target.join(' ')),
    }));
  });
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id} (${v.help}): ${v.targets.slice(0, 5).join(' | ')}`);
}

async function open(page, screen) {
  await serve.open(page);
  if (screen !== 'Home') {
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.locator('.p-drawer').getByRole('button', { name: screen }).click();
    await expect(page.locator('.p-drawer')).toHaveCount(0); // its closing animation over
  }
}

test('the billing screen with the editor closed and open, and the menu', async ({ page }) => {
  await open(page, 'Home');
  await page.getByRole('button', { name: 'Menu' }).click();
  const menu = page.getByRole('dialog', { name: 'Menu' });
  await expect(menu).toBeVisible();
  await expect(menu).not.toHaveClass(/-enter-active/); // opened all the way
  expect(await findings(page)).toEqual([]);
  await page.keyboard.press('Escape');
  await expect(page.locator('.p-drawer')).toHaveCount(0);

  await expect(page.locator('[data-test="bill-card"]')).toHaveCount(1);
  expect(await findings(page)).toEqual([]);

  await page.locator('[data-test="new-invoice"]').click();
  const editor = page.locator('[data-test="bill-editor"]');
  await expect(editor).toBeVisible();
  await editor.locator('.tile', { hasText: 'Dal Tadka' }).click();
  await expect(editor.locator('[data-test="order-line"]')).toHaveCount(1);
  expect(await findings(page)).toEqual([]);
});

test("the billing screen's tables", async ({ page }) => {
  await open(page, 'Home');
  await page.keyboard.press('F6');
  await expect(page.locator('[data-test="table-tile"]').first()).toBeFocused();
  expect(await findings(page)).toEqual([]);
});

test('every settings tab', async ({ page }) => {
  await open(page, 'Settings');
  // The business settings' Payment tab too: its accepted methods are a group of boxes.
  for (const names of [['Category'], ['Product'], ['Variables'], ['Variables', 'Payment'], ['Tables'], ['About']]) {
    for (const name of names) {
      await page.getByRole('tab', { name, exact: true }).click();
      await expect(page.getByRole('tab', { name, exact: true })).toHaveAttribute('aria-selected', 'true');
    }
    const tab = names.join(' / ');
    expect({ tab, findings: await findings(page) }).toEqual({ tab, findings: [] });
  }
});

test('the report, its date range and its detail dialog', async ({ page }) => {
  await open(page, 'Report');
  const rows = page.locator('.report-table tbody > tr');
  await expect(rows).toHaveCount(1);
  expect(await findings(page)).toEqual([]);

  // The month open, a range half picked: picked, today's and the other months' days.
  await page.getByRole('combobox', { name: 'Date Range' }).click();
  const month = page.getByRole('dialog', { name: /^Choose/ });
  await expect(month).toBeVisible();
  await month.getByRole('gridcell', { name: '10', exact: true, disabled: false }).click();
  await expect(month.locator('[aria-selected="true"]')).toHaveCount(1);
  expect(await findings(page)).toEqual([]);
  await page.keyboard.press('Escape');
  await expect(month).toBeHidden();

  await rows.first().click();
  await expect(page.locator('.p-dialog.invoice-details')).toBeVisible();
  expect(await findings(page)).toEqual([]);
});
