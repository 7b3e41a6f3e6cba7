// The front end's canvas image helpers inside the real app's WebKitGTK page:
// decoding, PNG re-encoding, mask coverage and the mask preview on WebKit's own
// decoder and 2D canvas, with the module imported from a blob URL on the app's
// scheme. The cases are the ones the Chromium suite in web/browser-tests runs.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  MASK_AND_PNG_CASES,
  canvasCasesWebDriverScript,
  canvasModuleSource,
} from '../web/browser-tests/canvasCases.mjs';
import { startApp } from './harness.mjs';

let app;
let source;
before(async () => {
  source = canvasModuleSource();
  app = await startApp();
});
after(async () => {
  await app?.close();
});

// JavaScriptCore's Error.stack holds the frames only, without the message, so
// the shared script's failure texts are rewritten to carry both.
const stackOnly = 'String((error && error.stack) || error)';
const casesScript =
  'const errorText = (error) => [String(error), error && error.stack].filter(Boolean).join("\\n");\n' +
  canvasCasesWebDriverScript().replaceAll(stackOnly, 'errorText(error)');

// Installs the helpers in the page and runs the named cases (all when null).
async function runCases(names) {
  const results = await app.executeAsync(casesScript, [source, names]);
  assert.ok(Array.isArray(results), `the helpers could not be installed in the page: ${results?.failure}`);
  return results;
}

test('the page is the app page', async () => {
  const where = await app.executeScript('return { protocol: location.protocol, host: location.host };');
  assert.deepEqual(where, { protocol: 'app:', host: 'localhost' });
});

test('canvas helpers in the WebKitGTK page', async (t) => {
  const results = await runCases(null);
  const exported = await app.executeScript('return Object.keys(window.__canvasImage).sort();');
  for (const name of ['loadImageElement', 'checkMaskAgainstImage', 'renderMaskPreview', 'maskTargetFirst']) {
    assert.ok(exported.includes(name), `module exports ${name}`);
  }
  const names = results.map((r) => r.name);
  for (const name of MASK_AND_PNG_CASES) assert.ok(names.includes(name), `case "${name}" exists`);
  for (const result of results) {
    await t.test(result.name, () => assert.ok(result.ok, result.error));
  }
});

test('the mask and PNG cases run on their own', async () => {
  const results = await runCases(MASK_AND_PNG_CASES);
  assert.deepEqual(
    results.map((r) => r.name),
    MASK_AND_PNG_CASES,
  );
  for (const result of results) assert.ok(result.ok, `${result.name}: ${result.error}`);
});
