// Faults the host must survive in the real executable: being killed in the
// middle of a large store (no partial image file, no temporary file for ever,
// no row without its file, no backend child left), a read of a huge file
// (refused at once, no stall of the commands after it), and whatever body a
// page script posts to the command address (refused unread, never a crash).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  chmodSync,
  closeSync,
  existsSync,
  ftruncateSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  rmSync,
  utimesSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { startApp } from './harness.mjs';
import { appForFile, processAlive as alive, until } from './testing.mjs';

const residentBytes = (pid) =>
  Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
const isTemporary = (name) => /^\.vardelle-\d+-\d+\.tmp$/.test(name);

describe('a host killed while it stores a 40 MB image', () => {
  const home = mkdtempSync(join(tmpdir(), 'vardelle-kill-e2e-'));
  const resources = join(home, 'resources');
  const standIn = join(resources, 'backend');
  const folder = join(home, 'kill images');
  mkdirSync(standIn, { recursive: true });
  mkdirSync(folder);
  // A stand-in backend that notes the pid of each start and then waits: the
  // process the host holds as its child.
  writeFileSync(join(standIn, 'node'), '#!/bin/sh\necho $$ >> "$(dirname "$0")/starts"\nexec /bin/sh "$2"\n');
  chmodSync(join(standIn, 'node'), 0o755);
  writeFileSync(
    join(standIn, 'server.mjs'),
    `echo 'VRD_BACKEND_URL=http://127.0.0.1:8788/kill-${process.pid}'\nexec sleep 300\n`,
  );
  const starts = () => readFileSync(join(standIn, 'starts'), 'utf8').trim().split('\n').map(Number);
  after(() => {
    for (const pid of existsSync(join(standIn, 'starts')) ? starts() : []) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    rmSync(home, { recursive: true, force: true });
  });

  let createdAt = 4102444800000; // in the future: the page's own sweep of unused images leaves them alone
  const start = () => {
    rmSync(join(home, 'app', 'resources'), { force: true }); // the harness links it anew
    return startApp({ home, resourceDir: resources });
  };
  // Starts a store of `megabytes` of random bytes in the page and answers at
  // once; window.__store settles with its reply.
  const beginStore = (app, megabytes) =>
    app.executeAsync(
      `const [size, createdAt, directory, done] = arguments;
      const bytes = new Uint8Array(size);
      for (let at = 0; at < size; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
      const reader = new FileReader();
      reader.onload = () => {
        window.__store = window.__VARDELLE__.invoke('store_image_from_data_url',
          { request: { dataUrl: reader.result, source: 'upload', directory, createdAt } });
        done(true);
      };
      reader.readAsDataURL(new Blob([bytes], { type: 'image/png' }));`,
      [megabytes << 20, createdAt++, folder],
    );
  const awaitStore = (app) =>
    app.executeAsync(`const done = arguments[0];
      window.__store.then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, err: String(e) }));`);

  // Every file under a stored name holds the bytes its name's id was made from.
  const checkStoredFilesWhole = () => {
    for (const name of readdirSync(folder)) {
      if (isTemporary(name)) continue;
      const segment = /^\d+_task_01_([0-9a-f]{12})\.png$/.exec(name);
      assert.ok(segment, `an unexpected file in the image folder: ${name}`);
      const hash = createHash('sha256')
        .update(readFileSync(join(folder, name)))
        .digest('hex');
      assert.equal(hash.slice(0, 12), segment[1], `${name} is not whole`);
    }
  };
  const checkRowsHaveFiles = async (app) => {
    const rows = await app.invoke('get_all_images', {});
    assert.equal(rows.ok, true, rows.err);
    for (const row of rows.value) assert.ok(existsSync(row.filePath), `the row of ${row.id} names no file`);
    return rows.value;
  };

  test('every stored name holds a whole file, leftovers go, every row has its file, the child dies', async () => {
    let app;
    try {
      // One store to the end tells how long a store takes here, and for how
      // long of it the host writes the file (a temporary file exists).
      app = await start();
      await beginStore(app, 40);
      let began = Date.now();
      let writing = null;
      const done = awaitStore(app).then((reply) => ({ reply, at: Date.now() }));
      let finished = null;
      while (!finished) {
        if (writing === null && readdirSync(folder).some(isTemporary)) writing = Date.now();
        finished = await Promise.race([done, new Promise((r) => setTimeout(() => r(null), 2))]);
      }
      assert.equal(finished.reply.ok, true, finished.reply.err);
      const storeMs = finished.at - began;
      const writeMs = writing === null ? 0 : finished.at - writing;

      const rounds = 4;
      let leftovers = [];
      for (let round = 0; round <= rounds; round++) {
        if (round > 0) app = await start();
        // The first store into the folder since the start sweeps the temporary
        // files of the killed host.
        const probe = await app.invoke('store_image_from_data_url', {
          request: {
            dataUrl: 'data:image/png;base64,' + Buffer.from(`round ${round}`).toString('base64'),
            source: 'upload',
            directory: folder,
            createdAt: createdAt++,
          },
        });
        assert.equal(probe.ok, true, probe.err);
        for (const name of leftovers)
          assert.equal(existsSync(join(folder, name)), false, `${name} outlived the start`);
        checkStoredFilesWhole();
        await checkRowsHaveFiles(app);
        if (round === rounds) break;

        const backend = await app.invoke('ensure_backend_service');
        assert.equal(backend.ok, true, backend.err);
        const child = starts().at(-1);
        assert.ok(alive(child));
        const host = app.appPid();
        await beginStore(app, 40);
        // Half the kills come at any moment of the store, half while the host
        // writes the file.
        if (round % 2 === 0) {
          began = Date.now();
          const killAfter = Math.random() * storeMs;
          while (Date.now() - began < killAfter) await new Promise((r) => setTimeout(r, 2));
        } else {
          // Polled without pause: the write takes a small part of the store.
          const ownFile = `${createdAt - 1}_`;
          const deadline = Date.now() + 60000;
          while (!readdirSync(folder).some((name) => isTemporary(name) || name.startsWith(ownFile))) {
            assert.ok(Date.now() < deadline, 'timed out waiting for the host to write the file');
            await new Promise((r) => setImmediate(r));
          }
          began = Date.now();
          const killAfter = Math.random() * writeMs;
          while (Date.now() - began < killAfter) await new Promise((r) => setTimeout(r, 2));
        }
        process.kill(host, 'SIGKILL');
        await until(() => !alive(child), 'the backend child to end within a second of the kill', 1000);
        await until(() => !alive(host), 'the host to end');
        await app.close();

        checkStoredFilesWhole();
        // A temporary file is swept once it is a minute old; the next start
        // here comes sooner, so its leftovers are made to look that old.
        leftovers = readdirSync(folder).filter(isTemporary);
        const old = (Date.now() - 120000) / 1000;
        for (const name of leftovers) utimesSync(join(folder, name), old, old);
      }
    } finally {
      await app?.close();
    }
  });
});

describe('requests the host must survive', () => {
  let app;
  appForFile((started) => (app = started));

  test('reading a sparse 8 GB file is refused at once and the next command is not held up', async () => {
    const path = join(app.tmpHome, 'huge.png');
    const fd = openSync(path, 'w');
    ftruncateSync(fd, 8 * 2 ** 30);
    closeSync(fd);
    const host = app.appPid();
    const before = residentBytes(host);
    const timed = await app.executeAsync(
      `const [filePath, done] = arguments;
      const begun = performance.now();
      const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }))
        .then((r) => ({ ...r, ms: performance.now() - begun }));
      const read = settle(window.__VARDELLE__.invoke('read_image_data_url', { filePath }));
      const settings = settle(window.__VARDELLE__.invoke('get_settings', { key: 'fault-probe' }));
      Promise.all([read, settings]).then(done);`,
      [path],
    );
    const [read, settings] = timed;
    assert.deepEqual([read.ok, read.e], [false, `image too large: ${path}`]);
    assert.ok(read.ms < 1000, `the refusal took ${read.ms} ms`);
    assert.equal(settings.ok, true, settings.e);
    assert.ok(settings.ms - read.ms < 1000, `the settings read took ${settings.ms - read.ms} ms more`);
    const grown = residentBytes(host) - before;
    assert.ok(grown < 64 << 20, `the host grew by ${grown} bytes`);
  });

  test('a page script posting any body to the command address gets a refusal and the host answers on', async () => {
    const host = app.appPid();
    const results = await app.executeAsync(`const done = arguments[0];
      (async () => {
        const forged = { 'X-Vardelle-Invoke': '1', 'Content-Type': 'application/json' };
        const blob = () => new Blob(['{"key":"fault-probe"}']);
        const form = () => { const f = new FormData(); f.append('a', 'b'); f.append('f', blob(), 'f.bin'); return f; };
        const frame = document.createElement('iframe');
        document.body.appendChild(frame);
        const xhr = (body) => new Promise((resolve) => {
          const x = new XMLHttpRequest();
          x.open('POST', '/__ipc/get_settings');
          x.setRequestHeader('X-Vardelle-Invoke', '1');
          x.onload = () => resolve(x.status + ' ' + x.responseText);
          x.onerror = () => resolve('failed');
          x.send(body);
        });
        const kinds = {
          'relative fetch, Blob': () => fetch('/__ipc/get_settings', { method: 'POST', headers: forged, body: blob() }),
          'relative fetch, FormData': () => fetch('/__ipc/get_settings', { method: 'POST', headers: forged, body: form() }),
          'fetch of a Request': () => fetch(new Request('/__ipc/get_settings',
            { method: 'POST', headers: forged, body: blob() }), {}),
          'absolute fetch, Blob': () => frame.contentWindow.fetch('app://localhost/__ipc/get_settings',
            { method: 'POST', headers: forged, body: blob() }),
          'absolute fetch, FormData': () => frame.contentWindow.fetch('app://localhost/__ipc/get_settings',
            { method: 'POST', headers: forged, body: form() }),
          'XMLHttpRequest.send(blob)': () => xhr(blob()),
          'XMLHttpRequest.send(text)': () => xhr('{"key":"fault-probe"}'),
        };
        const out = {};
        for (const [kind, send] of Object.entries(kinds)) {
          try {
            const r = await send();
            out[kind] = typeof r === 'string' ? r : r.status + ' ' + await r.text();
          } catch (e) {
            out[kind] = 'rejected ' + e.message;
          }
        }
        frame.remove();
        done(out);
      })();`);
    const refused =
      '400 "Command get_settings refused: native commands are called through window.__VARDELLE__.invoke"';
    assert.deepEqual(results, {
      'relative fetch, Blob': refused,
      'relative fetch, FormData': refused,
      'fetch of a Request': refused,
      'absolute fetch, Blob': refused,
      'absolute fetch, FormData': refused,
      'XMLHttpRequest.send(blob)': refused,
      'XMLHttpRequest.send(text)': refused,
    });
    assert.ok(alive(host), 'the host ended');
    assert.deepEqual(await app.invoke('get_settings', { key: 'fault-probe' }), { ok: true, value: null });
  });

  test('page code that swaps built-ins cannot make the client send the host a Blob', async () => {
    const host = app.appPid();
    const result = await app.executeAsync(`const done = arguments[0];
      const stringify = JSON.stringify;
      JSON.stringify = () => new Blob(['{}']);
      window.__VARDELLE__.invoke('get_settings', { key: 'fault-probe' }).then(
        (v) => { JSON.stringify = stringify; done('resolved ' + v); },
        (e) => { JSON.stringify = stringify; done(String(e)); });`);
    assert.equal(
      result,
      'invalid args for command `get_settings`: only a text or an ArrayBuffer can be sent',
    );
    assert.ok(alive(host), 'the host ended');
    assert.deepEqual(await app.invoke('get_settings', { key: 'fault-probe' }), { ok: true, value: null });
  });
});
