// Routes of the page. History lives in memory: the web view's address never
// changes and there is no back button, so every move goes by route name.
import { createMemoryHistory, createRouter } from 'vue-router';
import Base from './Base.vue';
// The billing screen is the first thing shown, so it ships with the start-up
// code; the other screens load on their first visit.
import Dashboard from '../billing/Dashboard.vue';

export const routes = [
  { path: '/', redirect: { name: 'dashboard' } },
  {
    path: '/baselayout/',
    component: Base,
    children: [
      { path: '', redirect: { name: 'dashboard' } },
      { path: 'dashboard', name: 'dashboard', component: Dashboard },
      { path: 'report', name: 'report', component: () => import('../report/Report.vue') },
      { path: 'settings', name: 'settings', component: () => import('../settings/BaseLayout.vue') },
    ],
  },
  { path: '/:unknown(.*)*', redirect: '/baselayout/dashboard' },
];

export function createPageRouter() {
  return createRouter({ history: createMemoryHistory(), routes });
}

// The screens that load on their first visit. Once the billing screen is up
// and the page has nothing else to do, their code is fetched ahead, so the
// first visit to the report or the settings does not wait for it. A failure
// here is left to that visit, which asks again and reports it.
export function lazyLoaders(list = routes) {
  return list.flatMap((r) => [
    ...(typeof r.component === 'function' ? [r.component] : []),
    ...lazyLoaders(r.children ?? []),
  ]);
}

const whenIdle = (fn) => (globalThis.requestIdleCallback ?? ((f) => setTimeout(f, 1)))(fn);

export function prefetchScreens(list = routes, schedule = whenIdle) {
  return new Promise((done) =>
    schedule(() => done(Promise.allSettled(lazyLoaders(list).map((load) => load())).then(() => undefined))),
  );
}
