// A large reference picture through the real window: picked in the
// composer's file input, shown in the strip, opened in the lightbox and
// submitted with a mask on a second picture, to the fake provider behind the
// real backend. The bytes the provider receives are the picked file's; the
// strip and the lightbox show it without decoding it on the page thread (a
// small preview, a canvas of the picture's own size).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { test } from 'node:test';

import { generationAppForFile } from './generationApp.mjs';
import { makeNoisyPng } from './png.mjs';
import { pictureShown, until } from './testing.mjs';
import { filesOf } from './fakeProvider.mjs';

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
// Over the bridge's 1 MiB part size, so every transfer of it goes in parts.
const LARGE = makeNoisyPng(1200, 900, { seed: 21 });
const SMALL = makeNoisyPng(480, 360, { seed: 22 });

let run;
generationAppForFile((started) => (run = started));

const pictureOf = (selector) =>
  run.app.executeScript(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     if (el instanceof HTMLImageElement) return el.complete && el.naturalWidth > 0 ? { tag: 'img', size: [el.naturalWidth, el.naturalHeight] } : null;
     return { tag: el.tagName.toLowerCase(), size: [el.width, el.height] };`,
    [selector],
  );
const pageText = () => run.app.executeScript('return document.body.innerText;');

test('a large reference is added, shown, opened and sent with its own bytes', async () => {
  await run.addImageFile(LARGE);
  const tile = await until(() => pictureOf('[data-input-image-index="0"] img'), 'the tile picture', 60000);
  assert.equal(tile.tag, 'img');
  assert.ok(Math.max(...tile.size) <= 156, `the tile shows a small copy, not the ${tile.size} picture`);
  assert.deepEqual(tile.size, [156, 117]);

  const [large] = await run.command('get_all_images', {});
  assert.equal(large.id, sha(LARGE), 'stored under the hash of the picked bytes');
  assert.ok(readFileSync(large.filePath).equals(LARGE), 'the stored file is the picked file');

  // A mask on a second picture makes the large one an ordinary tile that opens the lightbox.
  await run.addImageFile(SMALL);
  await until(() => pictureOf('[data-input-image-index="1"] img'), 'the second tile', 60000);
  await run.paintMask(1, 0.4, 0.6);
  await until(async () => (await pageText()).includes('遮罩已保存'), 'the mask to be saved');

  // The mask target moves first; the large picture is the second tile.
  await until(
    () =>
      run.app.executeScript(
        `return document.querySelector('[data-input-image-index="0"]')?.innerText.includes('遮罩');`,
      ),
    'the mask tile first',
  );
  await until(() => pictureOf('[data-input-image-index="1"] img'), 'the large tile', 60000);
  const box = await run.rect('[data-input-image-index="1"]');
  run.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const shown = await until(() => pictureOf('[data-lightbox-picture] canvas'), 'the lightbox picture', 60000);
  assert.deepEqual(
    shown.size,
    [1200, 900],
    'the lightbox draws the whole picture, decoded off the page thread',
  );
  assert.equal(
    await run.app.executeScript(
      `return document.querySelector('[data-lightbox-picture] img[data-image-id]')?.getAttribute('data-image-id');`,
    ),
    large.id,
  );
  run.key('Escape');
  await until(async () => (await run.findElement('[data-lightbox-root]')) === null, 'the lightbox to close');

  const editor = await run.findElement('[data-prompt-editor]');
  await run.app.request('POST', `/element/${editor}/click`, {});
  await run.app.request('POST', `/element/${editor}/value`, { text: 'keep the large one' });
  await run.click('button[data-submit]:not([disabled])');
  const outcome = await until(
    async () => {
      if (run.provider.requests.length > 0) return 'sent';
      const [task] = await run.command('get_all_tasks', {});
      return task?.status === 'error' ? `the task failed: ${task.error}` : null;
    },
    'the request at the provider',
    60000,
  );
  assert.equal(outcome, 'sent');
  const [request] = run.provider.requests;
  assert.equal(request.path, '/v1/images/edits');
  const images = filesOf(request).filter((file) => file.name.startsWith('image'));
  assert.equal(
    images.length,
    2,
    JSON.stringify(filesOf(request).map((f) => [f.name, f.filename, f.bytes.length])),
  );
  assert.equal(sha(images[1].bytes), sha(LARGE), 'the large picture reaches the provider byte for byte');
  assert.equal(images[1].type, 'image/png');
  assert.ok(filesOf(request).some((file) => file.name === 'mask' && file.type === 'image/png'));

  await pictureShown(run.app, '[data-task-card] img[data-image-id]', 'the output on the card', 60000);
  const [task] = await run.command('get_all_tasks', {});
  assert.equal(task.status, 'done', task.error);
  assert.equal(task.inputImageIds[1], large.id);
  // The submit wrote the reference again under its id, from the file the store holds.
  const again = (await run.command('get_all_images', {})).find((image) => image.id === large.id);
  assert.notEqual(again.filePath, large.filePath);
  assert.ok(readFileSync(again.filePath).equals(LARGE), 'the file written again is the picked file');
  assert.ok(!existsSync(large.filePath), 'the file it replaced, named by no row, is gone');
});
