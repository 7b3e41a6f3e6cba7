// Start-up of the real executable: failures are fatal (exit code 101, message on stderr); a data folder
// that cannot be claimed is none of them, and the window opens on it. A start clears what earlier preview
// recipes left.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { appBinary, startApp } from './harness.mjs';
import { place, processAlive, until } from './testing.mjs';

test('without a display the build fails with exit code 101 and says why', () => {
  const home = mkdtempSync(join(tmpdir(), 'vardelle-startup-'));
  try {
    const env = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
    };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(appBinary, [], { env, encoding: 'utf8', timeout: 30000 });
    assert.equal(run.status, 101, run.stderr);
    assert.match(run.stderr, /^error while building the application: cannot open a display/m);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test(
  'SIGTERM closes the window and ends the app normally',
  { skip: !process.env.DISPLAY && 'needs a display' },
  async () => {
    const home = mkdtempSync(join(tmpdir(), 'vardelle-startup-'));
    const env = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
    };
    const child = spawn(appBinary, [], { env, stdio: 'ignore' });
    try {
      let shown = false;
      for (let i = 0; i < 100 && !shown; i++) {
        await new Promise((r) => setTimeout(r, 100));
        // The real window, not GTK's hidden leader (xdotool matches names case-insensitively).
        const ids = spawnSync('xdotool', ['search', '--pid', String(child.pid), '--name', '^Vardelle$'], {
          encoding: 'utf8',
        });
        shown = (ids.stdout ?? '')
          .trim()
          .split('\n')
          .filter(Boolean)
          .some((id) => /Width: 1280/.test(spawnSync('xwininfo', ['-id', id], { encoding: 'utf8' }).stdout));
      }
      assert.ok(shown, 'the window appeared');
      const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
      child.kill('SIGTERM');
      const result = await Promise.race([exited, new Promise((r) => setTimeout(() => r('hung'), 10000))]);
      assert.deepEqual(result, { code: 0, signal: null });
    } finally {
      child.kill('SIGKILL');
      rmSync(home, { recursive: true, force: true });
    }
  },
);

/**
 * How this machine makes a folder read-only for the app: a read-only bind mount in a mount namespace of
 * its own (root, as in CI, ignores permissions), else a folder without write permission (a user), else
 * nothing.
 */
function readOnlyWay() {
  const probe = mkdtempSync(join(tmpdir(), 'vardelle-ro-probe-'));
  try {
    const bound = spawnSync(
      'unshare',
      [
        '--mount',
        'sh',
        '-c',
        'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && ! touch "$1/x" 2>/dev/null',
        'sh',
        probe,
      ],
      { timeout: 10000 },
    );
    if (bound.status === 0) return 'mount';
    return process.getuid() !== 0 ? 'permissions' : null;
  } finally {
    rmSync(probe, { recursive: true, force: true });
  }
}
const readOnly = readOnlyWay();

/**
 * The executable in `home/app` beside a link to the build's resources, so that its log lands there; with
 * `readOnlyFolder` on the mount way, started through a script that mounts that folder read-only first.
 */
function appIn(home, readOnlyFolder) {
  const dir = join(home, 'app');
  mkdirSync(dir, { recursive: true });
  const exe = join(dir, 'vardelle');
  if (!existsSync(exe)) {
    place(appBinary, exe);
    symlinkSync(resolve(appBinary, '..', 'resources'), join(dir, 'resources'));
  }
  if (!readOnlyFolder || readOnly !== 'mount') return exe;
  const script = join(dir, 'read-only-start');
  writeFileSync(
    script,
    `#!/bin/sh\nexec unshare --mount sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' sh '${readOnlyFolder}' '${exe}' "$@"\n`,
    { mode: 0o755 },
  );
  return script;
}

/** Whether the process shows a mapped window of the main window's size. */
function windowShown(pid) {
  const ids = spawnSync('xdotool', ['search', '--all', '--pid', String(pid), '--name', '^Vardelle$'], {
    encoding: 'utf8',
    timeout: 10000,
  });
  return (ids.stdout ?? '')
    .trim()
    .split('\n')
    .filter(Boolean)
    .some((id) => {
      const info = spawnSync('xwininfo', ['-id', id], { encoding: 'utf8', timeout: 10000 }).stdout ?? '';
      return /Width: 1280/.test(info) && /Map State: IsViewable/.test(info);
    });
}

/** The environment of a start on this home's folders, as a launcher gives it. */
const homeEnv = (home) => ({
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: join(home, 'data'),
  XDG_CONFIG_HOME: join(home, 'config'),
  XDG_CACHE_HOME: join(home, 'cache'),
});

test(
  'a data folder that cannot be claimed still opens the window, and the store answers its errors',
  {
    skip:
      (!process.env.DISPLAY && 'needs a display') ||
      (!readOnly && 'needs a mount namespace or a user that permissions bind'),
  },
  async (t) => {
    const cases = [
      {
        name: 'a file where the folder should be',
        prepare: (folder) => writeFileSync(folder, 'not a folder'),
        readOnly: false,
        unclaimed:
          /data_folder_unclaimed cannot create the data folder .*com\.quillory\.vardelle: Not a directory/,
        check: async (app) => {
          const read = await app.invoke('get_settings', { key: 'settings' });
          assert.equal(read.ok, false);
          assert.match(read.err, /^io error: /);
        },
      },
      {
        name: 'a read-only folder, empty',
        prepare: (folder) => mkdirSync(folder),
        readOnly: true,
        unclaimed: null, // the folder itself is locked
        check: async (app) => {
          const written = await app.invoke('put_settings', { key: 'settings', value: { a: 1 } });
          assert.equal(written.ok, false);
          assert.match(written.err, /^database error: /);
        },
      },
      {
        name: 'a read-only folder that earlier runs wrote',
        prepare: async (folder, home) => {
          const earlier = await startApp({ home });
          try {
            const put = await earlier.invoke('put_settings', { key: 'settings', value: { kept: true } });
            assert.equal(put.ok, true, put.err);
          } finally {
            await earlier.close();
          }
          assert.ok(existsSync(join(folder, 'instance.lock')));
        },
        readOnly: true,
        unclaimed: null, // its lock file is locked read-only
        check: async (app) => {
          const read = await app.invoke('get_settings', { key: 'settings' });
          assert.deepEqual(read, { ok: true, value: { kept: true } });
          const written = await app.invoke('put_settings', { key: 'settings', value: { kept: false } });
          assert.equal(written.ok, false);
          assert.match(written.err, /^database error: .*readonly/);
        },
      },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const home = mkdtempSync(join(tmpdir(), 'vardelle-folder-'));
        const folder = join(home, 'data', 'com.quillory.vardelle');
        mkdirSync(join(home, 'data'), { recursive: true });
        let app;
        try {
          await c.prepare(folder, home);
          if (c.readOnly && readOnly === 'permissions') chmodSync(folder, 0o555);
          app = await startApp({ home, binary: appIn(home, c.readOnly && folder) });
          await until(() => windowShown(app.appPid()), 'the window', 30000);
          await c.check(app);
          const log = join(home, 'app', 'vardelle.log');
          const logged = existsSync(log) ? readFileSync(log, 'utf8') : '';
          if (c.unclaimed) assert.match(logged, c.unclaimed);
          else assert.doesNotMatch(logged, /data_folder_unclaimed/);
          if (c.readOnly) {
            // Claimed all the same: a second start on the read-only folder hands over and ends.
            const second = spawnSync(appIn(home, folder), [], {
              env: homeEnv(home),
              encoding: 'utf8',
              timeout: 60000,
            });
            assert.equal(second.status, 0, second.stderr);
            assert.ok(processAlive(app.appPid()));
          }
        } finally {
          await app?.close();
          if (c.readOnly && readOnly === 'permissions') chmodSync(folder, 0o755);
          rmSync(home, { recursive: true, force: true });
        }
      });
    }
  },
);

test(
  'a start removes the previews that earlier recipes left in the cache',
  { skip: !process.env.DISPLAY && 'needs a display' },
  async () => {
    const home = mkdtempSync(join(tmpdir(), 'vardelle-previews-'));
    const previews = join(home, 'cache', 'com.quillory.vardelle', 'previews');
    const left = ['recipe-1/ab/ab01-cd02', 'recipe-1/ef/ef03-0a04', '3f/3f05-0b06'];
    for (const file of left) {
      mkdirSync(join(previews, file, '..'), { recursive: true });
      writeFileSync(join(previews, file), 'an old preview');
    }
    let app;
    try {
      app = await startApp({ home });
      assert.deepEqual(
        readdirSync(previews).filter((name) => !name.startsWith('recipe-2')),
        [],
        'only the current recipe has a folder',
      );
    } finally {
      await app?.close();
      rmSync(home, { recursive: true, force: true });
    }
  },
);
