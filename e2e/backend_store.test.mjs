// The backend's own store as the user meets it in the real window. A backend.sqlite that a crash left
// damaged (cut short, or no database at all) is kept, and the settings panel says so: that the stored
// profiles could not be read, where the file was kept, and that the missing ones must be entered again
// with their keys; the profiles SQLite could still read are listed. The service's connection commits
// durably (its own log line, read from the host's log). The API key typed with real keys (xdotool) never
// shows in the key field's attributes, so no style sheet can match it, and the saved profile holds it,
// the backend killed the moment the save was shown.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  truncateSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { startFakeOpenAi } from './fakeProvider.mjs';
import { startApp } from './harness.mjs';
import {
  backendAccess,
  builtBackend,
  E2E_BACKEND_TOKEN,
  elementActions,
  place,
  processAlive,
  until,
} from './testing.mjs';
import { mainWindowId, xdotool } from './xinput.mjs';

const SETTINGS = '//div[@role="dialog" and @aria-labelledby="settings-panel-title"]';
const PROFILE_COUNT = 30;
const PAGE_SIZE = 4096;

const homes = [];
after(() => {
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

/** A home, and a resource folder holding the built backend, for one start of the app. */
function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'vardelle-backend-store-'));
  homes.push(home);
  const resources = join(home, 'resources');
  mkdirSync(join(resources, 'backend'), { recursive: true });
  const backend = builtBackend();
  place(backend.node, join(resources, 'backend', 'node'));
  place(backend.server, join(resources, 'backend', 'server.mjs'));
  const dataDir = join(home, 'data', 'com.quillory.vardelle');
  mkdirSync(dataDir, { recursive: true });
  return { home, resources, dataDir, dbPath: join(dataDir, 'backend.sqlite') };
}

/**
 * Fills backend.sqlite with profiles the way the app's backend stores them: the built service runs on
 * the file, takes the profiles over its HTTP interface, and is killed.
 */
async function seedProfiles(dbPath, count) {
  const backend = builtBackend();
  const child = spawn(backend.node, ['--no-warnings=ExperimentalWarning', backend.server], {
    env: {
      ...process.env,
      HOST: '127.0.0.1',
      PORT: '0',
      VRD_BACKEND_DB: dbPath,
      VRD_BACKEND_TOKEN: E2E_BACKEND_TOKEN,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    const url = await new Promise((resolve, reject) => {
      let seen = '';
      child.stdout.on('data', (chunk) => {
        seen += chunk;
        const line = /VRD_BACKEND_URL=(\S+)/.exec(seen);
        if (line) resolve(line[1]);
      });
      void exited.then((code) => reject(new Error(`the backend exited with ${code}: ${seen}`)));
    });
    const profiles = [];
    for (let index = 0; index < count; index++) {
      const answer = await fetch(`${url}/api/provider-profiles`, {
        method: 'POST',
        headers: backendAccess.headers({ 'content-type': 'application/json' }),
        body: JSON.stringify({
          name: `Relay ${String(index).padStart(2, '0')}`,
          type: 'openai',
          baseUrl: 'https://api.relay.example/v1',
          model: 'gpt-image-2',
          mode: 'normal',
          apiKey: `sk-seeded-${index}`,
        }),
      });
      assert.equal(answer.status, 200, await answer.clone().text());
      profiles.push((await answer.json()).profile);
    }
    return profiles;
  } finally {
    child.kill('SIGKILL');
    await exited;
  }
}

/** The process id of the backend service the app runs as its child. */
function backendChildOf(appPid) {
  for (const name of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const command = readFileSync(`/proc/${name}/cmdline`, 'utf8');
      if (ppid === appPid && command.includes('server.mjs') && processAlive(Number(name)))
        return Number(name);
    } catch {
      // The process ended while it was read.
    }
  }
  throw new Error('the backend child was not found');
}

/** The kept copies of backend.sqlite in the data folder. */
const keptCopies = (dataDir) =>
  readdirSync(dataDir).filter((file) => /^backend\.sqlite\.damaged-\d+$/.test(file));

/** Opens the settings panel with a click and answers once the profile list has been read. */
async function openSettings(app) {
  const { click, findElement } = elementActions(app);
  await click('header button[aria-label="设置"]', 30000);
  await until(
    () => findElement(`${SETTINGS}//button[normalize-space()="确认" and not(@disabled)]`),
    'the profile list to be read',
    30000,
  );
}

const panelText = (app, selector) =>
  app.executeScript(
    `return document.querySelector('[aria-labelledby="settings-panel-title"] ' + arguments[0])?.textContent ?? null;`,
    [selector],
  );

describe('a damaged backend.sqlite, seen in the settings panel', () => {
  const cases = [
    {
      name: 'a file that lost its last page',
      damage: (dbPath) => truncateSync(dbPath, statSync(dbPath).size - PAGE_SIZE),
      some: true,
    },
    {
      name: 'a file that is not a database',
      damage: (dbPath) => writeFileSync(dbPath, 'not a database '.repeat(400)),
      some: false,
    },
  ];
  for (const { name, damage, some } of cases) {
    test(name, async () => {
      const { home, resources, dataDir, dbPath } = freshHome();
      const seeded = await seedProfiles(dbPath, PROFILE_COUNT);
      damage(dbPath);
      const damagedBytes = readFileSync(dbPath);
      const app = await startApp({ home, resourceDir: resources, env: backendAccess.env });
      try {
        await openSettings(app);
        const notice = await until(() => panelText(app, '[data-damaged-store]'), 'the damaged-store notice');
        const kept = keptCopies(dataDir);
        assert.equal(kept.length, 1);
        const keptAs = join(dataDir, kept[0]);
        assert.ok(readFileSync(keptAs).equals(damagedBytes), 'the kept copy is the file as it was found');

        if (some) {
          const shown = await until(async () => {
            const stored = (await app.invoke('get_settings', { key: 'settings' })).value?.profiles ?? [];
            return stored.length > 0 ? stored : null;
          }, 'the carried-over profiles in the settings');
          assert.ok(shown.length < PROFILE_COUNT, `${shown.length} carried over`);
          const seededIds = new Set(seeded.map((profile) => profile.id));
          assert.ok(shown.every((profile) => seededIds.has(profile.id)));
          assert.equal(
            notice,
            `无法完整读取已保存的服务商配置：数据文件已损坏，原文件已保留在 ${keptAs}。\n` +
              `已恢复其中 ${shown.length} 个配置；其余配置需要重新创建，并重新填写 API Key。`,
          );
          assert.match(await panelText(app, '[data-select-trigger]'), /^Relay \d\d · openai/);
        } else {
          assert.equal(
            notice,
            `无法读取已保存的服务商配置：数据文件已损坏，原文件已保留在 ${keptAs}。\n` +
              '请重新创建服务商配置，并重新填写 API Key。',
          );
          assert.equal(await panelText(app, 'section[aria-label="服务商配置"] p'), '暂无服务商配置。');
        }
        // The service's connection commits durably: its own word on its settings, in the host's log.
        const log = readFileSync(join(home, 'app', 'vardelle.log'), 'utf8');
        assert.match(log, /backend_stdout database commits: journal_mode=delete synchronous=3\n/);
      } finally {
        await app.close();
      }
    });
  }
});

describe('the API key typed with real keys', () => {
  const TYPED_KEY = 'sk-quiet-typed-e2e-41c9';

  test("never shows in the key field's attributes, and the saved profile holds it", async () => {
    const provider = await startFakeOpenAi(TYPED_KEY);
    const { home, resources } = freshHome();
    const app = await startApp({ home, resourceDir: resources, env: backendAccess.env });
    try {
      const { click, findElement } = elementActions(app);
      await openSettings(app);
      await click(`${SETTINGS}//button[normalize-space()="新建"]`);
      const FIELD = '[aria-labelledby="settings-panel-title"] input[aria-label="API Key"]';
      // A style sheet that would paint the field if any attribute selector matched the typed key.
      await app.executeScript(
        `
        const style = document.createElement('style');
        style.textContent = 'input[value^="sk-q"], input[value*="quiet"] { background-image: linear-gradient(red, red) !important; }';
        document.head.appendChild(style);
        window.__keyInputs = 0;
        document.querySelector(arguments[0]).addEventListener('input', () => window.__keyInputs++);`,
        [FIELD],
      );
      const field = await until(() => findElement(FIELD), 'the key field');
      await app.request('POST', `/element/${field}/click`, {});
      await until(
        () => app.executeScript(`return document.activeElement?.matches(arguments[0]) ?? false;`, [FIELD]),
        'the focused key field',
      );
      xdotool('windowfocus', '--sync', mainWindowId(app));
      // X hands the focus over before GTK has told the page: a key sent earlier goes nowhere.
      await until(
        () =>
          app.executeScript(
            `return document.hasFocus() && (document.activeElement?.matches(arguments[0]) ?? false);`,
            [FIELD],
          ),
        'the page holding the keyboard in the key field',
        20000,
      );
      const seen = [];
      for (const [index, character] of [...TYPED_KEY].entries()) {
        xdotool('type', character);
        await until(
          () => app.executeScript('return window.__keyInputs;').then((count) => count > index),
          `the key ${character}`,
        );
        seen.push(
          await app.executeScript(
            `const field = document.querySelector(arguments[0]);
             return {
               value: field.value,
               attribute: field.getAttribute('value'),
               matched: !!document.querySelector('input[value^="sk-q"], input[value*="quiet"]'),
               painted: getComputedStyle(field).backgroundImage !== 'none',
             };`,
            [FIELD],
          ),
        );
      }
      assert.equal(seen.at(-1).value, TYPED_KEY);
      for (const [index, read] of seen.entries()) {
        assert.deepEqual(
          { ...read, value: read.value.length },
          { value: index + 1, attribute: null, matched: false, painted: false },
          `after ${index + 1} keys`,
        );
      }

      await click(`${SETTINGS}//button[normalize-space()="保存"]`);
      await until(
        () => app.executeScript('return document.body.innerText.includes("配置已创建");'),
        'the creation toast',
        30000,
      );
      assert.equal(
        await app.executeScript(`return document.querySelector(arguments[0]).value;`, [FIELD]),
        '',
      );
      // The backend dies the moment the save was shown, as in a power cut; the host starts it again.
      const backendPid = backendChildOf(app.appPid());
      process.kill(backendPid, 'SIGKILL');
      // A killed process with threads shows as a zombie while its other threads still end; only once the
      // host has collected it is it gone from /proc, and only then can the host know it ended.
      await until(() => !existsSync(`/proc/${backendPid}`), 'the killed backend collected by the host');
      const { baseUrl: backendUrl } = (await app.invoke('ensure_backend_service')).value;
      assert.notEqual(backendChildOf(app.appPid()), backendPid);
      // The saved profile, pointed at the fake provider (keeping its key), generates with the typed key.
      const { profiles } = await (
        await fetch(`${backendUrl}/api/provider-profiles`, { headers: backendAccess.headers() })
      ).json();
      assert.equal(profiles.length, 1);
      assert.equal(profiles[0].hasApiKey, true);
      const { id, name, type, model, mode } = profiles[0];
      const repointed = await fetch(`${backendUrl}/api/provider-profiles/${id}`, {
        method: 'PUT',
        headers: backendAccess.headers({ 'content-type': 'application/json' }),
        body: JSON.stringify({ name, type, model, mode, baseUrl: `${provider.url}/v1` }),
      });
      assert.equal(repointed.status, 200, await repointed.text());
      const form = new FormData();
      for (const [part, value] of [
        ['profileId', id],
        ['maxRetries', '0'],
        ['prompt', 'a key check'],
        ['n', '1'],
      ])
        form.append(part, value);
      const submitted = await fetch(`${backendUrl}/api/images/generate`, {
        method: 'POST',
        headers: backendAccess.headers(),
        body: form,
      });
      assert.equal(submitted.status, 202, await submitted.clone().text());
      await until(() => provider.requests.length > 0, 'the provider call', 30000);
      assert.equal(provider.requests[0].headers.authorization, `Bearer ${TYPED_KEY}`);
    } finally {
      await app.close();
      await provider.close();
    }
  });
});
