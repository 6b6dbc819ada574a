#!/usr/bin/env node
// Billing screen under a busy day's load: 500 products and 200 bills of
// today. Measures, in Chromium against a real pelmora-serve:
//   - "New Invoice" click until the editor is painted (first and later opens),
//   - one keystroke in the product search until the next painted frame,
//   - a click on a one-option product until its line is painted.
//
//   node bench/billing_page.bench.js [build-dir]      (default: build)
//   PELMORA_SERVE=/path/to/pelmora-serve node bench/billing_page.bench.js
import { appendFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, MEASURE, root, seedDay, startServe, stats } from './bench_kit.mjs';

const PRODUCTS = 500;
const BILLS = 200;
const CATEGORIES = 20;
const OPENS = 10;
const FIRST_LOADS = 5;
const SEARCH_TEXT = 'paneer tikka';

const serveBin = process.env.PELMORA_SERVE || join(root, process.argv[2] || 'build', 'pelmora-serve');
const home = mkdtempSync(join(tmpdir(), 'pelmora-bench-'));
const token = `bench-${process.pid}`;

// Names spread over many initials, some with a shared word so the search
// narrows step by step.
const WORDS = [
  'paneer',
  'tikka',
  'masala',
  'dal',
  'aloo',
  'gobi',
  'chicken',
  'mutton',
  'veg',
  'egg',
  'rice',
  'naan',
  'roti',
  'lassi',
  'soda',
  'kulfi',
  'biryani',
  'korma',
  'kebab',
  'dosa',
  'idli',
  'vada',
  'chaat',
  'puri',
];
function productName(i) {
  const a = WORDS[i % WORDS.length];
  const b = WORDS[(i * 5 + 3) % WORDS.length];
  const cased = i % 4 === 0 ? a : a[0].toUpperCase() + a.slice(1);
  return `${cased} ${b} ${i}`;
}

async function main() {
  const serve = startServe(serveBin, { home, token });
  let browser;
  try {
    const base = await serve.url;
    const t = Date.now();
    await seedDay(serve.call, {
      products: PRODUCTS,
      categories: CATEGORIES,
      bills: BILLS,
      name: productName,
      bill: (b) => ({ note: b % 5 ? '' : 'less spicy', invoice_number: String(b + 2) }),
    });
    console.log(`seeded ${PRODUCTS} products, ${BILLS} bills in ${((Date.now() - t) / 1000).toFixed(1)} s`);

    browser = await launchChromium();
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    const loaded = async () => {
      await page.waitForFunction((n) => document.querySelectorAll('[data-test="bill-card"]').length === n, BILLS);
      // The screen builds its editor once the page is idle; a user's first
      // click comes later than that.
      await page.waitForSelector('[data-test="bill-editor"]', { state: 'attached' });
      // Evaluated by the test driver: the page's own policy forbids inline scripts.
      await page.evaluate(MEASURE);
    };
    await page.goto(base);
    await loaded();

    // The editor opens only once CountInvoices has answered: its round trip
    // is part of every open.
    const roundTrips = [];
    for (let i = 0; i < 20; i++) {
      roundTrips.push(
        await page.evaluate(async (token) => {
          const t0 = performance.now();
          await fetch('/bridge', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Pelmora-Token': token },
            body: JSON.stringify({ object: 'ModelsCollection', method: 'CountInvoices', args: [] }),
          }).then((r) => r.text());
          return performance.now() - t0;
        }, token),
      );
    }

    const openEditor = () =>
      page.evaluate(() =>
        window.__measure(
          () => document.querySelector('[data-test="new-invoice"]').click(),
          () => {
            const ed = document.querySelector('[data-test="bill-editor"]');
            return (
              ed && ed.checkVisibility({ visibilityProperty: true }) && document.querySelectorAll('.tile').length > 0
            );
          },
        ),
      );
    const closeEditor = () => page.click('[data-test="editor-cancel"]');

    // The first open after a page load, once per load (the page keeps its
    // bridge token over a reload), then the later ones of the last load.
    const firsts = [];
    for (let load = 0; load < FIRST_LOADS; load++) {
      if (load > 0) {
        await page.reload();
        await loaded();
      }
      firsts.push(await openEditor());
      await closeEditor();
    }
    const opens = [];
    for (let i = 0; i < OPENS; i++) {
      opens.push(await openEditor());
      await closeEditor();
    }

    await openEditor();
    const keystrokes = [];
    for (let round = 0; round < 3; round++) {
      for (let k = 1; k <= SEARCH_TEXT.length; k++) {
        keystrokes.push(
          await page.evaluate(
            (text) => {
              const input = document.querySelector('[data-test="product-search"]');
              // Vue renders in a microtask after the input event, before the
              // next frame: the first frame already shows the new list.
              return window.__measure(
                () => {
                  input.value = text;
                  input.dispatchEvent(new Event('input', { bubbles: true }));
                },
                () => true,
              );
            },
            SEARCH_TEXT.slice(0, k),
          ),
        );
      }
      // clearing the field brings back all 500 tiles
      keystrokes.push(
        await page.evaluate(() => {
          const input = document.querySelector('[data-test="product-search"]');
          return window.__measure(
            () => {
              input.value = '';
              input.dispatchEvent(new Event('input', { bubbles: true }));
            },
            () => document.querySelectorAll('.tile').length === 500,
          );
        }),
      );
    }

    const adds = [];
    for (let i = 0; i < 20; i++) {
      adds.push(
        await page.evaluate((i) => {
          // one-option products are every third one: ids 1, 4, 7 ... (index 0, 3, 6 ...)
          const tiles = [...document.querySelectorAll('.tile')];
          const tile = tiles.find((t) => t.textContent.trim().endsWith(` ${i * 3}`));
          const lines = () => document.querySelectorAll('[data-test="order-line"]').length;
          const before = lines();
          return window.__measure(
            () => tile.click(),
            () => lines() > before,
          );
        }, i),
      );
    }

    console.log('CountInvoices round trip (ms):     ', JSON.stringify(stats(roundTrips)));
    console.log('New Invoice → editor painted (ms):', JSON.stringify({ first: stats(firsts), later: stats(opens) }));
    console.log('search keystroke → painted (ms):  ', JSON.stringify(stats(keystrokes)));
    console.log('add a line → painted (ms):         ', JSON.stringify(stats(adds)));
    // make bench's table: the first open against its goal, and the later
    // ones' median for comparison.
    if (process.env.BENCH_RESULTS) {
      const cmd = `PELMORA_SERVE=${serveBin} node bench/billing_page.bench.js`;
      const rows = [
        [
          `first "New Invoice" after a load, ${PRODUCTS} products, ${BILLS} bills, median of ${FIRST_LOADS}`,
          stats(firsts).median.toFixed(1),
          150,
          'ms',
          'the goal',
          cmd,
        ],
        [
          `search keystroke to painted frame, median`,
          stats(keystrokes).median.toFixed(1),
          16.7,
          'ms',
          'one frame at 60 Hz',
          cmd,
        ],
      ];
      appendFileSync(process.env.BENCH_RESULTS, rows.map((r) => `${r.join('\t')}\n`).join(''));
    }
  } finally {
    await browser?.close();
    serve.child.kill();
    rmSync(home, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
