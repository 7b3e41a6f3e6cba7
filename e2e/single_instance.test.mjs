// One instance per data folder: a second start of the executable on the
// folder of a running one (a user double-clicking the launcher while a task
// runs) hands over to it and ends at once. It neither ends the running task
// as interrupted nor sweeps pictures, and the first instance raises its
// window; its task finishes done. A start on another data folder runs as
// its own instance. A start while the running window hangs says so in a
// dialog rather than ending unseen.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { generationAppForFile } from './generationApp.mjs';
import { sleep } from './harness.mjs';
import { processAlive, until } from './testing.mjs';

const ANSWER_AFTER_MS = 15000;
let run;
let database;

generationAppForFile(
  (started) => {
    run = started;
    database = join(run.app.tmpHome, 'data', 'com.quillory.vardelle', 'data.sqlite');
  },
  { provider: { answerAfterMs: ANSWER_AFTER_MS } },
);

function rows(sql) {
  const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 20000', database, sql], {
    encoding: 'utf8',
  });
  return out.trim() === '' ? [] : JSON.parse(out);
}

/** Starts the executable as a launcher does, on the given home's folders; answers its exit. */
function startSecond(home) {
  const binary = join(run.app.tmpHome, 'app', 'vardelle');
  const child = spawn(binary, [], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) =>
    child.once('exit', (code, signal) => resolve({ code, signal, at: Date.now(), stderr })),
  );
  return { child, exited };
}

const x11 = (...args) =>
  execFileSync(args[0], args.slice(1).map(String), { encoding: 'utf8', timeout: 20000 }).trim();

test('a second start on the same data folder hands over and leaves the running task alone', async () => {
  const editor = await until(() => run.findElement('[data-prompt-editor]'), 'the prompt editor');
  await run.app.request('POST', `/element/${editor}/click`, {});
  await run.app.request('POST', `/element/${editor}/value`, { text: 'a lighthouse in fog' });
  await run.click('button[data-submit]:not([disabled])');
  await until(() => run.provider.requests.length === 1, 'the request at the provider', 60000);
  const [running] = rows('SELECT id, status FROM tasks');
  assert.equal(running.status, 'running');

  // The focus goes elsewhere, so that the hand-over has to bring it back.
  // The app's windows: GTK's hidden leader window and the toplevel.
  const windows = x11('xdotool', 'search', '--pid', run.app.appPid(), '--name', '^Vardelle$').split('\n');
  const root = /Window id: (0x[0-9a-f]+)/.exec(x11('xwininfo', '-root'))[1];
  /** Whether the X focus lies on one of the app's windows or inside one. */
  const focusInWindow = () => {
    const focus = Number(x11('xdotool', 'getwindowfocus'));
    const tree = windows
      .flatMap((window) => x11('xwininfo', '-tree', '-id', window).split('\n'))
      .filter((line) => !/Root window id|Parent window id/.test(line))
      .flatMap((line) => line.match(/0x[0-9a-f]+/g) ?? [])
      .map(Number);
    return tree.includes(focus);
  };
  x11('xdotool', 'windowfocus', '--sync', Number(root));
  assert.equal(focusInWindow(), false, 'the focus left the window');

  const second = startSecond(run.app.tmpHome);
  const ended = await Promise.race([second.exited, sleep(ANSWER_AFTER_MS * 4).then(() => null)]);
  if (!ended) second.child.kill('SIGKILL');
  assert.ok(ended, 'the second start ended');
  assert.deepEqual([ended.code, ended.signal], [0, null], ended.stderr);
  assert.ok(
    !run.provider.requests[0].answeredAt || ended.at < run.provider.requests[0].answeredAt,
    'it ended while the task ran',
  );
  assert.equal(rows(`SELECT status FROM tasks WHERE id = '${running.id}'`)[0].status, 'running');
  await until(focusInWindow, 'the first window to take the focus back');

  // The first instance's task ends done, with its picture and nothing else in the folder.
  const done = await until(
    () => {
      const [row] = rows(`SELECT status, task_json FROM tasks WHERE id = '${running.id}'`);
      return row.status !== 'running' ? row : null;
    },
    'the task to end',
    ANSWER_AFTER_MS * 6,
  );
  assert.equal(done.status, 'done', done.task_json);
  assert.ok(!done.task_json.includes('请求中断'));
  assert.deepEqual(rows("SELECT id FROM tasks WHERE task_json LIKE '%请求中断%'"), []);
  const images = rows('SELECT id, file_path FROM images');
  const outputs = JSON.parse(done.task_json).outputImages;
  assert.equal(outputs.length, 1);
  assert.ok(images.some((image) => image.id === outputs[0]));
  const folder = (await run.app.invoke('get_default_image_directory', {})).value;
  const named = new Set(images.map((image) => image.file_path));
  const files = readdirSync(folder).map((name) => join(folder, name));
  assert.deepEqual(
    files.filter((file) => !named.has(file)),
    [],
    'no file that no row names',
  );
  for (const file of named) assert.ok(existsSync(file), `${file} exists`);
});

test('a start on another data folder runs as an instance of its own', async () => {
  const other = mkdtempSync(join(tmpdir(), 'vardelle-second-home-'));
  const second = startSecond(other);
  try {
    // It opens its own data folder and keeps running.
    await until(
      () => existsSync(join(other, 'data', 'com.quillory.vardelle', 'instance.lock')),
      'its own claim',
      30000,
    );
    const early = await Promise.race([second.exited, sleep(3000).then(() => null)]);
    assert.equal(early, null, `it ended: ${JSON.stringify(early)}`);
    assert.ok(processAlive(second.child.pid));
  } finally {
    second.child.kill('SIGTERM');
    await Promise.race([second.exited, sleep(10000)]);
    if (processAlive(second.child.pid)) second.child.kill('SIGKILL');
    rmSync(other, { recursive: true, force: true });
  }
});

test('a second start while the running window hangs tells the user so in a dialog', async () => {
  const first = run.app.appPid();
  /** The second start's dialog of a failed start, once it is shown. */
  const dialogOf = (pid) =>
    x11('xdotool', 'search', '--all', '--pid', pid, '--name', '^无法启动$')
      .split('\n')
      .find((id) => /Map State: IsViewable/.test(x11('xwininfo', '-id', id)));
  process.kill(first, 'SIGSTOP');
  let second;
  try {
    second = startSecond(run.app.tmpHome);
    const dialog = await until(
      () => {
        try {
          return dialogOf(second.child.pid);
        } catch {
          return null; // no window yet: xdotool finds none
        }
      },
      'the dialog',
      60000,
    );
    // It waits for the user, and no window of its own opened on the folder.
    assert.ok(processAlive(second.child.pid));
    const own = x11('xdotool', 'search', '--all', '--pid', second.child.pid, '--name', '.')
      .split('\n')
      .filter((id) => /Map State: IsViewable/.test(x11('xwininfo', '-id', id)));
    assert.deepEqual(own, [dialog], 'the dialog is its only window');
    x11('xdotool', 'windowfocus', '--sync', dialog);
    x11('xdotool', 'key', 'Return');
    const ended = await Promise.race([second.exited, sleep(20000).then(() => null)]);
    assert.ok(ended, 'the second start ended once the dialog was closed');
    assert.deepEqual([ended.code, ended.signal], [101, null]);
    assert.match(ended.stderr, /another instance runs on the data folder .* but did not answer/);
  } finally {
    process.kill(first, 'SIGCONT');
    if (second && processAlive(second.child.pid)) second.child.kill('SIGKILL');
  }
  // The first instance goes on as before.
  assert.equal((await run.app.invoke('get_settings', { key: 'settings' })).ok, true);
});
