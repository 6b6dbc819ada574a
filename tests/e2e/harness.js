// End-to-end harness: one real pelmora-serve per test file, with its own
// fresh HOME, driven through Debian's Chromium.
//
//   import { test, expect, useServe } from './harness.js';
//   const serve = useServe({ scriptedDialogs: true, printer: true });
//   test('...', async ({ page }) => {
//     await serve.open(page);
//     await serve.bridge('ModelsCollection', 'CreateCategory', ['Drinks', '', {}]);
//   });
//
// The handle's fields are filled in before the file's first test runs:
//   url, token, home           base URL of the page, the bridge token, the HOME directory
//   launchUrl()                a fresh one-time launch address (the page's /#launch=CODE)
//   bridge(object, method, args)   POST /bridge; resolves with the result, rejects with a
//                                  BridgeError whose .text is the failure text
//   pushDialogAnswers([path | null, ...])   answers for the next native file dialogs
//   messages()                 message boxes shown so far: [{ title, text }]
//   printer                    (with printer: true) bytes the print path wrote:
//                              printer.bytes(), printer.clear(), printer.waitForBytes(n)
//   platform                   'windows' when the server is pelmora-serve.exe under Wine
//                              (tests/windows/e2e_wine.sh), else 'linux'
//   printerSetting             the stored printer choice the Windows print path needs
//                              (configVariables.printer), undefined elsewhere
//   output()                   everything the server wrote to stdout and stderr
//   open(page)                 loads the page at a launch address and waits for the shell
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { constants as fsc, mkdtempSync, openSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test as base, expect } from '@playwright/test';

export { expect };
export const test = base;

export class BridgeError extends Error {
  constructor(text) {
    super(text);
    this.name = 'BridgeError';
    this.text = text;
  }
}

// The platform of the server under test. Under Wine (tests/windows/e2e_wine.sh)
// the page takes the Windows print path: receipts go to the named printer
// through rp.exe and the spooler, and reach the same capture FIFO through a
// raw queue of a private CUPS.
export const platform = process.env.PELMORA_SERVE_PLATFORM === 'windows' ? 'windows' : 'linux';
const windowsPrinter = platform === 'windows' ? process.env.PELMORA_WINDOWS_PRINTER || 'Counter' : null;

function serveBinary() {
  const bin = process.env.PELMORA_SERVE;
  if (!bin) throw new Error('PELMORA_SERVE must name the pelmora-serve binary (ctest sets it)');
  return bin;
}

// Bytes written to the printer device. The device is a FIFO that we keep open
// for reading and writing: the writer's open never blocks, every chunk of
// every job arrives here in order, and no open truncates what came before.
class PrinterCapture {
  constructor(path) {
    this.path = path;
    this.chunks = [];
    this.length = 0;
    this.waiters = [];
    const made = spawnSync('mkfifo', ['-m', '0600', path]);
    if (made.status !== 0) throw new Error(`mkfifo ${path}: ${made.stderr}`);
    const fd = openSync(path, fsc.O_RDWR | fsc.O_NONBLOCK);
    this.socket = new net.Socket({ fd, readable: true, writable: false });
    this.socket.on('data', (chunk) => {
      this.chunks.push(chunk);
      this.length += chunk.length;
      this.waiters = this.waiters.filter((w) => !w());
    });
  }

  bytes() {
    return Buffer.concat(this.chunks);
  }

  clear() {
    this.chunks = [];
    this.length = 0;
  }

  // Resolves with the captured bytes once at least n have arrived. Under Wine
  // a job goes through rp.exe, the spooler and CUPS first.
  waitForBytes(n, timeout = platform === 'windows' ? 60000 : 10000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error(`printer got ${this.length} of ${n} bytes`));
      }, timeout);
      const check = () => {
        if (this.length < n) return false;
        clearTimeout(timer);
        resolve(this.bytes());
        return true;
      };
      if (!check()) this.waiters.push(check);
    });
  }

  close() {
    this.socket.destroy();
  }
}

// The launch address a pelmora-serve printed: "listening http://127.0.0.1:PORT/#launch=CODE".
export const LISTENING = /listening (http:\/\/127\.0\.0\.1:\d+\/)(#launch=[0-9a-f]+)/;

// A fresh one-time launch address for another page of the same server: the
// printed one is spent by the first page that opens it.
export async function newLaunchUrl(url, token) {
  const res = await fetch(new URL('/launch', url), { method: 'POST', headers: { 'X-Pelmora-Token': token } });
  if (res.status !== 200) throw new Error(`launch address refused: HTTP ${res.status}`);
  return (await res.json()).url;
}

// Starts pelmora-serve; resolves once it has printed its listening line.
export async function startServe({ scriptedDialogs = false, printer = false, env = {} } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'pelmora-e2e-home-'));
  const token = randomBytes(16).toString('hex');
  // The token goes through the environment: a command line is readable by
  // every user of the machine.
  const args = ['--port', '0'];
  if (scriptedDialogs) args.push('--scripted-dialogs');
  let capture = null;
  if (printer) {
    capture = new PrinterCapture(join(home, 'printer.fifo'));
    args.push('--printer-device', capture.path);
  }

  let child;
  try {
    child = spawn(serveBinary(), args, {
      env: { ...process.env, TZ: process.env.TZ || 'Asia/Kolkata', ...env, HOME: home, PELMORA_TOKEN: token },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  } catch (e) {
    capture?.close();
    rmSync(home, { recursive: true, force: true });
    throw e;
  }
  // The server logs every statement; keep draining both streams so it never
  // blocks on a full pipe.
  let output = '';
  const keep = (chunk) => {
    output += chunk.toString();
    if (output.length > 4_000_000) output = output.slice(-2_000_000);
  };
  child.stderr.on('data', keep);

  const [url, printedLaunchUrl] = await new Promise((resolve, reject) => {
    let pending = '';
    const onData = (chunk) => {
      keep(chunk);
      pending += chunk.toString();
      const m = LISTENING.exec(pending);
      if (m) {
        settle();
        child.stdout.on('data', keep);
        resolve([m[1], m[1] + m[2]]);
      }
    };
    const fail = (why) => {
      settle();
      capture?.close();
      rmSync(home, { recursive: true, force: true });
      reject(new Error(`pelmora-serve ${why}\n${output}`));
    };
    const onError = (e) => fail(`did not start: ${e.message}`);
    const onExit = (code, signal) => fail(`ended before listening (${signal ?? code})`);
    const settle = () => {
      child.stdout.off('data', onData);
      child.off('error', onError);
      child.off('exit', onExit);
    };
    child.stdout.on('data', onData);
    child.once('error', onError);
    child.once('exit', onExit);
  });

  async function post(path, body) {
    const res = await fetch(new URL(path, url), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Pelmora-Token': token },
      body: JSON.stringify(body),
    });
    return { status: res.status, text: await res.text() };
  }

  let unspent = printedLaunchUrl;
  async function launchUrl() {
    if (unspent) {
      const printed = unspent;
      unspent = null;
      return printed;
    }
    return newLaunchUrl(url, token);
  }

  const handle = {
    url,
    token,
    home,
    launchUrl,
    printer: capture,
    platform,
    printerSetting: capture && windowsPrinter ? { identification: windowsPrinter } : undefined,
    output: () => output,

    async bridge(object, method, args = []) {
      const { status, text } = await post('/bridge', { object, method, args });
      let reply;
      try {
        reply = JSON.parse(text);
      } catch {
        throw new BridgeError(`HTTP ${status}: ${text}`);
      }
      if ('error' in reply) throw new BridgeError(reply.error);
      return reply.result;
    },

    async pushDialogAnswers(answers) {
      const { status, text } = await post('/test/dialogs', { answers });
      if (status !== 200) throw new Error(`dialog answers refused: HTTP ${status} ${text}`);
    },

    async messages() {
      const res = await fetch(new URL('/test/messages', url), { headers: { 'X-Pelmora-Token': token } });
      if (res.status !== 200) throw new Error(`messages refused: HTTP ${res.status}`);
      return res.json();
    },

    // Loads the page as the program opens it, at a one-time launch address,
    // and waits until the shell's top bar is shown.
    async open(page) {
      await page.goto(await launchUrl());
      await page.locator('header.top-bar').waitFor();
    },

    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await ended;
        clearTimeout(timer);
      }
      capture?.close();
      rmSync(home, { recursive: true, force: true });
    },
  };
  if (capture && windowsPrinter) {
    // Windows prints only to a chosen printer: the capture queue is chosen
    // before the page first reads the settings.
    capture.name = windowsPrinter;
    try {
      await handle.bridge('UtilsCollection', 'WriteJson', ['configVariables', { printer: handle.printerSetting }]);
    } catch (e) {
      await handle.stop();
      throw e;
    }
  }
  return handle;
}

// One server for the test file that calls this at its top level. The handle
// is filled in before the file's first test and the server is stopped after
// its last. (A failed test restarts the worker, and with it a fresh server.)
export function useServe(options = {}) {
  const handle = {};
  let server = null;
  test.beforeAll(async () => {
    server = await startServe(options);
    Object.assign(handle, server);
  });
  test.afterEach(async ({}, testInfo) => {
    if (server && testInfo.status !== testInfo.expectedStatus) {
      await testInfo.attach('pelmora-serve output', {
        body: server.output().slice(-200_000),
        contentType: 'text/plain',
      });
    }
  });
  test.afterAll(async () => {
    await server?.stop();
  });
  return handle;
}
