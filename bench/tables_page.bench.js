#!/usr/bin/env node
// "New Invoice" on the billing screen's tables view: a year's database of
// 180,000 bills against an empty one with the same menu size, in Chromium
// against a real pelmora-serve. The first open after each page load, the
// median of FIRST_LOADS loads, for each database in turn.
//
//   BENCH_TABLES_DB=build/bench-data/invoices-180k.sqlite \
//   PELMORA_SERVE=build/pelmora-serve node bench/tables_page.bench.js
import { appendFileSync, copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, MEASURE, root, seedDay, startServe, stats } from './bench_kit.mjs';

const FIRST_LOADS = 5;
// bench_gen's menu: the empty database gets one of the same size.
const PRODUCTS = 500;
const CATEGORIES = 25;

const serveBin = process.env.PELMORA_SERVE || join(root, process.argv[2] || 'build', 'pelmora-serve');
const yearDb = process.env.BENCH_TABLES_DB;
const token = `bench-${process.pid}`;

async function firstOpens(browser, db) {
  const home = mkdtempSync(join(tmpdir(), 'pelmora-bench-'));
  let serve;
  let page;
  try {
    if (db) {
      // A copy: the first start upgrades and writes to it.
      mkdirSync(join(home, '.korvane'), { recursive: true });
      copyFileSync(db, join(home, '.korvane', 'db.sqlite'));
    }
    serve = startServe(serveBin, { home, token });
    const base = await serve.url;
    if (!db)
      await seedDay(serve.call, { products: PRODUCTS, categories: CATEGORIES, bills: 0, name: (i) => `Dish ${i}` });

    page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    // The cashier's last choice on this computer: the tables view.
    await page.addInitScript(() => globalThis.localStorage.setItem('pelmora.billingView', 'tables'));
    const loaded = async () => {
      await page.waitForSelector('[data-test="table-tile"]', { timeout: 120000 });
      await page.waitForSelector('[data-test="bill-editor"]', { state: 'attached', timeout: 120000 });
      await page.evaluate(MEASURE);
    };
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
    await page.goto(base);
    const firsts = [];
    for (let load = 0; load < FIRST_LOADS; load++) {
      if (load > 0) await page.reload();
      await loaded();
      firsts.push(await openEditor());
      await page.click('[data-test="editor-cancel"]');
    }
    return { ...stats(firsts), each: firsts.map((ms) => +ms.toFixed(1)) };
  } finally {
    await page?.close();
    serve?.child.kill();
    await serve?.exited;
    rmSync(home, { recursive: true, force: true });
  }
}

async function main() {
  if (!yearDb) throw new Error('BENCH_TABLES_DB names the database of 180,000 bills');
  const browser = await launchChromium();
  try {
    const empty = await firstOpens(browser, null);
    const year = await firstOpens(browser, yearDb);
    console.log('New Invoice on the tables view (ms):', JSON.stringify({ empty, year }));
    if (process.env.BENCH_RESULTS) {
      const cmd = `BENCH_TABLES_DB=${yearDb} PELMORA_SERVE=${serveBin} node bench/tables_page.bench.js`;
      const row = [
        `"New Invoice" on the tables view at 180,000 bills, first after a load, median of ${FIRST_LOADS}`,
        year.median.toFixed(1),
        empty.median.toFixed(1),
        'ms',
        'the same on an empty database',
        cmd,
      ];
      // The first load after the program's first start on each database, on
      // its own: a one-time cost the median leaves out.
      const once = [
        `"New Invoice" on the tables view at 180,000 bills, first after the first start`,
        year.each[0].toFixed(1),
        empty.each[0].toFixed(1),
        'ms',
        'the same on an empty database',
        cmd,
      ];
      appendFileSync(process.env.BENCH_RESULTS, [row, once].map((r) => `${r.join('\t')}\n`).join(''));
    }
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
