#!/usr/bin/env node
// Peak resident memory of the browser host's backend: pelmora-serve after
// headless Chromium has loaded the billing screen with a day of 200 bills
// and a menu of 500 products, against the same process idle after its start
// (one CountInvoices answered, so the start-up hook has run). Both figures
// are VmHWM from /proc/<pid>/status of one pelmora-serve process.
//
//   node bench/memory.mjs <pelmora-serve>
// Appends its figure to $BENCH_RESULTS (tab-separated) or prints it.
import { appendFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launchChromium, root, seedDay, startServe } from './bench_kit.mjs';

const serveBin = resolve(process.argv[2] || join(root, 'build', 'pelmora-serve'));
const PRODUCTS = 500;
const CATEGORIES = 25;
const BILLS = 200;
const token = `bench-${process.pid}`;
const home = mkdtempSync(join(tmpdir(), 'pelmora-bench-mem-'));

function vmHWM(pid) {
  const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]) / 1024;
}

async function main() {
  // Seed with one process, then measure a fresh one on the same files.
  const seeding = startServe(serveBin, { home, token });
  await seedDay(seeding.call, {
    products: PRODUCTS,
    categories: CATEGORIES,
    bills: BILLS,
    name: (i) => `Dish ${i}`,
    bill: (b) => ({ numberOfPersons: 2, tableNo: `T${1 + (b % 20)}` }),
  });
  seeding.child.kill('SIGTERM');
  await seeding.exited;

  const serve = startServe(serveBin, { home, token });
  let browser;
  try {
    const base = await serve.url;
    await serve.call('ModelsCollection', 'CountInvoices');
    const idle = vmHWM(serve.child.pid);

    browser = await launchChromium();
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    await page.goto(base);
    await page.waitForFunction((n) => document.querySelectorAll('[data-test="bill-card"]').length === n, BILLS, {
      timeout: 60000,
    });
    const loaded = vmHWM(serve.child.pid);

    const line = [
      'peak RSS of pelmora-serve, billing screen with 200 bills',
      loaded.toFixed(4),
      idle.toFixed(4),
      'MiB',
      'pelmora-serve idle after start',
      `node bench/memory.mjs ${serveBin}`,
    ].join('\t');
    if (process.env.BENCH_RESULTS) appendFileSync(process.env.BENCH_RESULTS, `${line}\n`);
    else console.log(line);
  } finally {
    await browser?.close();
    serve.child.kill('SIGTERM');
    await serve.exited;
    rmSync(home, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
