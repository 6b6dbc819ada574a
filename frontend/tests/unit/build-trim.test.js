import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { classWords, squeezeStyleText, trimStyleSheet, usedPrimeVueModules } from '../../vite.config.js';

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

describe('component style sheets', () => {
  it('lose line breaks and indentation, and nothing else', async () => {
    // A module as the theme package ships it: the sheet as one escaped string.
    const css = `
    .p-button {
        color: dt('button.primary.color');
        content: '\\2022';
    }

    .p-button:focus-visible { outline: 1px solid; }
`;
    const module = `var style=${JSON.stringify(css)};export{style};`;
    const squeezed = squeezeStyleText(module);
    const url = 'data:text/javascript,' + encodeURIComponent(squeezed);
    const { style } = await import(/* @vite-ignore */ url);
    expect(style).toBe(
      " .p-button { color: dt('button.primary.color'); content: '\\2022'; } .p-button:focus-visible { outline: 1px solid; } ",
    );
    expect(squeezed.length).toBeLessThan(module.length);
  });
});
