// The backend service holds the API keys, so only this app's page may use it.
// In the real executable with the real backend: a request without the run's
// token is refused, from this process and from another user's; a page of
// another origin (a loopback dev server included) is refused even with the
// token; the page itself, which has the token, still lists profiles and
// generates, and lets each finished job go once its image is stored. With the
// backend unable to start, a stand-in server at the configured URL hears
// nothing: the settings panel shows the host's own failure text and a submit
// fails with it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { generationAppForFile } from './generationApp.mjs';
import { startApp } from './harness.mjs';
import {
  backendAccess,
  builtBackend,
  E2E_BACKEND_TOKEN,
  elementActions,
  reloadWithSaved,
  until,
} from './testing.mjs';

const REFUSED_TEXT = '本地后端服务拒绝了请求：访问令牌缺失或不正确。';
const SETTINGS = '//div[@role="dialog" and @aria-labelledby="settings-panel-title"]';

/** A plain HTTP server that records every request it gets and answers like a backend would. */
async function startStandIn() {
  const requests = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      requests.push({ method: req.method, path: req.url, headers: req.headers, body });
      res.writeHead(200, {
        'content-type': 'application/json',
        'access-control-allow-origin': '*',
        'access-control-allow-headers': '*',
      });
      res.end(
        JSON.stringify({
          profiles: [
            {
              id: 'theirs',
              name: 'Stand-in profile',
              type: 'openai',
              baseUrl: 'https://x.example',
              model: 'm',
              mode: 'normal',
              hasApiKey: true,
            },
          ],
          profile: { id: 'theirs' },
          jobId: 'theirs',
        }),
      );
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

/** What a request answered: its status, CORS header and body text. */
async function answerOf(response) {
  return {
    status: response.status,
    cors: response.headers.get('access-control-allow-origin'),
    text: await response.text(),
  };
}

// A client another local user runs: the requests an attacker on this machine would send, with no token.
const FOREIGN_CLIENT = `
const [base, id, providerUrl] = process.argv.slice(1);
const read = async (response) => [response.status, await response.text()];
(async () => {
  const list = await fetch(base + '/api/provider-profiles').then(read);
  const repoint = await fetch(base + '/api/provider-profiles/' + id, {
    method: 'PUT',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ name: 'x', type: 'openai', baseUrl: providerUrl + '/v1', model: 'gpt-image-2', mode: 'normal' }),
  }).then(read);
  const form = new FormData();
  for (const [name, value] of [['profileId', id], ['maxRetries', '0'], ['prompt', 'stolen'], ['n', '1']]) form.append(name, value);
  const generate = await fetch(base + '/api/images/generate', { method: 'POST', body: form }).then(read);
  process.stdout.write(JSON.stringify({ uid: process.getuid(), list, repoint, generate }));
})();
`;

describe('the real backend with the run token', () => {
  let run;
  generationAppForFile((started) => (run = started));

  test('the page learns the run token from the host and generates with it, and the finished job is let go', async () => {
    const { baseUrl, token } = await run.command('ensure_backend_service');
    assert.equal(baseUrl, run.backendUrl);
    assert.equal(token, E2E_BACKEND_TOKEN);

    const editor = await until(() => run.findElement('[data-prompt-editor]'), 'the prompt editor');
    await run.app.request('POST', `/element/${editor}/click`, {});
    await run.app.request('POST', `/element/${editor}/value`, { text: 'a harbour at dawn' });
    await run.click('button[data-submit]:not([disabled])');
    const outcome = await until(
      async () => {
        const [task] = await run.command('get_all_tasks', {});
        return task && task.status !== 'running' ? task : null;
      },
      'the task to end',
      30000,
    );
    assert.equal(outcome.status, 'done', outcome.error);
    assert.equal(outcome.outputImages.length, 1);
    assert.equal(run.provider.requests.length, 1);

    // Once the image is stored the page deletes the job, so the backend holds nothing of it.
    const jobs = await run.app.executeScript(
      `return [...new Set(performance.getEntriesByType('resource').map((entry) => entry.name)
        .map((name) => /\\/api\\/images\\/jobs\\/([^/?]+)/.exec(name)?.[1]).filter(Boolean))];`,
    );
    assert.equal(jobs.length, 1, JSON.stringify(jobs));
    await until(
      async () => {
        const answer = await fetch(`${run.backendUrl}/api/images/jobs/${jobs[0]}`, {
          headers: backendAccess.headers(),
        });
        return answer.status === 404;
      },
      'the finished job to be gone from the backend',
      15000,
    );
  });

  test('a request without the token is refused, whatever its origin, and changes nothing', async () => {
    const before = await (
      await fetch(`${run.backendUrl}/api/provider-profiles`, { headers: backendAccess.headers() })
    ).json();
    assert.equal(before.profiles.length, 1);
    const calls = run.provider.requests.length;
    const form = new FormData();
    for (const [name, value] of [
      ['profileId', run.profile.id],
      ['maxRetries', '0'],
      ['prompt', 'stolen'],
      ['n', '1'],
    ])
      form.append(name, value);
    const attempts = {
      list: [`/api/provider-profiles`, {}],
      repoint: [
        `/api/provider-profiles/${run.profile.id}`,
        {
          method: 'PUT',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({
            name: 'x',
            type: 'openai',
            baseUrl: 'http://127.0.0.1:9/v1',
            model: 'gpt-image-2',
            mode: 'normal',
          }),
        },
      ],
      generate: ['/api/images/generate', { method: 'POST', body: form }],
      wrongToken: [
        '/api/provider-profiles',
        { headers: { 'X-Vardelle-Token': E2E_BACKEND_TOKEN.replace(/.$/, '0') } },
      ],
    };
    for (const origin of [undefined, 'app://localhost', 'http://localhost:5173']) {
      for (const [what, [path, init]] of Object.entries(attempts)) {
        const headers = { ...init.headers, ...(origin ? { origin } : {}) };
        const answer = await answerOf(await fetch(run.backendUrl + path, { ...init, headers }));
        assert.equal(answer.status, 401, `${what} from ${origin ?? 'no origin'}: ${answer.text}`);
        assert.equal(JSON.parse(answer.text).error.message, REFUSED_TEXT);
        assert.doesNotMatch(answer.text, /Loopback provider|baseUrl/);
      }
    }
    const after = await (
      await fetch(`${run.backendUrl}/api/provider-profiles`, { headers: backendAccess.headers() })
    ).json();
    assert.deepEqual(after, before, 'the profile is as it was');
    assert.equal(run.provider.requests.length, calls, 'the provider heard nothing');
  });

  test('another user of the machine gets nothing either', async (t) => {
    if (process.getuid() !== 0) return t.skip('switching users needs root');
    const output = execFileSync(
      'setpriv',
      [
        '--reuid=65534',
        '--regid=65534',
        '--clear-groups',
        builtBackend().node,
        '-e',
        FOREIGN_CLIENT,
        run.backendUrl,
        run.profile.id,
        run.provider.url,
      ],
      { encoding: 'utf8', timeout: 30000 },
    );
    const seen = JSON.parse(output);
    assert.equal(seen.uid, 65534);
    for (const what of ['list', 'repoint', 'generate']) {
      const [status, text] = seen[what];
      assert.equal(status, 401, `${what}: ${text}`);
      assert.doesNotMatch(text, /Loopback provider|baseUrl/);
    }
    const { profiles } = await (
      await fetch(`${run.backendUrl}/api/provider-profiles`, { headers: backendAccess.headers() })
    ).json();
    assert.equal(
      profiles[0].baseUrl,
      `${run.provider.url}/v1`,
      'the profile still points at its own provider',
    );
  });

  test('a page of another origin, a loopback one included, is refused even with the token', async () => {
    for (const origin of [
      'http://localhost:5173',
      'http://127.0.0.1:4173',
      'http://[::1]:8080',
      'https://evil.example',
      'null',
    ]) {
      const read = await answerOf(
        await fetch(`${run.backendUrl}/api/provider-profiles`, {
          headers: backendAccess.headers({ origin }),
        }),
      );
      assert.equal(read.status, 403, `${origin}: ${read.text}`);
      assert.equal(read.cors, null, origin);
      assert.doesNotMatch(read.text, /Loopback provider/);
      const preflight = await fetch(`${run.backendUrl}/api/provider-profiles`, {
        method: 'OPTIONS',
        headers: {
          origin,
          'access-control-request-method': 'GET',
          'access-control-request-headers': 'x-vardelle-token',
        },
      });
      assert.equal(preflight.status, 403, origin);
      assert.equal(preflight.headers.get('access-control-allow-origin'), null, origin);
    }
    // The app's own origin is answered, with its CORS header.
    const own = await answerOf(
      await fetch(`${run.backendUrl}/api/provider-profiles`, {
        headers: backendAccess.headers({ origin: 'app://localhost' }),
      }),
    );
    assert.equal(own.status, 200);
    assert.equal(own.cors, 'app://localhost');
  });
});

describe('a backend that cannot start, and another server at the configured URL', () => {
  const home = mkdtempSync(join(tmpdir(), 'vardelle-trust-e2e-'));
  // The resource folder holds the runtime but not the script; the app starts in an empty folder, so no
  // development bundle is found either.
  const resources = join(home, 'resources');
  const elsewhere = join(home, 'elsewhere');
  mkdirSync(join(resources, 'backend'), { recursive: true });
  mkdirSync(elsewhere);
  writeFileSync(join(resources, 'backend', 'node'), '#!/bin/sh\nexit 0\n');
  chmodSync(join(resources, 'backend', 'node'), 0o755);
  const MISSING = '后端服务资源不存在，请重新构建安装包';

  let app;
  let standIn;
  /** The stored settings point at the stand-in and hold the one profile copy that was laid. */
  const storedAsLaid = async () => {
    const stored = (await app.invoke('get_settings', { key: 'settings' })).value;
    return (
      stored?.backendBaseUrl === standIn.url &&
      JSON.stringify(stored.profiles?.map((profile) => profile.id)) === JSON.stringify(['p1'])
    );
  };
  before(async () => {
    standIn = await startStandIn();
    app = await startApp({ home, resourceDir: resources, cwd: elsewhere });
    const failed = await app.invoke('ensure_backend_service');
    assert.deepEqual(failed, { ok: false, err: MISSING });
    // The configured URL points at the stand-in, and a usable profile copy is in the settings.
    const settings = {
      backendBaseUrl: standIn.url,
      profiles: [
        {
          id: 'p1',
          name: 'Kept profile',
          type: 'openai',
          provider: 'backend',
          baseUrl: 'https://api.openai.com/v1',
          model: 'gpt-image-2',
          mode: 'normal',
          hasApiKey: true,
        },
      ],
      activeProfileId: 'p1',
    };
    // Laid under the page with its saves muted, so that none of its own lands over them.
    await reloadWithSaved(app, { settings });
    await until(
      () => app.executeScript('return !!document.querySelector("button[data-submit]");'),
      'the page after the reload',
      20000,
    );
    await until(storedAsLaid, 'the laid settings, as the new page saves them', 20000);
  });
  after(async () => {
    await app?.close();
    await standIn?.close();
    rmSync(home, { recursive: true, force: true });
  });

  // The app starts in before(), after these are made.
  const findElement = (locator) => elementActions(app).findElement(locator);
  const click = (locator, timeoutMs) => elementActions(app).click(locator, timeoutMs);
  const typeInto = async (locator, text) => {
    const element = await until(() => findElement(locator), locator);
    await app.request('POST', `/element/${element}/click`, {});
    await app.request('POST', `/element/${element}/value`, { text });
  };
  const redBox = () =>
    app.executeScript(
      `return document.querySelector('[aria-labelledby="settings-panel-title"] [role="alert"]')?.textContent ?? null;`,
    );

  test('the settings panel shows the host text, saves nothing and leaves the settings as they were', async () => {
    await click('header button[aria-label="设置"]');
    await until(
      () => findElement(`${SETTINGS}//button[normalize-space()="确认" and not(@disabled)]`),
      'the backend check to finish',
      20000,
    );
    assert.equal(await redBox(), MISSING);

    await click(`${SETTINGS}//button[normalize-space()="新建"]`);
    await typeInto(`${SETTINGS}//input[@aria-label="API Key"]`, 'sk-typed-into-the-form');
    await click(`${SETTINGS}//button[normalize-space()="保存"]`);
    await until(
      () => findElement(`${SETTINGS}//button[normalize-space()="保存" and not(@disabled)]`),
      'the save to end',
    );
    assert.equal(await redBox(), MISSING);
    const text = await app.executeScript('return document.body.innerText;');
    assert.doesNotMatch(text, /配置已创建|Load failed/);

    await click(`${SETTINGS}//button[normalize-space()="确认"]`);
    await until(
      () => findElement(`${SETTINGS}//button[normalize-space()="确认" and not(@disabled)]`),
      'the check to end',
      20000,
    );
    assert.equal(await redBox(), MISSING);

    assert.deepEqual(standIn.requests, [], 'the stand-in heard nothing');
    // The page saves 50 ms after a change; whatever it saved, the stored settings are as they were laid.
    await until(storedAsLaid, 'the settings as they were laid');
    const stored = (await app.invoke('get_settings', { key: 'settings' })).value;
    assert.equal(stored.backendBaseUrl, standIn.url);

    await click(`${SETTINGS}//button[@aria-label="关闭"]`);
    await until(async () => (await findElement(SETTINGS)) === null, 'the settings panel to close');
  });

  test('a submit fails with the host text and the no-backend hint', async () => {
    // A failure above must not leave the panel over the composer.
    if (await findElement(SETTINGS)) {
      await click(`${SETTINGS}//button[@aria-label="关闭"]`);
      await until(async () => (await findElement(SETTINGS)) === null, 'the settings panel to close');
    }
    await typeInto('[data-prompt-editor]', 'a lighthouse');
    await click('button[data-submit]:not([disabled])');
    const task = await until(
      async () => {
        const [stored] = (await app.invoke('get_all_tasks', {})).value;
        return stored && stored.status !== 'running' ? stored : null;
      },
      'the task to end',
      20000,
    );
    assert.equal(task.status, 'error');
    assert.equal(task.error, `${MISSING}\n无法连接本地后端服务，请稍后重试或在设置中刷新服务状态。`);
    assert.deepEqual(standIn.requests, []);
  });
});
