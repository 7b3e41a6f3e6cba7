// The backend supervisor in the real executable: a stand-in backend in the
// resource folder answers ensure_backend_service with the URL it announces,
// its start and output land in the log beside the executable, the warm-up
// does not start a second child, and closing the window leaves no child.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { processAlive as alive } from './testing.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const resources = mkdtempSync(join(tmpdir(), 'vardelle-backend-e2e-'));
const standIn = join(resources, 'backend');
const announced = `http://127.0.0.1:8788/stand-in-${process.pid}`;
mkdirSync(standIn);
// The fake node notes each start and its environment, then runs the script in
// its own place, so the process that the host holds is the script.
writeFileSync(
  join(standIn, 'node'),
  '#!/bin/sh\nhere=$(dirname "$0")\necho $$ >> "$here/starts"\nenv > "$here/env"\nexec /bin/sh "$2"\n',
);
chmodSync(join(standIn, 'node'), 0o755);
writeFileSync(
  join(standIn, 'server.mjs'),
  `echo 'VRD_BACKEND_URL=${announced}'\necho 'stand-in ready' >&2\nexec sleep 120\n`,
);

const starts = () =>
  existsSync(join(standIn, 'starts'))
    ? readFileSync(join(standIn, 'starts'), 'utf8').trim().split('\n').filter(Boolean).map(Number)
    : [];
async function until(condition, ms, what) {
  const deadline = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

let app;
let startedAt;
before(async () => {
  app = await startApp({ resourceDir: resources });
  startedAt = Date.now();
});
after(async () => {
  await app?.close();
  for (const pid of starts()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  rmSync(resources, { recursive: true, force: true });
});

const logLines = () => {
  const path = join(app.tmpHome, 'app', 'vardelle.log');
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const match = /^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z)\] (.*)$/.exec(line);
      assert.ok(match, `log line form: ${line}`);
      return match[3];
    });
};

test('ensure_backend_service answers the announced URL with the run token and starts one child', async () => {
  const first = await app.invoke('ensure_backend_service');
  assert.ok(first.ok, first.err);
  assert.deepEqual(Object.keys(first.value).sort(), ['baseUrl', 'token']);
  assert.equal(first.value.baseUrl, announced);
  assert.match(first.value.token, /^[0-9a-f]{32}$/);
  assert.deepEqual(await app.invoke('ensure_backend_service'), first);
  assert.equal(starts().length, 1);

  const env = Object.fromEntries(
    readFileSync(join(standIn, 'env'), 'utf8')
      .split('\n')
      .filter((l) => l.includes('='))
      .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]),
  );
  assert.equal(env.HOST, '127.0.0.1');
  assert.equal(env.PORT, '8788');
  assert.equal(env.VRD_PARENT_WATCH, '1');
  assert.equal(env.VRD_BACKEND_TOKEN, first.value.token, 'the child holds the token the page is given');
  assert.equal(env.VRD_BACKEND_DB, join(app.tmpHome, 'data', 'com.quillory.vardelle', 'backend.sqlite'));

  const folder = join(app.tmpHome, 'app', 'resources', 'backend');
  await until(() => logLines().includes('backend_stderr stand-in ready'), 5000, 'the standard error line');
  const lines = logLines();
  assert.deepEqual(lines.slice(0, 1), [`backend_start node=${folder}/node server=${folder}/server.mjs`]);
  assert.ok(lines.includes(`backend_stdout VRD_BACKEND_URL=${announced}`));
});

test('the warm-up finds the child serving and starts no second one', async () => {
  await sleep(Math.max(0, startedAt + 6500 - Date.now()));
  assert.equal(starts().length, 1);
  const lines = logLines();
  assert.equal(lines.filter((l) => l.startsWith('backend_start ')).length, 1);
  assert.equal(lines.filter((l) => l.startsWith('backend_start_failed')).length, 0);
});

test('closing the window ends the host and leaves no child alive', async () => {
  const [child] = starts();
  const host = app.appPid();
  assert.ok(alive(child) && alive(host));
  await app.request('DELETE', '/window').catch(() => {});
  await until(() => !alive(host), 15000, 'the host to exit');
  assert.equal(alive(child), false, 'the backend child outlived the host');
});
