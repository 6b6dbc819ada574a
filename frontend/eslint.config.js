// Lint rules of the page, its tests and the end-to-end suites: ESLint's
// recommended set and Vue's, with formatting left to Prettier.
import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import vue from 'eslint-plugin-vue';
import globals from 'globals';

export default [
  { ignores: ['dist/**', 'node_modules/**', 'test-results/**', 'playwright-report/**'] },
  js.configs.recommended,
  ...vue.configs['flat/recommended'],
  {
    languageOptions: {
      ecmaVersion: 2023,
      sourceType: 'module',
      globals: { ...globals.browser },
    },
  },
  {
    files: ['vite.config.js', 'eslint.config.js', 'tests/**'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    rules: {
      // The screens carry the names the rest of the program uses for them (Dashboard, Report, Base).
      'vue/multi-word-component-names': 'off',
      // Template methods keep their full signatures for the layouts that override them.
      'no-unused-vars': ['error', { args: 'none' }],
    },
  },
  prettier,
];
