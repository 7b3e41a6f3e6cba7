// Lint rules of the scripts the host installs in the page: the JavaScript recommendations, for
// classic browser scripts (*.js) and for their tests, which run them under Node.js (*.test.mjs).
// The rules' packages are the front end's (web/node_modules), as is the lint command.
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../../web/package.json', import.meta.url));
const js = require('@eslint/js');
const globals = require('globals');

export default [
  js.configs.recommended,
  {
    files: ['**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'script', globals: { ...globals.browser } },
    // The bridge rejects with the error text itself, as its callers expect.
    rules: { 'no-throw-literal': 'off' },
  },
  {
    files: ['**/*.mjs'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module', globals: { ...globals.node } },
  },
];
