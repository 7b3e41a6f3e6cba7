// The host itself: the window from the description, the asset scheme, the
// command bridge and its refusals, the plugin commands, navigation locking.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { sleep } from './harness.mjs';
import { readPng } from './png.mjs';
import { appForFile, until } from './testing.mjs';
import { clickElement, mainWindowId } from './xinput.mjs';

let app;
appForFile((started) => (app = started));

// Calls the bridge with arguments made in the page by the given expression.
async function invokeWith(cmd, argsExpression) {
  return app.executeAsync(
    `const done = arguments[0];
     let args;
     try { args = (${argsExpression}); } catch (e) { return done({ ok: false, err: 'setup: ' + e }); }
     window.__VARDELLE__.invoke(${JSON.stringify(cmd)}, args).then(
       (value) => done({ ok: true, value }),
       (err) => done({ ok: false, err: typeof err === 'string' ? err : 'not a string: ' + String(err) }));`,
  );
}

function x11(cmd, args) {
  return execFileSync(cmd, args, { encoding: 'utf8', timeout: 10000 });
}

// Decodes an 8-bit RGBA or RGB PNG into { width, height, rgba }.
function decodePng(buf) {
  const png = readPng(buf);
  const rgba = [];
  for (let y = 0; y < png.height; y++) for (let x = 0; x < png.width; x++) rgba.push(...png.pixel(x, y));
  return { width: png.width, height: png.height, rgba };
}

describe('the window', () => {
  test('has the title, the inner size and the minimum size of the description', async () => {
    assert.equal(await app.executeScript('return document.title'), 'Vardelle');
    const id = mainWindowId(app);
    assert.match(x11('xprop', ['-id', id, 'WM_NAME']), /"Vardelle"/);
    const rect = await app.windowRect();
    assert.deepEqual([rect.width, rect.height], [1280, 820]);
    assert.match(x11('xprop', ['-id', id, 'WM_NORMAL_HINTS']), /minimum size: 960 by 640/);
  });

  test('carries the 32 x 32 icon: 476 dark, 240 white and 308 transparent pixels', () => {
    const out = x11('xprop', ['-id', mainWindowId(app), '-notype', '32c', '_NET_WM_ICON']);
    const values = out
      .slice(out.indexOf('=') + 1)
      .split(',')
      .map((v) => Number(v.trim()));
    assert.deepEqual(values.slice(0, 2), [32, 32]);
    const pixels = values.slice(2, 2 + 32 * 32);
    const count = (pred) => pixels.filter(pred).length;
    assert.equal(
      count((p) => p >>> 0 === 0xff141418),
      476,
    );
    assert.equal(
      count((p) => p >>> 0 === 0xffffffff),
      240,
    );
    assert.equal(
      count((p) => p >>> 24 === 0),
      308,
    );
  });
});

describe('the web view', () => {
  test('keeps its website data under the application data folder', () => {
    assert.ok(existsSync(join(app.tmpHome, 'data', 'com.quillory.vardelle', 'webview')));
  });

  test('gives the page a call that collects the script heap now, and again after a reload', async () => {
    // Objects only weak references reach are gone once the call returns, without waiting for the heap to fill.
    const collected = () =>
      app.executeAsync(
        `const done = arguments[0];
         const refs = (() => Array.from({ length: 100 }, () => new WeakRef({ payload: new Array(64).fill(0) })))();
         setTimeout(() => {
           window.__VARDELLE_RELEASE_SCRIPT_MEMORY__();
           setTimeout(() => done(refs.filter((ref) => ref.deref() === undefined).length), 0);
         }, 0);`,
      );
    assert.equal(
      await app.executeScript('return typeof window.__VARDELLE_RELEASE_SCRIPT_MEMORY__;'),
      'function',
    );
    assert.ok((await collected()) >= 90);
    await app.executeScript('location.reload();');
    await until(
      () =>
        app
          .executeScript('return document.readyState === "complete" && !!window.__VARDELLE__;')
          .catch(() => false),
      'the page after the reload',
    );
    assert.ok((await collected()) >= 90);
  });
});

describe('the app scheme', () => {
  test('serves the page at app://localhost/index.html with the bridge installed', async () => {
    const [href, hasBridge] = await app.executeScript(
      'return [location.href, typeof window.__VARDELLE__.invoke]',
    );
    assert.equal(href, 'app://localhost/index.html');
    assert.equal(hasBridge, 'function');
  });

  test('resolves request paths with the fallbacks, each asset with its content type', async () => {
    const results = await app.executeAsync(`const done = arguments[arguments.length - 1];
      (async () => {
        const css = document.querySelector('link[rel=stylesheet]')?.getAttribute('href');
        const js = document.querySelector('script[type=module][src]')?.getAttribute('src');
        const get = async (path) => {
          const r = await fetch(path);
          return { status: r.status, type: r.headers.get('content-type'), text: await r.text() };
        };
        const paths = { index: '/index.html', root: '/', bare: 'app://localhost', deep: '/tasks/42/detail',
          noExt: '/index', encoded: '/%69ndex.html', css, cssSlash: css + '/', js, svg: '/pwa-icon.svg',
          manifest: '/manifest.webmanifest' };
        const out = {};
        for (const [name, path] of Object.entries(paths)) out[name] = await get(path);
        done(out);
      })().catch((e) => done({ error: String(e) }));`);
    assert.equal(results.error, undefined);
    const { index, css, js } = results;
    assert.equal(index.status, 200);
    assert.match(index.type, /^text\/html/);
    assert.match(index.text, /<div id="root">/);
    for (const name of ['root', 'bare', 'deep', 'noExt', 'encoded']) {
      assert.equal(results[name].text, index.text, `${name} serves the page document`);
    }
    assert.match(css.type, /^text\/css/);
    assert.equal(results.cssSlash.text, css.text, 'the style sheet with a trailing slash');
    assert.match(results.cssSlash.type, /^text\/css/);
    assert.match(js.type, /^text\/javascript/);
    assert.match(results.svg.type, /^image\/svg\+xml/);
    assert.match(results.manifest.type, /^application\/manifest\+json/);
  });
});

describe('native commands', () => {
  test('a name outside the table is rejected with the name as sent', async () => {
    for (const name of ['nope', 'Get_all_tasks', 'get_all_tasks ', '', 'plugin']) {
      assert.deepEqual(await app.invoke(name, {}), { ok: false, err: `Command ${name} not found` });
    }
  });

  test('argument errors name the key, the command and the reason', async () => {
    assert.deepEqual(await app.invoke('get_image', {}), {
      ok: false,
      err: 'invalid args `id` for command `get_image`: command get_image missing required key id',
    });
    assert.deepEqual(await app.invoke('delete_task', { id: null }), {
      ok: false,
      err: 'invalid args `id` for command `delete_task`: invalid type: null, expected a string',
    });
    const number = await app.invoke('delete_task', { id: 5 });
    assert.match(
      number.err,
      /^invalid args `id` for command `delete_task`: invalid type: .*5.*, expected a string$/,
    );
    assert.deepEqual(await invokeWith('get_image', 'new Uint8Array([1, 2, 3]).buffer'), {
      ok: false,
      err: 'invalid args `id` for command `get_image`: command get_image expected a value for key id but the IPC call used a bytes payload',
    });
  });
});

describe('the command queue', () => {
  test('runs calls in the order the page made them, whatever their body sizes', async () => {
    // Resource ids count up in the order the calls run; the first body is the largest.
    const rids = await app.executeAsync(`const done = arguments[0];
      const image = (side) => {
        const b = new Uint8Array(8 + side * side * 4);
        const v = new DataView(b.buffer);
        v.setUint32(0, side, true);
        v.setUint32(4, side, true);
        return b;
      };
      const calls = [1024, 1, 512, 1, 256, 1, 2, 1].map((side) => window.__VARDELLE__.invoke('plugin:image|new', image(side)));
      Promise.all(calls).then(done, (e) => done(String(e)));`);
    assert.ok(Array.isArray(rids), String(rids));
    for (let i = 1; i < rids.length; i++)
      assert.equal(rids[i], rids[0] + i, `call ${i} ran in its place: ${rids}`);
    for (const rid of rids) assert.equal((await app.invoke('plugin:resources|close', { rid })).ok, true);
  });
});

describe('plugin commands', () => {
  test('a command off the permission list is refused, a granted unimplemented one says so', async () => {
    for (const name of [
      'plugin:window|set_title',
      'plugin:dialog|open',
      'plugin:fs|read_file',
      'plugin:opener|open_url',
      'plugin:clipboard-manager|read_text',
      'plugin:image|new ',
    ]) {
      const reply = await app.invoke(name, { title: 'x', path: '/etc/passwd', url: 'https://example.com/' });
      assert.equal(reply.ok, false);
      assert.equal(reply.err, `Command ${name} not allowed: the page's permission list does not grant it`);
    }
    assert.equal(
      (await app.invoke('plugin:menu|new', {})).err,
      'Command plugin:menu|new is granted but not implemented by this host',
    );
    assert.equal(await app.executeScript('return document.title'), 'Vardelle');
  });

  test('image sizes are checked against the buffer before anything is read', async () => {
    const cases = [
      [{ width: 2, height: 2, rgba: [1, 2, 3] }, /image buffer holds 3 bytes but 2 x 2 RGBA pixels need 16/],
      [{ width: 0, height: 2, rgba: [] }, /image size 0 x 2 is empty/],
      [{ width: 4294967295, height: 4294967295, rgba: [1, 2, 3, 4] }, /is too large/],
      [{ width: 1, height: 1, rgba: [1, 2, 3, 256] }, /expected an array of bytes/],
      [{ width: -1, height: 1, rgba: [1, 2, 3, 4] }, /invalid args `width`/],
      [{ height: 1, rgba: [1, 2, 3, 4] }, /missing required key width/],
    ];
    for (const [args, expected] of cases) {
      const reply = await app.invoke('plugin:image|new', args);
      assert.equal(reply.ok, false, JSON.stringify(args));
      assert.match(reply.err, expected);
    }
    // Bytes form: the header claims far more pixels than the buffer holds.
    const lying = await invokeWith(
      'plugin:image|new',
      'new Uint8Array([0, 16, 0, 0, 0, 16, 0, 0, 1, 2, 3, 4]).buffer',
    );
    assert.match(lying.err, /image buffer holds 4 bytes but 4096 x 4096 RGBA pixels need 67108864/);
    assert.match((await invokeWith('plugin:image|new', 'new ArrayBuffer(3)')).err, /width and height first/);
  });

  test('an image written to the clipboard reads back through xclip', async () => {
    // 3 x 2: red, green, blue / white, black, half-transparent grey.
    const rgba = [
      255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255,
    ];
    const made = await invokeWith(
      'plugin:image|new',
      `(() => { const b = new Uint8Array(8 + 24); new DataView(b.buffer).setUint32(0, 3, true);
        new DataView(b.buffer).setUint32(4, 2, true); b.set(${JSON.stringify(rgba)}, 8); return b; })()`,
    );
    assert.equal(made.ok, true, made.err);
    assert.equal(typeof made.value, 'number');
    assert.deepEqual(await app.invoke('plugin:clipboard-manager|write_image', { image: made.value }), {
      ok: true,
      value: null,
    });
    const png = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], {
      timeout: 10000,
    });
    const image = decodePng(png);
    assert.deepEqual([image.width, image.height], [3, 2]);
    assert.deepEqual([...image.rgba], rgba);

    const jsonForm = await app.invoke('plugin:image|new', { width: 1, height: 1, rgba: [9, 8, 7, 255] });
    assert.equal(jsonForm.ok, true);
    assert.notEqual(jsonForm.value, made.value);
    assert.deepEqual(await app.invoke('plugin:resources|close', { rid: made.value }), {
      ok: true,
      value: null,
    });
    assert.match(
      (await app.invoke('plugin:clipboard-manager|write_image', { image: made.value })).err,
      /is not an image/,
    );
    assert.match((await app.invoke('plugin:resources|close', { rid: made.value })).err, /not found/);
  });
});

describe('safety of the bridge', () => {
  test('navigation to a foreign address and new windows are refused', async () => {
    await app.executeScript(`
      location.href = 'https://example.com/';
      window.__opened = window.open('https://example.com/', '_blank');
      const a = document.createElement('a');
      a.href = 'https://example.com/'; a.target = '_blank'; a.textContent = 'out';
      document.body.appendChild(a); a.click();`);
    await sleep(1500);
    assert.deepEqual(await app.executeScript('return [location.href, window.__opened ?? null]'), [
      'app://localhost/index.html',
      null,
    ]);
    assert.equal((await app.request('GET', '/window/handles')).length, 1);
    assert.equal((await app.invoke('nope', {})).err, 'Command nope not found');
  });

  test('a download link of the page saves the file into ~/Downloads and the page stays', async () => {
    await app.executeScript(`
      const url = URL.createObjectURL(new Blob([new Uint8Array([137, 80, 78, 71, 1, 2, 3])], { type: 'image/png' }));
      const a = document.createElement('a');
      a.href = url; a.download = 'image-42-0.png';
      document.body.appendChild(a); a.click(); a.remove();`);
    const file = join(app.tmpHome, 'Downloads', 'image-42-0.png');
    // The download is written while the page goes on: wait for the whole file, not for a time.
    await until(() => existsSync(file) && readFileSync(file).length === 7, 'the downloaded file', 5000);
    assert.deepEqual([...readFileSync(file)], [137, 80, 78, 71, 1, 2, 3]);
    assert.equal(await app.executeScript('return location.href'), 'app://localhost/index.html');
  });

  test("only the page's own saves land in ~/Downloads: data: URLs and foreign frames save nothing", async () => {
    const downloads = join(app.tmpHome, 'Downloads');
    const listed = () => (existsSync(downloads) ? readdirSync(downloads) : []);
    const before = listed();
    // Frames: one opened on a data: URL, one that sends itself there, and a sandboxed one (another
    // origin) that saves an object URL of its own through a download link. Each tells when it has acted.
    await app.executeAsync(`const done = arguments[0];
      const data = 'data:application/octet-stream;base64,' + btoa('not asked for');
      const acted = '; parent.postMessage("acted", "*");';
      const frames = [
        { src: data },
        { srcdoc: '<script>location.href = ' + JSON.stringify(data) + acted + '<\\/script>' },
        { sandbox: 'allow-scripts allow-downloads', srcdoc: '<script>const l = document.createElement("a");' +
          ' l.href = URL.createObjectURL(new Blob(["foreign"])); l.download = "foreign.bin";' +
          ' document.documentElement.appendChild(l); l.click()' + acted + '<\\/script>' },
      ];
      let waiting = frames.filter((frame) => frame.srcdoc).length;
      window.addEventListener('message', function heard(event) {
        if (event.data === 'acted' && --waiting === 0) {
          window.removeEventListener('message', heard);
          done();
        }
      });
      for (const { src, srcdoc, sandbox } of frames) {
        const frame = document.createElement('iframe');
        frame.className = 'unasked-frame';
        if (sandbox) frame.sandbox = sandbox;
        if (srcdoc) frame.srcdoc = srcdoc;
        else frame.src = src;
        document.body.appendChild(frame);
      }`);
    // A data: download link in the page itself, clicked by the user.
    await app.executeScript(`const link = document.createElement('a');
      link.id = 'data-link'; link.textContent = 'save';
      link.href = 'data:application/octet-stream;base64,' + btoa('not asked for either');
      link.download = 'data-link.bin';
      link.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:300px;z-index:99999;background:#fff';
      document.body.appendChild(link);`);
    await clickElement(app, '#data-link');
    // Then one save as the page's own save actions make it: it lands, and it alone.
    await app.executeScript(`document.getElementById('data-link').remove();
      const url = URL.createObjectURL(new Blob([new Uint8Array([1, 2, 3])]));
      const a = document.createElement('a');
      a.href = url; a.download = 'own-save.bin';
      document.body.appendChild(a); a.click(); a.remove();
      URL.revokeObjectURL(url); // as the page's save actions do, at once`);
    const own = join(downloads, 'own-save.bin');
    await until(() => existsSync(own) && readFileSync(own).length === 3, "the page's own save", 10000);
    assert.deepEqual(
      listed().filter((name) => !before.includes(name)),
      ['own-save.bin'],
    );
    assert.equal(await app.executeScript('return location.href'), 'app://localhost/index.html');
    await app.executeScript(`for (const f of document.querySelectorAll('.unasked-frame')) f.remove();`);
  });

  test('a call from another origin is refused without running', async () => {
    const reply = await app.executeAsync(`const done = arguments[0];
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = '<script>fetch("app://localhost/__ipc/get_all_tasks", { method: "POST", body: "{}",' +
        ' headers: { "Content-Type": "text/plain" } }).then(async (r) => parent.postMessage({ status: r.status,' +
        ' text: await r.text() }, "*"), (e) => parent.postMessage({ error: String(e) }, "*"));<\\/script>';
      window.addEventListener('message', (e) => { frame.remove(); done(e.data); }, { once: true });
      document.body.appendChild(frame);`);
    assert.equal(reply.status, 403, JSON.stringify(reply));
    assert.match(
      JSON.parse(reply.text),
      /^Command get_all_tasks refused: the call came from null, not from the app's own page$/,
    );
  });

  test('Blob and FormData bodies never reach the host, and it keeps answering', async () => {
    const blob = await invokeWith('nope', 'new Blob(["{}"])');
    assert.equal(blob.ok, false);
    assert.match(blob.err, /a Blob, FormData or stream cannot be sent/);
    const results = await app.executeAsync(`const done = arguments[0];
      (async () => {
        const frame = document.createElement('iframe');
        document.body.appendChild(frame);
        const out = [];
        const url = 'app://localhost/__ipc/get_all_tasks';
        const form = new FormData(); form.append('f', new Blob(['x']), 'f.bin');
        for (const [f, body] of [[fetch, new Blob(['{}'])], [frame.contentWindow.fetch, new Blob(['{}'])],
            [frame.contentWindow.fetch, form]]) {
          try {
            const r = await f(url, { method: 'POST', body });
            out.push(r.status + ' ' + await r.text());
          } catch (e) { out.push('rejected ' + e.message); }
        }
        frame.remove();
        done(out);
      })();`);
    assert.match(results[0], /^rejected the native bridge accepts only string or ArrayBuffer bodies/);
    assert.match(results[1], /^400 .*native commands are called through window.__VARDELLE__.invoke/);
    assert.match(results[2], /^400 .*native commands are called through window.__VARDELLE__.invoke/);
    assert.equal((await app.invoke('nope', {})).err, 'Command nope not found');
  });
});
