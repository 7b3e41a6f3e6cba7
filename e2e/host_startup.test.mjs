// Start-up failures of the real executable: fatal, exit code 101, message on stderr.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { appBinary } from './harness.mjs';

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
