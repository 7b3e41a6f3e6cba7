// Damaged settings rows written while the app was closed cost only
// themselves: a "settings" value that is no record is not laid over an intact
// saved state, and a saved state whose text can never be parsed is kept aside
// once (its text unchanged, under another key), shown, and saved over, so the
// next start is clean.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { startApp } from './harness.mjs';
import { until } from './testing.mjs';

const homes = [];
let app;

after(async () => {
  await app?.close();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

const GOOD_SETTINGS = { enterSubmit: true, alwaysShowRetryButton: true, apiMaxRetries: 3 };

function sql(home, statement) {
  const database = join(home, 'data', 'com.quillory.vardelle', 'data.sqlite');
  const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 20000', database, statement], {
    encoding: 'utf8',
  });
  return out.trim() === '' ? [] : JSON.parse(out);
}

const quoted = (text) => `'${text.replaceAll("'", "''")}'`;

const command = (cmd, args) => app.command(cmd, args);

/** A home whose data.sqlite holds the given raw texts under "settings" and "appState". */
async function homeWithRows(rows) {
  const home = mkdtempSync(join(tmpdir(), 'vardelle-settings-damage-'));
  homes.push(home);
  app = await startApp({ home });
  // Any database command creates the file and its tables.
  await command('get_settings', { key: 'settings' });
  await app.close();
  app = undefined;
  for (const [key, text] of Object.entries(rows)) {
    sql(home, `INSERT OR REPLACE INTO app_settings VALUES (${quoted(key)}, ${quoted(text)}, 1000)`);
  }
  return home;
}

const pageText = () => app.executeScript('return document.body.innerText;');
const settingsSaved = (home) =>
  sql(home, "SELECT updated_at FROM app_settings WHERE key = 'settings'")[0]?.updated_at > 1000;

test("a settings value that is a cut-off text leaves the saved state's settings in force", async () => {
  const home = await homeWithRows({
    settings: JSON.stringify('{"enterSubmit":true,"alwaysShowRetryB'),
    appState: JSON.stringify({ settings: GOOD_SETTINGS, params: {}, prompt: 'kept prompt', inputImages: [] }),
  });
  app = await startApp({ home });
  await until(() => settingsSaved(home), 'the first save', 30000);
  const settings = await command('get_settings', { key: 'settings' });
  assert.equal(typeof settings, 'object');
  assert.deepEqual(
    {
      enterSubmit: settings.enterSubmit,
      alwaysShowRetryButton: settings.alwaysShowRetryButton,
      apiMaxRetries: settings.apiMaxRetries,
    },
    GOOD_SETTINGS,
  );
  const appState = await command('get_settings', { key: 'appState' });
  assert.equal(appState.settings.apiMaxRetries, 3);
  assert.equal(appState.prompt, 'kept prompt');
  assert.match(
    await app.executeScript('return document.querySelector("[data-prompt-editor]").innerText;'),
    /kept prompt/,
  );
  await app.close();
  app = undefined;
});

test('a saved state that can never be parsed is kept aside once, and saving goes on', async () => {
  const truncated = '{"settings":{"enterSubmit":true},"prompt":"half a prom';
  const home = await homeWithRows({ settings: JSON.stringify(GOOD_SETTINGS), appState: truncated });
  app = await startApp({ home });
  await until(async () => /json error: /.test(await pageText()), 'the toast that names the damage', 30000);
  await until(() => settingsSaved(home), 'the first save', 30000);
  const editor = await until(
    () => app.request('POST', '/element', { using: 'css selector', value: '[data-prompt-editor]' }),
    'the prompt editor',
  );
  const element = Object.values(editor)[0];
  await app.request('POST', `/element/${element}/click`, {});
  await app.request('POST', `/element/${element}/value`, { text: 'typed after the damage' });
  await until(
    async () => (await command('get_settings', { key: 'appState' }))?.prompt === 'typed after the damage',
    'the typed prompt saved',
    30000,
  );
  assert.deepEqual(
    sql(home, "SELECT key, value_json, updated_at FROM app_settings WHERE key LIKE 'appState.%'"),
    [{ key: 'appState.unreadable.1000', value_json: truncated, updated_at: 1000 }],
  );
  assert.equal((await command('get_settings', { key: 'settings' })).apiMaxRetries, 3);
  await app.close();
  app = undefined;

  // The next start reads a whole saved state: no toast, the prompt back, the copy still there once.
  app = await startApp({ home });
  await until(
    async () =>
      /typed after the damage/.test(
        await app.executeScript('return document.querySelector("[data-prompt-editor]")?.innerText ?? "";'),
      ),
    'the saved prompt back',
    30000,
  );
  assert.doesNotMatch(await pageText(), /json error: /);
  assert.equal(sql(home, "SELECT count(*) AS n FROM app_settings WHERE key LIKE 'appState.%'")[0].n, 1);
});
