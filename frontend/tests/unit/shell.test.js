import { describe, expect, it } from 'vitest';
import { ACTION_TOAST_LIFE, toastMessage } from '../../src/shell/feedback.js';
import { sidebarEntries } from '../../src/shell/navigation.js';
import { createPageRouter, lazyLoaders, prefetchScreens, routes } from '../../src/shell/router.js';

describe('toast messages', () => {
  it.each([
    [
      { severity: 'info', summary: 'Saved' },
      { severity: 'info', summary: 'Saved', life: 3000 },
    ],
    [
      { severity: 'error', summary: 'Failed', detail: 'printer offline' },
      { severity: 'error', summary: 'Failed', detail: 'printer offline', life: 3000 },
    ],
    // Only the two page severities exist; anything else is shown as info.
    [
      { severity: 'warn', summary: 'Careful' },
      { severity: 'info', summary: 'Careful', life: 3000 },
    ],
    [
      { summary: 42, detail: '' },
      { severity: 'info', summary: '42', life: 3000 },
    ],
    // Without something to run there is no action.
    [
      { severity: 'error', summary: 'Failed', action: { label: 'Retry' } },
      { severity: 'error', summary: 'Failed', life: 3000 },
    ],
  ])('%j is posted as %j', (given, posted) => {
    expect(toastMessage(given)).toEqual(posted);
  });

  it('keeps an action with its label and lets it live long enough to be pressed', () => {
    const run = () => 'again';
    const message = toastMessage({
      severity: 'error',
      summary: 'Receipt not printed',
      action: { label: 'Retry', run },
    });
    expect(message.action.label).toBe('Retry');
    expect(message.action.run).toBe(run);
    expect(message.life).toBe(ACTION_TOAST_LIFE);
    expect(ACTION_TOAST_LIFE).toBeGreaterThan(3000);
  });
});

describe('routes', () => {
  it('open on the billing screen', async () => {
    const router = createPageRouter();
    await router.push('/');
    expect(router.currentRoute.value.name).toBe('dashboard');
    expect(router.currentRoute.value.fullPath).toBe('/baselayout/dashboard');
  });

  it.each([
    ['dashboard', '/baselayout/dashboard'],
    ['report', '/baselayout/report'],
    ['settings', '/baselayout/settings'],
  ])('%s lives at %s under the shell', (name, path) => {
    const router = createPageRouter();
    const route = router.resolve({ name });
    expect(route.fullPath).toBe(path);
    expect(route.matched).toHaveLength(2);
  });

  it('send an unknown address to the billing screen', async () => {
    const router = createPageRouter();
    await router.push('/baselayout/nowhere');
    expect(router.currentRoute.value.name).toBe('dashboard');
  });

  it('fetch the report and settings screens ahead only when the page is idle, and bear a failed fetch', async () => {
    expect(lazyLoaders()).toHaveLength(2);
    expect(lazyLoaders()).toEqual(
      routes[1].children.filter((r) => typeof r.component === 'function').map((r) => r.component),
    );

    const calls = [];
    const eager = { name: 'Eager' };
    const list = [
      { path: '/a', component: eager },
      {
        path: '/b',
        component: eager,
        children: [
          { path: 'c', component: () => calls.push('c') && Promise.resolve({}) },
          { path: 'd', component: () => calls.push('d') && Promise.reject(new Error('offline')) },
        ],
      },
      { path: '/e', component: () => calls.push('e') && Promise.resolve({}) },
    ];
    let idle = null;
    const fetched = prefetchScreens(list, (fn) => (idle = fn));
    expect(calls).toEqual([]);
    idle();
    await expect(fetched).resolves.toBeUndefined();
    expect(calls).toEqual(['c', 'd', 'e']);
  });

  it('match every sidebar entry', () => {
    const router = createPageRouter();
    expect(sidebarEntries.map((e) => [e.label, e.icon, router.resolve({ name: e.route }).name])).toEqual([
      ['Home', 'pi pi-home', 'dashboard'],
      ['Report', 'pi pi-chart-line', 'report'],
      ['Settings', 'pi pi-cog', 'settings'],
    ]);
  });
});
