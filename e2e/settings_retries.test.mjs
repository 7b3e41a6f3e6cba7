// The settings panel's retries number field in the real window, typed into with real keys (xdotool): the
// web view reports a half-typed number ("-", "1e") as an empty value, which must neither be stored nor
// rewritten under the typing. The panel is opened and the field focused through WebDriver; only the
// keys are the subject.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { appForFile, until } from './testing.mjs';
import { mainWindowId, xdotool } from './xinput.mjs';

let app;
appForFile((started) => (app = started));

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const FIELD = '[aria-labelledby="settings-panel-title"] input[type="number"]';

async function element(css) {
  const found = await until(
    () => app.request('POST', '/element', { using: 'css selector', value: css }).catch(() => null),
    css,
  );
  return found[ELEMENT];
}

const fieldValue = () => app.executeScript(`return document.querySelector('${FIELD}')?.value ?? null;`);
const settingsOpen = () =>
  app.executeScript(`return !!document.querySelector('[aria-labelledby="settings-panel-title"]');`);

async function openSettings() {
  await app.request('POST', `/element/${await element('header button[aria-label="设置"]')}/click`, {});
  await until(settingsOpen, 'the settings panel');
  await element(FIELD);
}

async function closeSettings() {
  xdotool('key', 'Escape');
  await until(async () => !(await settingsOpen()), 'the settings panel to close');
}

// Selects the field's text, types `text` key by key and reads the field after each key, then leaves it
// with Tab; answers what was shown while typing and what the reopened panel shows (the stored value).
async function typeOverSelection(window, text) {
  await openSettings();
  xdotool('windowfocus', '--sync', window);
  await app.executeScript(`document.querySelector('${FIELD}').focus();`);
  await until(
    () => app.executeScript(`return document.activeElement?.matches('${FIELD}') ?? false;`),
    'the focused field',
  );
  // Keys reach the page in the order they were sent, so the typing below lands on the selection.
  xdotool('key', 'ctrl+a');
  const shown = [];
  for (const key of text) {
    const before = await app.executeScript('return window.__inputs;');
    xdotool('type', key);
    await until(async () => (await app.executeScript('return window.__inputs;')) > before, `the key ${key}`);
    shown.push(await fieldValue());
  }
  xdotool('key', 'Tab');
  await until(
    () => app.executeScript(`return !(document.activeElement?.matches('${FIELD}') ?? false);`),
    'the field to lose focus',
  );
  await closeSettings();
  await openSettings();
  const stored = await fieldValue();
  await closeSettings();
  return { shown, stored };
}

test('typing into the retries field with real keys', async (t) => {
  const window = mainWindowId(app);
  // Counts input events in the page, so that each step waits for its key to have changed the field.
  await app.executeScript(
    `window.__inputs = 0; document.addEventListener('input', () => { window.__inputs += 1; }, true);`,
  );

  await t.test('"-2" typed over the stored 1 stores 0 and shows the "-" as typed', async () => {
    const { shown, stored } = await typeOverSelection(window, '-2');
    assert.deepEqual(shown, ['', '-2']);
    assert.equal(stored, '0');
  });

  await t.test('"1e" typed over the stored 0 stores the 1 and nothing for the "e"', async () => {
    const { shown, stored } = await typeOverSelection(window, '1e');
    assert.deepEqual(shown, ['1', '']);
    assert.equal(stored, '1');
  });
});
