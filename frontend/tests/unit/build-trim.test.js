import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  classWords,
  joinThemeSheets,
  primeVueThemeSheets,
  trimStyleSheet,
  usedPrimeVueModules,
} from '../../vite.config.js';

const dir = mkdtempSync(join(tmpdir(), 'pelmora-trim-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function source(name, text) {
  const path = join(dir, name);
  writeFileSync(path, text);
  return path;
}

describe('utility CSS trimming', () => {
  const files = [
    source(
      'Card.vue',
      `<template>
  <div class="grid md:col-6 hover:bg-primary-100" :class="{ hidden: !open, 'p-2': dense }">
    <i :class="paid ? 'pi pi-check' : 'pi pi-times'"></i>
  </div>
</template>`,
    ),
  ];

  const sheet = `
/* utilities */
.grid{display:flex}
.grid>[class*=col]{box-sizing:border-box}
.hidden{display:none!important}
.block{display:block!important}
.p-2{padding:.5rem!important}
.bg-primary-200,.hover\\:bg-primary-100:hover{background:var(--primary-100)}
.p-3,.p-4{padding:1rem}
@media screen and (min-width: 768px){.md\\:col-6{width:50%}.md\\:col-4{width:33%}}
@media screen and (min-width: 992px){.lg\\:col-6{width:50%}}
.pi{font-family:primeicons}
.pi-check:before{content:"\\e909"}
.pi-cog:before{content:"{"}
.pi-spin{animation:fa-spin 2s infinite linear}
@keyframes fa-spin{0%{transform:rotate(0)}to{transform:rotate(359deg)}}
.fadein{animation:fadein .15s linear}
@keyframes fadein{0%{opacity:0}to{opacity:1}}
.pi-times:before{content:"\\e90b"}
:root{--primary-100:#c6eee1}
`;
  let trimmed;
  beforeAll(async () => {
    trimmed = await trimStyleSheet(sheet, files);
  });

  it('reads class names the way templates write them', () => {
    expect(classWords(`<i :class="{ hidden: !open }" class="md:col-6 pi-check" />`)).toEqual(
      expect.arrayContaining(['hidden', 'md:col-6', 'md', 'col-6', 'pi-check']),
    );
  });

  it.each([
    ['.grid{', 'a plain class'],
    ['.grid>[class*=col]', 'a class with an attribute selector'],
    ['.hidden{', 'a class named as an object key of :class'],
    ['.p-2{', 'a quoted object key of :class'],
    ['.md\\:col-6{', 'a responsive class inside its media query'],
    ['.hover\\:bg-primary-100:hover', 'a state class'],
    ['.pi-check:before', 'an icon from one branch of a condition'],
    ['.pi-times:before', 'an icon from the other branch'],
    [':root{', 'a rule without classes'],
  ])('keeps %s (%s)', (needle) => {
    expect(trimmed).toContain(needle);
  });

  it.each([
    ['.block{', 'an unused class'],
    ['.bg-primary-200', 'the unused half of a selector list'],
    ['.p-3', 'a rule whose classes are all unused'],
    ['.md\\:col-4', 'an unused class beside a used one in a media query'],
    ['992px', 'a media query left empty'],
    ['.pi-cog', 'an unused icon whose content holds a brace'],
    ['keyframes fa-spin', 'keyframes of a dropped animation class'],
    ['keyframes fadein', 'keyframes only their own name refers to'],
  ])('drops %s (%s)', (needle) => {
    expect(trimmed).not.toContain(needle);
  });

  it('keeps keyframes a kept rule animates with', async () => {
    const spinning = [source('Spin.vue', '<i class="pi pi-spin pi-spinner" />')];
    expect(await trimStyleSheet(sheet, spinning)).toContain('@keyframes fa-spin{0%{transform:rotate(0)}');
  });
});

describe('theme tokens of the components in use', () => {
  it('include the components a used component brings along', () => {
    const modules = usedPrimeVueModules([
      source('Report.vue', 'import DataTable from \'primevue/datatable\';\nimport Column from "primevue/column";'),
    ]);
    expect(modules).toEqual(expect.arrayContaining(['datatable', 'column', 'paginator', 'virtualscroller']));
    expect(modules).not.toContain('drawer');
  });
});

describe('the PrimeVue theme built with the page', () => {
  let sheets;
  let ids;
  beforeAll(async () => {
    const { primeVueTheme } = await import('../../src/shell/theme.js');
    const modules = usedPrimeVueModules([
      source(
        'Range.vue',
        "import DatePicker from 'primevue/datepicker';\nimport Tooltip from 'primevue/tooltip';\nimport Select from 'primevue/select';",
      ),
    ]);
    sheets = await primeVueThemeSheets(modules, primeVueTheme);
    ids = sheets.map((s) => s.id);
  });
  const sheet = (id) => sheets.find((s) => s.id === id)?.css ?? '';

  it('starts with the layer order, then the variables and global style every component reads', () => {
    expect(ids.slice(0, 5)).toEqual([
      'layer-order',
      'primitive-variables',
      'semantic-variables',
      'global-variables',
      'global-style',
    ]);
    expect(sheet('layer-order')).toBe('@layer primevue');
  });

  it.each([
    ['datepicker-style', 'a component the source imports'],
    ['datepicker-variables', "that component's tokens"],
    ['button-style', 'a component it brings along'],
    ['inputtext-style', 'another one it brings along'],
    ['tooltip-directive-style', 'a directive'],
    ['virtualscroller-style', 'the virtual scroller a select brings'],
  ])('has %s (%s)', (id) => {
    expect(ids).toContain(id);
  });

  it.each([
    ['drawer-style', 'a component nothing imports'],
    ['datatable-variables', 'tokens of a component nothing imports'],
    ['virtualscroller', 'rules PrimeVue loads without a theme too'],
  ])('has no %s (%s)', (id) => {
    expect(ids).not.toContain(id);
  });

  it('puts every sheet in the primevue layer, so that utilities and our rules win', () => {
    for (const { id, css } of sheets.slice(1)) expect(css, id).toMatch(/^@layer primevue\{.*\}$/s);
  });

  it.each([
    ['semantic-variables', '--p-primary-700:#047857;', 'our palette'],
    ['semantic-variables', '--p-primary-color:var(--p-primary-700);', 'the darker primary'],
    ['semantic-variables', '--p-focus-ring-width:0;', 'no focus ring'],
    ['button-variables', '--p-button-info-background:var(--p-sky-700);', 'a filled button in its 700 shade'],
    ['button-style', 'var(--p-button-info-background)', 'the style reading its token'],
  ])('%s carries %s (%s)', (id, text) => {
    expect(sheet(id)).toContain(text);
  });

  it('ends the layer order statement when more follows it in one file', () => {
    expect(joinThemeSheets([{ css: '@layer primevue' }, { css: '@layer primevue{a{color:red}}' }])).toBe(
      '@layer primevue;\n@layer primevue{a{color:red}}',
    );
  });
});
