// The window behind a network that swallows every connection to the outside: the app runs with its proxy
// variables pointing at a loopback proxy that accepts each connection and request and never answers, as
// a network that silently drops the packets does. The page must paint within the first-paint target and
// work (typing into the prompt), and say nothing about the web fonts and the release check it cannot have.
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { readPng } from './png.mjs';
import { until } from './testing.mjs';
import { realInput, rectOf } from './xinput.mjs';

// The README's first-paint target is a ratio against a bare window (well under a second here); this bound
// only has to tell a page that paints from one that waits on the network.
const FIRST_PAINT_BOUND_MS = 5000;

/** A proxy that reads each request's first line and never answers it, keeping the connection open. */
function startStallingProxy() {
  const requests = [];
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    let head = '';
    socket.on('data', (data) => {
      if (head.includes('\r\n')) return;
      head += data.toString('latin1');
      if (head.includes('\r\n')) requests.push(head.slice(0, head.indexOf('\r\n')));
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        requests,
        close: () => {
          for (const socket of sockets) socket.destroy();
          return new Promise((done) => server.close(done));
        },
      }),
    );
  });
}

let proxy;
let app;

before(async () => {
  proxy = await startStallingProxy();
  app = await startApp({
    env: {
      http_proxy: proxy.url,
      https_proxy: proxy.url,
      HTTP_PROXY: proxy.url,
      HTTPS_PROXY: proxy.url,
      // The page's own backend service listens on loopback, which no proxy serves.
      no_proxy: '127.0.0.1,localhost',
      NO_PROXY: '127.0.0.1,localhost',
    },
    // Ready as soon as the bridge is there, without waiting for the load: the test itself finds out whether
    // and when the page paints.
    ready: 'return !!window.__VARDELLE__;',
    pageLoadStrategy: 'none',
  });
});

after(async () => {
  await app?.close();
  await proxy?.close();
});

test('the page paints and works at once while every host outside holds its connection open', async () => {
  const paint = await until(
    () =>
      app.executeScript(
        `const entry = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
         return entry ? { at: entry.startTime, ready: document.readyState } : null;`,
      ),
    'a first contentful paint',
    30000,
  ).catch(async (failure) => {
    const state = await app.executeScript('return document.readyState;').catch(() => 'unknown');
    throw new Error(
      `${failure.message} (the document is ${state}; the proxy holds ${proxy.requests.join(', ')})`,
    );
  });
  assert.ok(
    paint.at <= FIRST_PAINT_BOUND_MS,
    `first contentful paint ${paint.at.toFixed(0)} ms after the start`,
  );

  // What shows is the app itself: the header and the composer, and not a white window.
  await until(() => rectOf(app, '[data-prompt-editor]'), 'the composer', 30000);
  const header = await app.executeScript(`return document.querySelector('header h1')?.textContent ?? null;`);
  assert.equal(header, 'Vardelle');
  const shot = readPng(await app.screenshot());
  let coloured = 0;
  for (let y = 0; y < shot.height; y += 4) {
    for (let x = 0; x < shot.width; x += 4) {
      const [r, g, b] = shot.pixel(x, y);
      if (Math.min(r, g, b) < 200) coloured++;
    }
  }
  assert.ok(coloured > 200, `${coloured} sampled pixels of the screenshot are not near white`);

  // The proxy really is the route out: the web-font hosts were asked for, and are still held.
  const fontHosts = ['fonts.googleapis.com:443', 'fonts.cdnfonts.com:443'];
  await until(
    () => fontHosts.every((host) => proxy.requests.includes(`CONNECT ${host} HTTP/1.1`)),
    `CONNECTs to ${fontHosts.join(' and ')} (the proxy saw ${proxy.requests.join(', ') || 'nothing'})`,
    30000,
  );
  const sheets = await app.executeScript(
    `return Array.from(document.querySelectorAll('link[data-web-font]')).map((link) => link.media);`,
  );
  assert.deepEqual(sheets, ['print', 'print'], 'the held font sheets apply to nothing');

  // Typing into the prompt works while the connections are held.
  const input = await realInput(app);
  const editor = await rectOf(app, '[data-prompt-editor]');
  await input.clickAt(editor.left + 40, editor.top + editor.height / 2);
  await until(() => app.hasFocus('[data-prompt-editor]'), 'the focused prompt');
  input.type('stalled');
  await until(
    () =>
      app.executeScript(`return document.querySelector('[data-prompt-editor]').textContent === 'stalled';`),
    'the typed prompt',
  );

  // Nothing is said about what the network withholds.
  const toast = await app.executeScript(
    `return document.querySelector('[data-toast-type]')?.textContent ?? null;`,
  );
  assert.equal(toast, null);
});
