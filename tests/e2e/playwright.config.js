// End-to-end suite: the built page inside pelmora-serve, in Debian's Chromium.
// ctest runs it (tests/page.cmake); by hand, from frontend/:
//   PELMORA_SERVE=../build/pelmora-serve NODE_PATH=$PWD/node_modules TZ=Asia/Kolkata \
//     npx playwright test --config ../tests/e2e/playwright.config.js [spec file]
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { defineConfig } from '@playwright/test';

export default defineConfig({
  testDir: '.', // this file's folder
  testMatch: '*.spec.js',
  // Each file has its own server and HOME; its tests run in order on it.
  fullyParallel: false,
  workers: Number(process.env.PELMORA_E2E_WORKERS || 1),
  retries: 0,
  timeout: 120_000,
  // Under Wine (tests/windows/e2e_wine.sh) a print goes through rp.exe, the
  // spooler and CUPS, each a process start of its own.
  expect: { timeout: process.env.PELMORA_SERVE_PLATFORM === 'windows' ? 60_000 : 15_000 },
  reporter: [['list']],
  outputDir: process.env.PELMORA_E2E_OUTPUT || join(tmpdir(), 'pelmora-e2e-results'),
  use: {
    browserName: 'chromium',
    headless: true,
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    },
    // The desktop window's size, and the zone the restaurant keeps its books in.
    viewport: { width: 1024, height: 768 },
    timezoneId: process.env.TZ || 'Asia/Kolkata',
    // Recording a trace doubles the suite's CPU time (a DOM snapshot and a
    // screenshot per step), and ctest runs two suites side by side; ask for one
    // when you look into a failure: PELMORA_E2E_TRACE=retain-on-failure.
    trace: process.env.PELMORA_E2E_TRACE || 'off',
    screenshot: 'only-on-failure',
  },
});
