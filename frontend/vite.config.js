import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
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

// ---- theme tokens of the components the page uses ------------------------------------
// The Aura preset carries design tokens for ~90 components. The page's preset takes only
// those of the PrimeVue modules its sources import, with the modules those import in
// turn (a data table brings its paginator, a select its virtual scroller).
const THEME_MODULE = 'virtual:pelmora-theme-components';
const auraDir = join(root, 'node_modules/@primeuix/themes/dist/aura');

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
    const entry = join(root, 'node_modules/primevue', pending.pop(), 'index.mjs');
    if (existsSync(entry)) note(readFileSync(entry, 'utf8'));
  }
  return [...seen].sort();
}

function themeComponents() {
  let everything = false;
  return {
    name: 'pelmora-theme-components',
    configResolved(config) {
      // The dev server keeps running while screens gain components; give it all.
      everything = config.command === 'serve' && !config.mode.startsWith('test');
    },
    resolveId(id) {
      return id === THEME_MODULE ? '\0' + THEME_MODULE : null;
    },
    load(id) {
      if (id !== '\0' + THEME_MODULE) return null;
      const names = everything
        ? readdirSync(auraDir).filter((n) => existsSync(join(auraDir, n, 'index.mjs')) && !['base', 'css'].includes(n))
        : usedPrimeVueModules([join(root, 'index.html'), ...sourceFiles(join(root, 'src'))]).filter((n) =>
            existsSync(join(auraDir, n, 'index.mjs')),
          );
      const imports = names.map((n, i) => `import t${i} from '@primeuix/themes/aura/${n}';`).join('\n');
      const entries = names.map((n, i) => `  ${JSON.stringify(n)}: t${i},`).join('\n');
      return `${imports}\nexport default {\n${entries}\n};\n`;
    },
  };
}

// ---- component style sheets without their indentation -------------------------------
// Each PrimeVue component carries its style sheet as an indented text in the
// script; the line breaks and indentation are a sixth of it.
export function squeezeStyleText(code) {
  return code.replace(/(?:\\n)+\s*/g, ' ');
}

function squeezeComponentStyles() {
  return {
    name: 'pelmora-squeeze-component-styles',
    transform(code, id) {
      if (!/\/@primeuix\/styles\/dist\/[a-z]+\/index\.mjs$/.test(id.split('?')[0])) return null;
      return { code: squeezeStyleText(code), map: null };
    },
  };
}

export default defineConfig({
  plugins: [vue(), trimUtilityCss(), themeComponents(), squeezeComponentStyles()],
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
