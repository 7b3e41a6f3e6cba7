// The page shell inside the real desktop window: header, no service worker, start-up hydration of the
// stored tasks, and the page saving its state through put_settings.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, startApp } from './harness.mjs';
import { until } from './testing.mjs';

const value = (app, cmd, args) => app.command(cmd, args);

describe('page shell in the desktop window', () => {
  it('shows the header with the title and the settings button, and registers no service worker', async () => {
    const app = await startApp();
    try {
      const header = await until(
        () =>
          app.executeScript(`
            const title = document.querySelector('header[data-no-drag-select] h1');
            const button = document.querySelector('header button[aria-label="设置"]');
            return title && button ? { title: title.textContent, lang: document.documentElement.lang } : null;`),
        'the header',
      );
      assert.deepEqual(header, { title: 'Vardelle', lang: 'zh-CN' });
      await sleep(500); // past the load event, when a browser page would register its worker
      const registrations = await app.executeAsync(`
        const done = arguments[arguments.length - 1];
        if (!navigator.serviceWorker) return done(0);
        navigator.serviceWorker.getRegistrations().then((list) => done(list.length), () => done(0));`);
      assert.equal(registrations, 0);
    } finally {
      await app.close();
    }
  });

  it('serves the page with the header the first render makes, and the rendered page holds it once', async () => {
    const app = await startApp();
    try {
      await until(
        () => app.executeScript(`return document.querySelector('[data-input-bar]') !== null;`),
        'the composer',
      );
      const found = await app.executeAsync(`
        const done = arguments[arguments.length - 1];
        fetch(location.href).then((response) => response.text()).then((text) => {
          const served = new DOMParser().parseFromString(text, 'text/html').querySelector('#root > header');
          done({
            served: served ? served.outerHTML : null,
            rendered: document.querySelector('header').outerHTML,
            headers: document.querySelectorAll('header').length,
          });
        }, (error) => done({ error: String(error) }));`);
      assert.ok(found.served, found.error ?? 'the served document has the header in its root element');
      assert.equal(found.headers, 1);
      assert.equal(found.rendered, found.served);
    } finally {
      await app.close();
    }
  });

  it('marks a task left running as interrupted at start', async () => {
    const home = mkdtempSync(join(tmpdir(), 'vardelle-e2e-shell-'));
    try {
      const createdAt = Date.now() - 5000;
      const first = await startApp({ home });
      try {
        await value(first, 'put_task', {
          task: {
            id: 'left-running',
            status: 'running',
            createdAt,
            prompt: 'a cat',
            params: {},
            inputImageIds: [],
            outputImages: [],
          },
        });
      } finally {
        await first.close();
      }
      const second = await startApp({ home });
      try {
        const task = await until(async () => {
          const tasks = await value(second, 'get_all_tasks', {});
          const found = tasks.find((t) => t.id === 'left-running');
          return found && found.status !== 'running' ? found : null;
        }, 'the interrupted task');
        assert.equal(task.status, 'error');
        assert.equal(task.error, '请求中断');
        assert.ok(task.finishedAt >= createdAt);
        assert.equal(task.elapsed, task.finishedAt - createdAt);
      } finally {
        await second.close();
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });

  it('saves its settings and state through put_settings shortly after a change', async () => {
    const app = await startApp();
    try {
      // Hydration ends with one save of its own.
      await until(
        async () =>
          (await value(app, 'get_settings', { key: 'settings' })) !== null &&
          (await value(app, 'get_settings', { key: 'appState' })) !== null,
        'the first save',
      );
      await value(app, 'clear_settings', {});
      assert.equal(await value(app, 'get_settings', { key: 'appState' }), null);
      await app.executeScript(`document.querySelector('header button[aria-label="设置"]').click();`);
      const saved = await until(
        () => value(app, 'get_settings', { key: 'appState' }),
        'the save after the change',
        3000,
      );
      assert.equal(typeof saved, 'object');
      assert.ok('params' in saved && 'settings' in saved);
      assert.equal(
        (await value(app, 'get_settings', { key: 'settings' })).backendBaseUrl,
        'http://127.0.0.1:8788',
      );
    } finally {
      await app.close();
    }
  });
});
