// Lint rules of the end-to-end tests and benchmarks: the JavaScript recommendations for Node.js
// modules. The rules' packages are the front end's (web/node_modules), as is the lint command.
import { createRequire } from 'node:module';

const require = createRequire(new URL('../web/package.json', import.meta.url));
const js = require('@eslint/js');
const globals = require('globals');

export default [
  js.configs.recommended,
  {
    files: ['**/*.mjs'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: { ...globals.node },
    },
    rules: {
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none' }],
      // A clean-up that may find nothing to clean (a process already gone, a file never made) is
      // written as an empty catch.
      'no-empty': ['error', { allowEmptyCatch: true }],
    },
  },
  {
    // Makes the photo fixtures in a browser page: its functions run there.
    files: ['**/fixtures/photos/make.mjs'],
    languageOptions: { globals: { ...globals.browser } },
  },
];
