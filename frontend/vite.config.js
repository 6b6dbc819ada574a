import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { PurgeCSS } from 'purgecss';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

const root = dirname(fileURLToPath(import.meta.url));

// ---- utility CSS trimmed to what the page uses ----------------------------------------
// PrimeFlex ships ~360 kB of utility classes and PrimeIcons a rule per icon; the page uses
// a few dozen of each. PurgeCSS cuts both style sheets down at build time to the rules
// whose classes appear somewhere in the page's sources. A class must therefore be written
// out in full in a source file (":class=\"paid ? 'pi pi-check' : 'pi pi-times'\"", not
// "'pi-' + name"); a class that can only be built at run time goes into KEEP_CLASSES.
const KEEP_CLASSES = [];
const TRIMMED = [/\/primeflex\/primeflex(\.min)?\.css$/, /\/primeicons\/primeicons\.css$/];

function sourceFiles(dir, out = []) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) sourceFiles(path, out);
    else if (/\.(vue|js|mjs|ts|html)$/.test(entry.name)) out.push(path);
  }
  return out;
}

// Every word a class could be. Responsive and state classes are written with a colon
// ("md:col-6", "hover:bg-primary-100") and a :class object key ends in one ("hidden:"),
// so each token also counts without its colons. Too many words only keep a few extra
// rules; too few would drop a style, so split generously.
export function classWords(text) {
  const words = new Set();
  for (const token of text.match(/[A-Za-z0-9_:-]+/g) ?? []) {
    words.add(token);
    for (const part of token.split(':')) if (part) words.add(part);
    words.add(token.replace(/:+$/, ''));
  }
  return [...words];
}

// The style sheet with only the rules, and the keyframes, that the given source files use.
export async function trimStyleSheet(css, files) {
  const [result] = await new PurgeCSS().purge({
    content: files,
    css: [{ raw: css }],
    defaultExtractor: classWords,
    safelist: KEEP_CLASSES,
    keyframes: true,
  });
  return result.css;
}

function trimUtilityCss() {
  return {
    name: 'pelmora-trim-utility-css',
    enforce: 'pre',
    async load(id) {
      const file = id.split('?')[0];
      if (!TRIMMED.some((re) => re.test(file))) return null;
      let css = readFileSync(file, 'utf8');
      // The icon font in WOFF2 only; every engine the page runs in reads it.
      css = css.replace(/@font-face\s*{[^}]*}/g, (face) =>
        face.replace(/^\s*src:[^;]*;\s*$/gm, '').replace('{', "{src:url('./fonts/primeicons.woff2') format('woff2');"),
      );
      return trimStyleSheet(css, [join(root, 'index.html'), ...sourceFiles(join(root, 'src'))]);
    },
  };
}

// ---- the PrimeVue theme as a style sheet built with the page ---------------------------
// PrimeVue's styled mode turns the preset (src/shell/theme.js) into CSS variables and
// each component's style text into a <style> element when the component first mounts,
// which costs the page the theme and style modules and its start some work. Here the
// same PrimeVue code runs in Node at build time, for the PrimeVue modules the page's
// sources import (with the modules those import in turn: a select brings its
// virtual scroller, a dialog its focus trap), and the result is a style sheet that
// index.html links ahead of the page's own.
// At run time PrimeVue has no theme ('none'), and every component style module gets an
// empty style text (STYLE_STUB): the components keep their class names, inject nothing.
const STYLE_STUB = join(root, 'src/shell/noThemeStyle.js');
const primeVueDir = join(root, 'node_modules/primevue');

export function usedPrimeVueModules(files) {
  const seen = new Set();
  const pending = [];
  const note = (text) => {
    for (const m of text.matchAll(/['"]primevue\/([a-z]+)(?:\/[a-z]+)?['"]/g)) {
      if (!seen.has(m[1])) {
        seen.add(m[1]);
        pending.push(m[1]);
      }
    }
  };
  for (const file of files) note(readFileSync(file, 'utf8'));
  while (pending.length) {
    const entry = join(primeVueDir, pending.pop(), 'index.mjs');
    if (existsSync(entry)) note(readFileSync(entry, 'utf8'));
  }
  return [...seen].sort();
}

// The style sheets PrimeVue would inject for these modules, as [{ id, css }] where id is
// the data-primevue-style-id of the <style> element it would make. The calls are
// BaseComponent's and BaseDirective's _loadThemeStyles (and the config's common theme
// load) one after the other: the layer order first, then the common variables and
// global style, then each component's variables and style. What PrimeVue loads even
// without a theme (its "base" rules, a virtual scroller's own) stays with the page.
export async function primeVueThemeSheets(modules, { preset, options }) {
  const { Theme } = await import('@primeuix/styled');
  const { default: BaseStyle } = await import('@primevue/core/base/style');
  Theme.setTheme({ preset, options });
  // BaseStyle.load hands the finished text to useStyle, which in Node has no document
  // to put it into and returns it as its css.
  const sheets = [];
  const add = (id, loaded) => {
    const css = loaded?.css?.value;
    if (css) sheets.push({ id, css });
  };
  const common = BaseStyle.getCommonTheme() ?? {};
  const styleNames = new Set();
  const styles = [];
  for (const name of modules) {
    const file = join(primeVueDir, name, 'style', 'index.mjs');
    if (!existsSync(file)) continue;
    const { default: style } = await import(pathToFileURL(file).href);
    if (!style?.name || styleNames.has(style.name)) continue;
    styleNames.add(style.name);
    styles.push(style);
  }
  add('layer-order', BaseStyle.load(BaseStyle.getLayerOrderThemeCSS(), { name: 'layer-order' }));
  add('primitive-variables', BaseStyle.load(common.primitive?.css, { name: 'primitive-variables' }));
  add('semantic-variables', BaseStyle.load(common.semantic?.css, { name: 'semantic-variables' }));
  add('global-variables', BaseStyle.load(common.global?.css, { name: 'global-variables' }));
  add('global-style', BaseStyle.loadStyle({ name: 'global-style' }, common.style));
  for (const style of styles) {
    const { css, style: presetStyle } =
      (style.name.endsWith('-directive') ? style.getDirectiveTheme() : style.getComponentTheme()) ?? {};
    add(`${style.name}-variables`, style.load(css, { name: `${style.name}-variables` }));
    add(`${style.name}-style`, style.loadStyle({ name: `${style.name}-style` }, presetStyle));
  }
  return sheets;
}

// One style sheet of them. A <style> of its own ends the layer order statement; in a
// sheet with more after it, it needs its semicolon.
export function joinThemeSheets(sheets) {
  return sheets.map(({ css }) => (/^@layer [^{;]*$/.test(css) ? `${css};` : css)).join('\n');
}

function themeStyleSheet() {
  let config;
  let sheet;
  return {
    name: 'pelmora-theme-css',
    configResolved(resolved) {
      config = resolved;
    },
    async buildStart() {
      // Unit tests load no page.
      if (config.mode.startsWith('test')) return;
      // The dev server keeps running while screens gain components; give it all.
      const everything = config.command === 'serve';
      const modules = everything
        ? readdirSync(primeVueDir).sort()
        : usedPrimeVueModules([join(root, 'index.html'), ...sourceFiles(join(root, 'src'))]);
      const theme = await import(pathToFileURL(join(root, 'src/shell/theme.js')).href);
      const css = joinThemeSheets(await primeVueThemeSheets(modules, theme.primeVueTheme));
      if (config.command === 'build') {
        // A file of its own, not part of the page's other CSS: the build's CSS minifier
        // would rewrite it for its browser targets (prefixes, :dir() as :lang()), and
        // the page is to get the text PrimeVue makes, as it made it at run time.
        const hash = createHash('sha256').update(css).digest('hex').slice(0, 8);
        const fileName = `${config.build.assetsDir}/primevue-theme-${hash}.css`;
        this.emitFile({ type: 'asset', fileName, source: css });
        sheet = { tag: 'link', attrs: { rel: 'stylesheet', href: config.base + fileName }, injectTo: 'head-prepend' };
      } else {
        sheet = { tag: 'style', children: css, injectTo: 'head-prepend' };
      }
    },
    transformIndexHtml() {
      return sheet ? [sheet] : [];
    },
  };
}

export default defineConfig({
  plugins: [vue(), trimUtilityCss(), themeStyleSheet()],
  resolve: {
    alias: [{ find: /^@primeuix\/styles\/[a-z]+$/, replacement: STYLE_STUB }],
  },
  base: './',
  build: {
    outDir: 'dist',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
  },
  test: {
    include: ['tests/**/*.test.js'],
    environment: 'node',
  },
});
