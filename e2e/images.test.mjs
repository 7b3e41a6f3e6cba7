// The image commands through the page's bridge on the real executable: storing
// a data URL and reading it back, listing and deleting, and the folder picker
// (a GTK dialog driven with xdotool), which must not hold up other commands.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { sleep } from './harness.mjs';
import { appForFile } from './testing.mjs';

let app;
appForFile((started) => (app = started));

const answered = (value) => ({ ok: true, value });
// The page sweeps images that nothing uses and that were stored before it
// started; a creation time in the future keeps the probe's images out of it.
const FUTURE = 4102444800000;

describe('storing and reading images', () => {
  test('a stored data URL comes back byte for byte and is listed until deleted', async () => {
    const folder = join(app.tmpHome, 'stored images');
    const bytes = randomBytes(3 * 1024 * 1024 + 2);
    const dataUrl = 'data:image/webp;base64,' + bytes.toString('base64');
    const id = createHash('sha256').update(bytes).digest('hex');

    const stored = await app.invoke('store_image_from_data_url', {
      request: {
        dataUrl,
        source: 'upload',
        directory: folder,
        createdAt: FUTURE,
        taskId: 'task-1',
        index: 2,
        width: 64,
      },
    });
    assert.deepEqual(
      stored,
      answered({
        id,
        filePath: join(folder, `${FUTURE}_task-1_03_${id.slice(0, 12)}.webp`),
        source: 'upload',
        width: 64,
        height: null,
        mimeType: 'image/webp',
        createdAt: FUTURE,
      }),
    );
    assert.deepEqual(readFileSync(stored.value.filePath), bytes);

    assert.deepEqual(
      await app.invoke('read_image_data_url', { filePath: stored.value.filePath }),
      answered(dataUrl),
    );
    assert.deepEqual(await app.invoke('get_image', { id }), answered(stored.value));
    assert.deepEqual(await app.invoke('get_all_images', {}), answered([stored.value]));
    assert.deepEqual(await app.invoke('get_all_image_ids', {}), answered([id]));

    // The second name stores the same way.
    const again = await app.invoke('put_image_from_data_url', {
      request: { dataUrl, source: 'generated', directory: folder, createdAt: 99 },
    });
    assert.equal(again.value.source, 'generated');
    assert.equal(
      (await app.invoke('get_image', { id })).value.createdAt,
      FUTURE,
      'the row keeps its first time',
    );
    assert.equal(existsSync(stored.value.filePath), false, "the older file is no row's any more and goes");

    assert.deepEqual(await app.invoke('delete_image', { id }), answered(null));
    assert.equal(existsSync(again.value.filePath), false);
    assert.deepEqual(await app.invoke('get_image', { id }), answered(null));
  });

  test('errors reach the page as their display texts', async () => {
    const cases = [
      [{ dataUrl: 'data:image/svg+xml;base64,QQ==', source: 'upload' }, 'unsupported image data URL'],
      [{ dataUrl: 'data:image/png;base64,QQ', source: 'upload' }, 'base64 error: Invalid padding'],
    ];
    for (const [request, err] of cases) {
      assert.deepEqual(await app.invoke('store_image_from_data_url', { request }), { ok: false, err });
    }
    assert.deepEqual(await app.invoke('read_image_data_url', { filePath: 'no/such file.png' }), {
      ok: false,
      err: 'image not found: no/such file.png',
    });
  });

  test('the default folder is Pictures/Vardelle and is used once the set folder is blank', async () => {
    const pictures = join(app.tmpHome, 'Pictures', 'Vardelle');
    assert.deepEqual(await app.invoke('get_default_image_directory', {}), answered(pictures));
    assert.deepEqual(await app.invoke('set_image_directory', { directory: ' ' }), answered(null));
    const stored = await app.invoke('store_image_from_data_url', {
      request: { dataUrl: 'data:image/png;base64,QQ==', source: 'mask' },
    });
    assert.equal(stored.ok, true, stored.err);
    assert.equal(stored.value.filePath.startsWith(pictures + '/'), true, stored.value.filePath);
    assert.deepEqual(await app.invoke('clear_images', {}), answered(null));
    assert.equal(existsSync(stored.value.filePath), false);
  });
});

describe('the folder picker', () => {
  const title = '选择图片文件夹';
  const x11 = (args) => execFileSync('xdotool', args, { encoding: 'utf8' });

  async function pickerWindow() {
    for (let i = 0; i < 200; i++) {
      try {
        const id = x11(['search', '--name', title]).trim().split('\n')[0];
        if (id) return id;
      } catch {}
      await sleep(50);
    }
    throw new Error('the folder picker did not open');
  }

  // Starts the command without waiting for it; its outcome lands in window.__pick.
  function startPick() {
    return app.executeScript(
      `window.__pick = undefined;
       window.__VARDELLE__.invoke('pick_image_directory').then(
         (value) => { window.__pick = { ok: true, value: value === undefined ? null : value }; },
         (err) => { window.__pick = { ok: false, err: String(err) }; });`,
    );
  }

  async function pickOutcome() {
    for (let i = 0; i < 200; i++) {
      const outcome = await app.executeScript('return window.__pick ?? null;');
      if (outcome) return outcome;
      await sleep(50);
    }
    throw new Error('pick_image_directory did not answer');
  }

  test('a chosen folder answers its path and stores nothing; other commands answer meanwhile', async () => {
    const chosen = join(app.tmpHome, 'chosen folder');
    mkdirSync(chosen, { recursive: true });
    await app.invoke('put_task', { task: { id: 'while-open', createdAt: 5, status: 'done' } });
    const settingBefore = await app.invoke('get_settings', { key: 'imageDirectory' });
    await startPick();
    const id = await pickerWindow();

    // The picker occupies a runtime worker, not the command thread.
    const tasks = await app.invoke('get_all_tasks', {});
    assert.deepEqual(tasks, answered([{ createdAt: 5, id: 'while-open', status: 'done' }]));
    assert.equal(await app.executeScript('return window.__pick ?? null;'), null, 'the picker is still open');

    x11(['windowfocus', '--sync', id]);
    x11(['key', 'ctrl+l']);
    x11(['type', '--delay', '20', chosen]);
    await sleep(300);
    x11(['key', 'Return']);
    const outcome = await pickOutcome();
    assert.equal(outcome.ok, true, outcome.err);
    assert.equal(outcome.value.replace(/\/$/, ''), chosen);
    assert.deepEqual(await app.invoke('get_settings', { key: 'imageDirectory' }), settingBefore);
  });

  test('cancelling answers null', async () => {
    await startPick();
    const id = await pickerWindow();
    x11(['windowfocus', '--sync', id]);
    x11(['key', 'Escape']);
    assert.deepEqual(await pickOutcome(), answered(null));
  });
});
