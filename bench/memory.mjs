#!/usr/bin/env node
// Peak resident memory of the browser host's backend: pelmora-serve after
// headless Chromium has loaded the billing screen with a day of 200 bills
// and a menu of 500 products, against the same process idle after its start
// (one CountInvoices answered, so the start-up hook has run). Both figures
// are VmHWM from /proc/<pid>/status of one pelmora-serve process.
//
//   node bench/memory.mjs <pelmora-serve>
// Appends its figure to $BENCH_RESULTS (tab-separated) or prints it.
import { spawn } from 'node:child_process';
import { appendFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(root, 'frontend', 'package.json'))('playwright-core');

const serveBin = resolve(process.argv[2] || join(root, 'build', 'pelmora-serve'));
const PRODUCTS = 500;
const CATEGORIES = 25;
const BILLS = 200;
const token = `bench-${process.pid}`;
const home = mkdtempSync(join(tmpdir(), 'pelmora-bench-mem-'));

function startServe() {
  const child = spawn(serveBin, ['--port', '0', '--token', token], {
    env: { ...process.env, HOME: home },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const exited = new Promise((res) => child.once('exit', res));
  const url = new Promise((res, rej) => {
    child.once('error', rej);
    child.once('exit', (code) => rej(new Error(`pelmora-serve ended with ${code}`)));
    // Keep reading: the statement log must never fill the pipe.
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const m = /^listening (\S+)/.exec(line);
      if (m) res(m[1]);
    });
  });
  return { child, url, exited };
}

async function bridge(base, object, method, args = []) {
  const res = await fetch(new URL('bridge', base), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Pelmora-Token': token },
    body: JSON.stringify({ object, method, args }),
  });
  const reply = await res.json();
  if ('error' in reply) throw new Error(`${object}.${method}: ${reply.error}`);
  return reply.result;
}

function vmHWM(pid) {
  const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]) / 1024;
}

const SIZES = ['Full', 'Half', 'Quarter'];

// The menu and today's bills, made through the bridge as the page makes them.
async function seed(base) {
  for (let c = 1; c <= CATEGORIES; c++)
    await bridge(base, 'ModelsCollection', 'CreateCategory', [`Category ${c}`, '', {}]);
  const menu = [];
  for (let i = 0; i < PRODUCTS; i++) {
    const items = SIZES.slice(0, 1 + (i % 3)).map((title, k) => ({
      optional: false,
      title,
      description: '',
      price: 50 + ((i * 7 + k * 30) % 400),
      discount: 0,
    }));
    const doc = {
      type: ['veg', 'non-veg', 'semi-veg'][i % 3],
      hsn: '2106',
      cgst: 2.5,
      sgst: 2.5,
      igst: 0,
      service_charge: 0,
      items,
    };
    const name = `Dish ${i}`;
    menu.push({ ID: i + 1, name, doc });
    await bridge(base, 'ModelsCollection', 'CreateProduct', [name, `dish number ${i}`, 1 + (i % CATEGORIES), doc]);
  }
  for (let b = 0; b < BILLS; b++) {
    const items = Array.from({ length: 1 + (b % 7) }, (_, k) => {
      const p = menu[(b * 13 + k * 31) % menu.length];
      const o = p.doc.items[0];
      return {
        id: p.ID,
        name: p.name,
        title: o.title,
        description: '',
        hsn: '2106',
        cgst: 2.5,
        sgst: 2.5,
        service_charge: 0,
        quantity: 1 + (k % 3),
        discount: 0,
        price: o.price,
      };
    });
    const data = {
      customerNumber: '+91 ',
      numberOfPersons: 2,
      deliveryCharges: 0,
      packingCharges: 0,
      discountAmount: 0,
      assignTo: '',
      orderStatus: b % 2 ? 'Ready' : 'Wait',
      orderType: 'dine-in',
      paymentType: 'UPI',
      tableNo: `T${1 + (b % 20)}`,
      items,
      note: '',
      kot: b + 1,
      invoice_number: String(b + 1),
    };
    await bridge(base, 'ModelsCollection', 'CreateInvoice', [`Guest ${b}`, '..', 100 + b, b % 3 === 0, data]);
  }
}

async function main() {
  // Seed with one process, then measure a fresh one on the same files.
  const seeding = startServe();
  await seed(await seeding.url);
  seeding.child.kill('SIGTERM');
  await seeding.exited;

  const serve = startServe();
  let browser;
  try {
    const base = await serve.url;
    await bridge(base, 'ModelsCollection', 'CountInvoices');
    const idle = vmHWM(serve.child.pid);

    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    });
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
