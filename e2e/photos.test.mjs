// Real photos through the real window, to the fake provider behind the real
// backend: phone photos whose pixels are stored sideways with an EXIF
// orientation reach the provider as the upright picture the user sees,
// whether they are plain references or a mask's target; pictures without a
// turning tag go byte for byte; a picture's media type is the kind its bytes
// are, not its file name's; and bytes of no supported kind are refused.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { generationAppForFile } from './generationApp.mjs';
import { makeNoisyPng, readPng } from './png.mjs';
import { until } from './testing.mjs';
import { filesOf } from './fakeProvider.mjs';

const PHOTOS = join(dirname(fileURLToPath(import.meta.url)), 'fixtures', 'photos');
const photo = (name) => readFileSync(join(PHOTOS, name));
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Every photo fixture shows this upright picture: 32 x 48, quadrants red,
// green (top), blue, white (bottom).
const UPRIGHT = { width: 32, height: 48 };
const QUADRANTS = [
  ['top left', 8, 12, [255, 0, 0]],
  ['top right', 24, 12, [0, 255, 0]],
  ['bottom left', 8, 36, [0, 0, 255]],
  ['bottom right', 24, 36, [255, 255, 255]],
];
const TURNED = ['orientation-3.jpg', 'orientation-6.jpg', 'orientation-8.jpg'];

let run;
generationAppForFile((started) => (run = started));

const pageText = () => run.app.executeScript('return document.body.innerText;');
const tileCount = () =>
  run.app.executeScript('return document.querySelectorAll("[data-input-image-index]").length;');

/** Picks the bytes under the given file name in the composer's file input, as a user does. */
async function pick(name, bytes) {
  const file = join(run.app.tmpHome, name);
  writeFileSync(file, bytes);
  const input = await until(() => run.findElement('input[type="file"]'), 'the file input');
  await run.app.request('POST', `/element/${input}/value`, { text: file });
}

async function pickAndWait(name, bytes) {
  const before = await tileCount();
  await pick(name, bytes);
  await until(async () => (await tileCount()) === before + 1 || null, `the tile of ${name}`, 60000);
}

let prompted = false;
/** Submits the composer as it is and answers the request the provider received. */
async function submit() {
  if (!prompted) {
    const editor = await run.findElement('[data-prompt-editor]');
    await run.app.request('POST', `/element/${editor}/click`, {});
    await run.app.request('POST', `/element/${editor}/value`, { text: 'the photo as it is seen' });
    prompted = true;
  }
  const sent = run.provider.requests.length;
  const tasks = (await run.command('get_all_tasks', {})).length;
  await run.click('button[data-submit]:not([disabled])');
  const outcome = await until(
    async () => {
      if (run.provider.requests.length > sent) return 'sent';
      // The default brush covers a photo this small whole; the user confirms editing all of it.
      const confirm = await run.findElement(
        '//div[@role="alertdialog"]//button[normalize-space()="继续提交"]',
      );
      if (confirm) await run.app.request('POST', `/element/${confirm}/click`, {});
      const list = await run.command('get_all_tasks', {});
      return list.length > tasks && list[0].status === 'error' ? `the task failed: ${list[0].error}` : null;
    },
    'the request at the provider',
    60000,
  ).catch(async (error) => {
    throw new Error(`${error.message}; the page shows: ${await pageText()}`);
  });
  assert.equal(outcome, 'sent');
  // The task ends before the next one may start.
  const task = await until(
    async () => {
      const [latest] = await run.command('get_all_tasks', {});
      return latest && latest.status !== 'running' ? latest : null;
    },
    'the task to end',
    60000,
  );
  assert.equal(task.status, 'done', task.error);
  return run.provider.requests[sent];
}

const imagesOf = (request) => filesOf(request).filter((file) => file.name.startsWith('image'));

/** The sent file is the upright picture: a PNG of 32 x 48 without an EXIF chunk, quadrants in place. */
function assertUpright(file, what) {
  assert.equal(file.type, 'image/png', `${what} goes as PNG`);
  const png = readPng(file.bytes);
  assert.deepEqual([png.width, png.height], [UPRIGHT.width, UPRIGHT.height], `${what} has the upright size`);
  assert.ok(!png.chunks.includes('eXIf'), `${what} carries no orientation`);
  for (const [corner, x, y, colour] of QUADRANTS) {
    const [r, g, b] = png.pixel(x, y);
    assert.ok(
      colour.every((value, i) => Math.abs(value - [r, g, b][i]) <= 48),
      `${what}: the ${corner} quadrant is ${colour}, not ${[r, g, b]}`,
    );
  }
}

/** Empties the reference images (and the mask) through the strip's clear button, when it holds any. */
async function clearReferences() {
  if ((await tileCount()) === 0) return;
  await run.click('button[data-clear-tile]');
  await run.click('//div[@role="alertdialog"]//button[normalize-space()="确认删除"]');
  await until(async () => (await tileCount()) === 0 || null, 'the references to be cleared');
}

test('turned photos go upright as plain references', async () => {
  await clearReferences();
  for (const name of TURNED) await pickAndWait(name, photo(name));
  const images = imagesOf(await submit());
  assert.deepEqual(
    images.map((file) => file.filename),
    ['input-1.png', 'input-2.png', 'input-3.png'],
  );
  TURNED.forEach((name, i) => assertUpright(images[i], name));
  // The stored files stay as picked.
  const records = new Map((await run.command('get_all_images', {})).map((record) => [record.id, record]));
  for (const name of TURNED) {
    const record = records.get(sha(photo(name)));
    assert.ok(
      record && readFileSync(record.filePath).equals(photo(name)),
      `the stored file of ${name} is the picked file`,
    );
    assert.equal(record.mimeType, 'image/jpeg');
  }
});

test('pictures without a turning tag go byte for byte; a PNG named .jpg is stored and sent as PNG', async () => {
  await clearReferences();
  const pngNamedJpg = makeNoisyPng(40, 30, { seed: 31 });
  const picked = [
    ['untagged.jpg', photo('untagged.jpg'), 'image/jpeg'],
    ['orientation-1.jpg', photo('orientation-1.jpg'), 'image/jpeg'],
    ['png-named.jpg', pngNamedJpg, 'image/png'],
  ];
  for (const [name, bytes] of picked) await pickAndWait(name, bytes);

  const records = new Map((await run.command('get_all_images', {})).map((record) => [record.id, record]));
  for (const [name, bytes, type] of picked) {
    const record = records.get(sha(bytes));
    assert.ok(record, `${name} is stored under the hash of its bytes`);
    assert.ok(readFileSync(record.filePath).equals(bytes), `the stored file of ${name} is the picked file`);
    assert.equal(record.mimeType, type, `the stored type of ${name}`);
  }
  assert.match(records.get(sha(pngNamedJpg)).filePath, /\.png$/);

  const images = imagesOf(await submit());
  assert.deepEqual(
    images.map((file) => file.filename),
    ['input-1.jpeg', 'input-2.jpeg', 'input-3.png'],
  );
  picked.forEach(([name, bytes, type], i) => {
    assert.equal(images[i].type, type, `${name} is sent as ${type}`);
    assert.ok(images[i].bytes.equals(bytes), `${name} reaches the provider byte for byte`);
  });
});

test('a turned photo as a mask target goes upright, with a mask of its upright size', async () => {
  for (const name of TURNED) {
    await clearReferences();
    await pickAndWait(name, photo(name));
    await run.paintMask(0, 0.3, 0.7);
    await until(async () => (await run.findElement('[data-mask-tile]')) !== null || null, 'the mask tile');

    const request = await submit();
    const [image] = imagesOf(request);
    assert.equal(image.filename, 'input-1.png');
    assertUpright(image, `${name} as a mask target`);
    const mask = filesOf(request).find((file) => file.name === 'mask');
    assert.ok(mask, 'the mask is sent');
    const maskPng = readPng(mask.bytes);
    assert.deepEqual(
      [maskPng.width, maskPng.height],
      [UPRIGHT.width, UPRIGHT.height],
      `the mask on ${name} lines up`,
    );
  }
});

test('bytes of no supported kind are refused, whatever the file is named', async () => {
  // A 2 x 2 BMP: the web view decodes it, but it is none of PNG, JPEG, GIF and WebP.
  const bmp = Buffer.alloc(70);
  bmp.write('BM', 0, 'latin1');
  bmp.writeUInt32LE(70, 2);
  bmp.writeUInt32LE(54, 10);
  bmp.writeUInt32LE(40, 14);
  bmp.writeInt32LE(2, 18);
  bmp.writeInt32LE(2, 22);
  bmp.writeUInt16LE(1, 26);
  bmp.writeUInt16LE(24, 28);
  bmp.writeUInt32LE(16, 34);
  await clearReferences();
  const stored = (await run.command('get_all_images', {})).length;
  await pick('picture.png', bmp);
  await until(
    async () => (await pageText()).includes('图片添加失败：图片加载失败') || null,
    'the refusal toast',
  );
  assert.equal(await tileCount(), 0);
  assert.equal((await run.command('get_all_images', {})).length, stored, 'nothing is stored');
});
