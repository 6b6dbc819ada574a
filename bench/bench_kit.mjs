// What the page benchmarks share: a pelmora-serve of their own on a fresh
// home, calls over its bridge, a headless Chromium, and a busy day's menu and
// bills made through the bridge as the page makes them.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const { chromium } = createRequire(join(root, 'frontend', 'package.json'))('playwright-core');

// Starts pelmora-serve on a free port with a fixed token. `url` resolves with
// the page's launch address; `exited` when the process has ended.
export function startServe(serveBin, { home, token }) {
  const child = spawn(serveBin, ['--port', '0'], {
    env: { ...process.env, HOME: home, PELMORA_TOKEN: token },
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
  const call = async (object, method, args = []) => {
    const res = await fetch(new URL('bridge', await url), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Pelmora-Token': token },
      body: JSON.stringify({ object, method, args }),
    });
    const reply = await res.json();
    if ('error' in reply) throw new Error(`${object}.${method}: ${reply.error}`);
    return reply.result;
  };
  return { child, url, exited, call };
}

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

// In the page: runs `act`, then resolves with the milliseconds until the
// first frame painted after `done()` holds.
export const MEASURE = `
  window.__measure = (act, done) => new Promise((resolve, reject) => {
    const t0 = performance.now();
    act();
    const poll = () => {
      if (performance.now() - t0 > 20000) return reject(new Error('state not reached within 20 s'));
      if (!done()) return requestAnimationFrame(poll);
      // the frame after the one in which the change was rendered
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
    };
    poll();
  });
`;

export const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const pick = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { n: s.length, median: +pick(0.5).toFixed(1), p90: +pick(0.9).toFixed(1), max: +s[s.length - 1].toFixed(1) };
};

const SIZES = ['Full', 'Half', 'Quarter'];
const TYPES = ['veg', 'non-veg', 'semi-veg'];

// A menu of `products` dishes with one to three sizes in `categories`
// categories, and `bills` bills of today with one to seven lines each.
// `name(i)` names dish i; `bill(b)` adds to or overrides bill b's document.
export async function seedDay(call, { products, categories, bills, name, bill = () => ({}) }) {
  for (let c = 1; c <= categories; c++) await call('ModelsCollection', 'CreateCategory', [`Category ${c}`, '', {}]);
  const menu = [];
  for (let i = 0; i < products; i++) {
    const doc = {
      type: TYPES[i % 3],
      hsn: '2106',
      cgst: 2.5,
      sgst: 2.5,
      igst: 0,
      service_charge: 0,
      items: SIZES.slice(0, 1 + (i % 3)).map((title, k) => ({
        optional: false,
        title,
        description: '',
        price: 50 + ((i * 7 + k * 30) % 400),
        discount: 0,
      })),
    };
    menu.push({ ID: i + 1, name: name(i), doc });
    await call('ModelsCollection', 'CreateProduct', [name(i), `dish number ${i}`, 1 + (i % categories), doc]);
  }
  for (let b = 0; b < bills; b++) {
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
      numberOfPersons: 1,
      deliveryCharges: 0,
      packingCharges: 0,
      discountAmount: 0,
      assignTo: '',
      orderStatus: b % 2 ? 'Ready' : 'Wait',
      orderType: 'dine-in',
      paymentType: 'UPI',
      tableNo: '',
      items,
      note: '',
      kot: b + 1,
      invoice_number: String(b + 1),
      ...bill(b),
    };
    await call('ModelsCollection', 'CreateInvoice', [`Guest ${b}`, '..', 100 + b, b % 3 === 0, data]);
  }
  return menu;
}
