// The application shell in the browser host: start screen, sidebar and
// word-mark navigation, the toast host, the bridge, and the page-wide look.
import { expect, test, useServe } from './harness.js';

const serve = useServe();

const screen = (page) => page.locator('[data-screen]');
const sidebar = (page) => page.locator('.p-drawer');

async function openSidebar(page) {
  await page.getByRole('button', { name: 'Menu' }).click();
  await expect(sidebar(page)).toBeVisible();
}

test.describe('navigation', () => {
  test('starts on the billing screen with the sidebar closed', async ({ page }) => {
    await serve.open(page);
    await expect(screen(page)).toHaveAttribute('data-screen', 'dashboard');
    await expect(sidebar(page)).toHaveCount(0);
    await expect(page).toHaveTitle('Pelmora App');
  });

  test('sidebar lists the three screens; an entry navigates and closes it', async ({ page }) => {
    await serve.open(page);
    await openSidebar(page);

    const entries = sidebar(page).locator('nav button');
    await expect(entries).toHaveText(['Home', 'Report', 'Settings']);
    for (const [i, icon] of ['pi-home', 'pi-chart-line', 'pi-cog'].entries()) {
      await expect(entries.nth(i).locator('.pi')).toHaveClass(new RegExp(`\\b${icon}\\b`));
    }

    await entries.filter({ hasText: 'Report' }).click();
    await expect(screen(page)).toHaveAttribute('data-screen', 'report');
    await expect(sidebar(page)).toHaveCount(0);

    await openSidebar(page);
    await sidebar(page).getByRole('button', { name: 'Settings' }).click();
    await expect(screen(page)).toHaveAttribute('data-screen', 'settings');
    await expect(sidebar(page)).toHaveCount(0);
  });

  test('"PelmoraApp" goes to billing and leaves the sidebar open', async ({ page }) => {
    await serve.open(page);
    await openSidebar(page);
    await sidebar(page).getByRole('button', { name: 'Report' }).click();
    await expect(screen(page)).toHaveAttribute('data-screen', 'report');

    await openSidebar(page);
    await sidebar(page).getByText('PelmoraApp', { exact: true }).click();
    await expect(screen(page)).toHaveAttribute('data-screen', 'dashboard');
    await expect(sidebar(page)).toBeVisible();

    // Escape and the mask close it too.
    await page.keyboard.press('Escape');
    await expect(sidebar(page)).toHaveCount(0);
    await openSidebar(page);
    await page.mouse.click(1000, 400);
    await expect(sidebar(page)).toHaveCount(0);
  });

  test('the word-mark returns from settings to billing', async ({ page }) => {
    await serve.open(page);
    await openSidebar(page);
    await sidebar(page).getByRole('button', { name: 'Settings' }).click();
    await expect(screen(page)).toHaveAttribute('data-screen', 'settings');

    await page.getByRole('img', { name: 'Pelmora App' }).click();
    await expect(screen(page)).toHaveAttribute('data-screen', 'dashboard');
  });

  test('moving to the screen already shown keeps it as it is', async ({ page }) => {
    await serve.open(page);
    const shown = screen(page).locator(':scope > *').first();
    await shown.evaluate((el) => {
      el.dataset.seen = 'before';
    });
    await page.getByRole('img', { name: 'Pelmora App' }).click();
    await openSidebar(page);
    await sidebar(page).getByRole('button', { name: 'Home' }).click();
    await expect(sidebar(page)).toHaveCount(0);
    await expect(screen(page).locator(':scope > *').first()).toHaveAttribute('data-seen', 'before');
  });
});

test.describe('toasts', () => {
  test('two toasts stack at the top right and each goes 3000 ms after it came', async ({ page }) => {
    await serve.open(page);
    // Everything is observed inside the page, on the page's clock, so a slow
    // machine cannot make the test look at the wrong moment.
    await page.evaluate(() => {
      const seen = new Map();
      const log = { messages: () => [...seen.values()], settledPair: null };
      window.toastLog = log;
      new MutationObserver((records) => {
        const now = performance.now();
        for (const r of records) {
          for (const n of r.addedNodes) {
            if (n.nodeType === 1 && n.matches('.p-toast-message') && !seen.has(n)) {
              seen.set(n, {
                text: n.textContent,
                classes: n.className,
                host: n.closest('.p-toast')?.className ?? '',
                added: now,
                removed: null,
              });
            }
          }
          for (const n of r.removedNodes) {
            // A message moved within the stack is taken out and put back.
            if (seen.has(n) && !n.isConnected && seen.get(n).removed === null) seen.get(n).removed = now;
          }
        }
      }).observe(document.body, { childList: true, subtree: true });
      // Where the two messages sit while both are shown and neither is moving.
      const sample = () => {
        const live = [...document.querySelectorAll('.p-toast-message')];
        if (live.length === 2 && live.every((el) => el.getAnimations({ subtree: true }).length === 0)) {
          log.settledPair = live.map((el) => {
            const r = el.getBoundingClientRect();
            return { text: el.textContent, top: r.top, bottom: r.bottom, right: r.right };
          });
        }
        if (log.messages().filter((m) => m.removed !== null).length < 2) requestAnimationFrame(sample);
      };
      requestAnimationFrame(sample);

      const post = (severity, summary, detail) =>
        window.dispatchEvent(new CustomEvent('pelmora:toast', { detail: { severity, summary, detail } }));
      post('info', 'Invoice saved', 'KOT 12');
      setTimeout(() => post('error', 'Printing failed', 'printer offline'), 400);
    });

    await expect(page.locator('.p-toast-message')).not.toHaveCount(0);
    await expect(page.locator('.p-toast-message')).toHaveCount(0, { timeout: 15_000 });
    const { messages, settledPair } = await page.evaluate(() => ({
      messages: window.toastLog.messages(),
      settledPair: window.toastLog.settledPair,
    }));
    const ours = messages.filter((m) => /Invoice saved|Printing failed/.test(m.text));

    expect(ours.map((m) => m.text)).toEqual(['Invoice savedKOT 12', 'Printing failedprinter offline']);
    expect(ours[0].classes).toMatch(/\bp-toast-message-info\b/);
    expect(ours[1].classes).toMatch(/\bp-toast-message-error\b/);
    for (const m of ours) {
      expect(m.host).toMatch(/\bp-toast-top-right\b/);
      // 3000 ms of life, then the leave animation takes it out of the page.
      expect(m.removed - m.added).toBeGreaterThanOrEqual(2950);
      expect(m.removed - m.added).toBeLessThan(4500);
    }
    // Both were shown at once, the later one under the earlier, at the right edge.
    expect(ours[1].added).toBeLessThan(ours[0].removed);
    expect(ours[1].removed).toBeGreaterThan(ours[0].removed);
    expect(settledPair).not.toBeNull();
    const [upper, lower] = settledPair;
    expect(upper.text).toContain('Invoice saved');
    expect(lower.top).toBeGreaterThanOrEqual(upper.bottom - 0.5);
    for (const box of settledPair) {
      expect(box.top).toBeLessThan(768 / 2);
      expect(1024 - box.right).toBeLessThan(40);
    }
  });
});

test.describe('bridge', () => {
  test('a wrapper call reaches the backend with the token and resolves', async ({ page }) => {
    const errors = [];
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    page.on('pageerror', (e) => errors.push(e.message));
    await serve.open(page);

    const [response] = await Promise.all([
      page.waitForResponse(
        (r) => r.url().endsWith('/bridge') && r.request().postDataJSON()?.method === 'WindowFullscreen',
      ),
      page.getByRole('button', { name: 'Maximize' }).click(),
    ]);
    expect(response.request().postDataJSON()).toEqual({ object: 'runtime', method: 'WindowFullscreen', args: [] });
    expect(response.request().headers()['x-pelmora-token']).toBe(serve.token);
    expect(response.status()).toBe(200);
    expect(await response.json()).toEqual({ result: null });
    // Let the resolution run before looking for complaints.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    expect(errors).toEqual([]);
  });

  test('the token comes once from the launch address, never from a served file, and lasts the tab', async ({
    page,
    browser,
  }) => {
    const launch = await serve.launchUrl();
    const exchanges = [];
    const served = [];
    page.on('response', async (r) => {
      if (new URL(r.url()).pathname === '/session') exchanges.push(r.status());
      else if (r.request().method() === 'GET') served.push(await r.text().catch(() => ''));
    });
    const maximize = async () => {
      const [response] = await Promise.all([
        page.waitForResponse((r) => r.url().endsWith('/bridge')),
        page.getByRole('button', { name: 'Maximize' }).click(),
      ]);
      return response.status();
    };

    await page.goto(launch);
    await page.locator('header.top-bar').waitFor();
    expect(page.url()).toBe(serve.url); // the code is taken out of the address
    expect(await maximize()).toBe(200);
    expect(exchanges).toEqual([200]);

    // A reload keeps the session without a second exchange.
    await page.reload();
    await page.locator('header.top-bar').waitFor();
    expect(await maximize()).toBe(200);
    expect(exchanges).toEqual([200]);
    expect(served.length).toBeGreaterThan(0);
    for (const text of served) expect(text).not.toContain(serve.token);

    // The address, once used, opens no session in another window.
    const other = await browser.newPage();
    try {
      const refused = other.waitForResponse((r) => new URL(r.url()).pathname === '/session');
      await other.goto(launch);
      expect((await refused).status()).toBe(403);
      expect(await other.evaluate(() => sessionStorage.getItem('pelmora-bridge-token'))).toBeNull();
    } finally {
      await other.close();
    }
  });

  test('a wrapper call resolves with the stored document', async ({ page }) => {
    // The KOT count itself is the backend's now (this database took the
    // page's count once, when an earlier case opened the page): the stored
    // document still comes back with its own keys.
    const kot = (await serve.bridge('BillsCollection', 'NextKotNumber')) - 1;
    await serve.bridge('UtilsCollection', 'WriteJson', [
      'CarryCounters',
      { kot: 41, lastInvoiceNumber: { number: 7 } },
    ]);
    await serve.open(page);
    // The page's read resolved with the stored document: it merged its
    // defaults under it and wrote the whole document back.
    await expect
      .poll(() => serve.bridge('UtilsCollection', 'ReadJson', ['CarryCounters']))
      .toEqual({ kot, tables: [], lastInvoiceNumber: { number: 7 } });
  });

  test('a failed call rejects with the failure text', async ({ page }) => {
    const errors = [];
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    await serve.open(page);

    // The browser host cannot fail full screen, so the answer is put in its place.
    await page.route('**/bridge', async (route) => {
      if (route.request().postDataJSON()?.method === 'WindowUnfullscreen') {
        await route.fulfill({ status: 200, contentType: 'application/json', body: '{"error":"no window to restore"}' });
      } else {
        await route.continue();
      }
    });
    await page.getByRole('button', { name: 'Minimize' }).click();
    await expect.poll(() => errors).toContain('WindowUnfullscreen: no window to restore');

    // A call without the right token is refused by the host itself.
    await page.unroute('**/bridge');
    await page.route('**/bridge', (route) =>
      route.continue({ headers: { ...route.request().headers(), 'x-pelmora-token': '0'.repeat(32) } }),
    );
    await page.getByRole('button', { name: 'Maximize' }).click();
    await expect
      .poll(() => errors)
      .toContain(
        'WindowFullscreen: This window is not connected to Pelmora any more. Close it and start Pelmora again.',
      );
    await expect(screen(page)).toHaveAttribute('data-screen', 'dashboard');
  });
});

test.describe('look', () => {
  test('page-wide look, carried with the page', async ({ page }, testInfo) => {
    const foreign = [];
    page.on('request', (r) => {
      if (!r.url().startsWith(serve.url) && !/^(data|blob):/.test(r.url())) foreign.push(r.url());
    });
    await serve.open(page);
    await page.evaluate(() => document.fonts.ready);

    const look = await page.evaluate(() => {
      const html = getComputedStyle(document.documentElement);
      const body = getComputedStyle(document.body);
      const bar = document.querySelector('header.top-bar');
      const maximize = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Maximize'));
      return {
        rootFont: html.fontSize,
        bodyMargin: body.margin,
        bodyBackground: body.backgroundColor,
        bodyColor: body.color,
        font: body.fontFamily,
        features: body.fontFeatureSettings,
        interLoaded: document.fonts.check('12px "Inter var"'),
        iconsLoaded: document.fonts.check('12px primeicons'),
        barHeight: bar.getBoundingClientRect().height,
        barPosition: getComputedStyle(bar).position,
        wordmarkWidth: document.querySelector('img[alt="Pelmora App"]').getBoundingClientRect().width,
        maximizeColor: getComputedStyle(maximize).color,
        primary: getComputedStyle(document.documentElement).getPropertyValue('--p-primary-600').trim(),
      };
    });
    expect(look).toEqual({
      rootFont: '12px',
      bodyMargin: '0px',
      bodyBackground: 'rgb(241, 245, 249)',
      bodyColor: 'rgb(51, 65, 85)',
      font: '"Inter var", sans-serif',
      features: '"cv02", "cv03", "cv04", "cv11"',
      interLoaded: true,
      iconsLoaded: true,
      barHeight: 48,
      barPosition: 'sticky',
      wordmarkWidth: 125,
      // Outlined primary buttons in shade 700, readable on white and on the page's grey.
      maximizeColor: 'rgb(4, 120, 87)',
      primary: '#0e9d6e',
    });

    // The sidebar's title in primary shade 700 (4.5:1 on white) over entries on shade 50.
    await openSidebar(page);
    await expect(sidebar(page).getByText('PelmoraApp', { exact: true })).toHaveCSS('color', 'rgb(4, 120, 87)');
    await expect(sidebar(page).getByRole('button', { name: 'Home' })).toHaveCSS(
      'background-color',
      'rgb(243, 252, 249)',
    );
    await page.screenshot({ path: testInfo.outputPath('shell-sidebar.png') });
    await page.keyboard.press('Escape');
    await expect(sidebar(page)).toHaveCount(0);
    await page.screenshot({ path: testInfo.outputPath('shell.png') });

    expect(foreign).toEqual([]);
  });
});
