// Large pictures in the real window, with the heavy work kept off the page
// thread: a 4096 x 4096 output copied from its card's context menu reaches the X clipboard as a PNG of its full size (read back with xclip),
// and the mask editor opens a 4000 x 3000 photo as its 1920 x 1440 working
// image, whose saved mask reaches the provider at that size. Both times the
// page thread itself decodes, draws, reads back and encodes none of the large
// pictures: a watch on its 2D canvases says so.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

import { filesOf, PNG_BASE64 } from './fakeProvider.mjs';
import { generationAppForFile } from './generationApp.mjs';
import { makeNoisyJpeg } from './jpegFixture.mjs';
import { makeNoisyPng, readPng } from './png.mjs';
import { pictureShown, until } from './testing.mjs';

let run;
generationAppForFile((started) => (run = started));

const pageText = () => run.app.executeScript('return document.body.innerText;');
const tileShown = (index) =>
  run.app.executeScript(
    `const img = document.querySelector('[data-input-image-index="${index}"] img');
     return !!img && img.complete && img.naturalWidth > 0;`,
  );

// Notes the page thread's 2D canvas work on pictures of at least the given
// number of pixels: an <img> of that size drawn (decoded here), and pixels
// read back or a PNG encoded from a canvas of that size. `window.__canvasWork`
// holds the notes.
const WATCH_CANVAS = `
  window.__canvasWork = [];
  window.__canvasWorkMin = arguments[0];
  if (window.__canvasWatched) return;
  window.__canvasWatched = true;
  const note = (what, width, height) => {
    if (width * height >= window.__canvasWorkMin) window.__canvasWork.push(what + ' ' + width + 'x' + height);
  };
  const context = CanvasRenderingContext2D.prototype;
  const drawImage = context.drawImage;
  context.drawImage = function (source, ...rest) {
    if (source instanceof HTMLImageElement) note('drawImage', source.naturalWidth, source.naturalHeight);
    return drawImage.call(this, source, ...rest);
  };
  const getImageData = context.getImageData;
  context.getImageData = function (x, y, width, height, ...rest) {
    // The mask editor's undo history reads its own mask; that is no picture's work.
    if (!this.canvas.hasAttribute('data-mask-canvas')) note('getImageData', width, height);
    return getImageData.call(this, x, y, width, height, ...rest);
  };
  const toBlob = HTMLCanvasElement.prototype.toBlob;
  HTMLCanvasElement.prototype.toBlob = function (...args) {
    note('toBlob', this.width, this.height);
    return toBlob.apply(this, args);
  };
  const toDataURL = HTMLCanvasElement.prototype.toDataURL;
  HTMLCanvasElement.prototype.toDataURL = function (...args) {
    note('toDataURL', this.width, this.height);
    return toDataURL.apply(this, args);
  };`;
const canvasWork = () => run.app.executeScript('return window.__canvasWork;');

/** Waits for the toast, failing at once with the page's text when the failure toast shows instead. */
async function toast(text, failure) {
  await until(
    async () => {
      const shown = await pageText();
      if (failure && shown.includes(failure)) throw new Error(`the page shows "${failure}": ${shown}`);
      return shown.includes(text);
    },
    `the toast "${text}"`,
    180000,
  );
}

/** Types the prompt and submits; answers the request the provider received. */
async function submit(prompt) {
  const sent = run.provider.requests.length;
  const editor = await run.findElement('[data-prompt-editor]');
  await run.app.request('POST', `/element/${editor}/click`, {});
  await run.app.request('POST', `/element/${editor}/value`, { text: prompt });
  await run.click('button[data-submit]:not([disabled])');
  await until(() => run.provider.requests.length > sent, 'the request at the provider', 180000);
  return run.provider.requests[sent];
}

test("a 4096 x 4096 output copied from its card's context menu reaches the X clipboard as its PNG", async () => {
  const png = makeNoisyPng(4096, 4096, { seed: 41, noise: 0 });
  const source = readPng(png);
  run.provider.setImage(png.toString('base64'));
  await submit('a wide gradient');
  const picture = '[data-task-card] img[data-image-id]';
  await pictureShown(run.app, picture, 'the output on its card', 180000);

  await run.app.executeScript(WATCH_CANVAS, [4096 * 4096]);
  const box = await run.rect(picture);
  run.mouse.rightClick(box.x + box.width / 2, box.y + box.height / 2);
  await until(
    () => run.findElement('//div[@role="menu"]//button[normalize-space()="复制"]'),
    'the context menu',
  );
  const entry = await run.app.executeScript(
    `const button = [...document.querySelectorAll('[role="menu"] button')].find((b) => b.textContent.trim() === '复制');
     const r = button.getBoundingClientRect();
     return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
  );
  run.mouse.click(entry.x, entry.y);
  await toast('图片已复制', '复制失败');
  assert.deepEqual(await canvasWork(), [], "the page thread did none of the copy's canvas work");

  const copied = readPng(
    execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], {
      timeout: 180000,
      maxBuffer: 1 << 28,
    }),
  );
  assert.deepEqual([copied.width, copied.height], [4096, 4096]);
  for (const [x, y] of [
    [0, 0],
    [4095, 0],
    [0, 4095],
    [4095, 4095],
    [1234, 2345],
    [2048, 2048],
    [3001, 17],
  ]) {
    assert.deepEqual(copied.pixel(x, y), source.pixel(x, y), `the pixel at ${x}, ${y}`);
  }
  run.provider.setImage(PNG_BASE64);
});

test('the mask editor opens a 4000 x 3000 photo, and its saved mask reaches the provider at the working size', async () => {
  const jpeg = await makeNoisyJpeg(run.app, 4000, 3000, { seed: 5 });
  await run.addImageFile(jpeg);
  await until(() => tileShown(0), 'the tile', 120000);

  await run.app.executeScript(WATCH_CANVAS, [1920 * 1440]);
  const button = await run.rect('[data-input-image-index="0"] button[title="添加遮罩"]');
  run.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
  await until(
    () => run.findElement('//button[normalize-space()="保存" and not(@disabled)]'),
    'the mask editor',
    120000,
  );
  assert.deepEqual(await canvasWork(), [], "the page thread did none of the opening's canvas work");
  assert.ok((await pageText()).includes('4000×3000 → 1920×1440'), 'the resize toast names both sizes');
  const size = await run.app.executeScript(
    `const c = document.querySelector('canvas[data-mask-canvas]'); return [c.width, c.height];`,
  );
  assert.deepEqual(size, [1920, 1440]);

  // One brush stroke across the middle of the picture, then save.
  const canvas = await run.rect('canvas[data-mask-canvas]');
  const y = canvas.y + canvas.height / 2;
  run.mouse.move(canvas.x + canvas.width * 0.3, y);
  run.mouse.down();
  for (let k = 1; k <= 8; k++) run.mouse.move(canvas.x + canvas.width * (0.3 + 0.05 * k), y);
  run.mouse.up();
  await run.click('//button[normalize-space()="保存" and not(@disabled)]');
  await toast('遮罩已保存');
  await until(() => run.findElement('[data-mask-tile]'), 'the mask tile');

  const files = filesOf(await submit(' and the sky over the middle'));
  const image = readPng(files.find((file) => file.name.startsWith('image')).bytes);
  const mask = readPng(files.find((file) => file.name === 'mask').bytes);
  assert.deepEqual([image.width, image.height], [1920, 1440], 'the working image is sent');
  assert.deepEqual([mask.width, mask.height], [1920, 1440], "the mask has the working image's size");
  assert.equal(mask.pixel(960, 720)[3], 0, 'the stroke is the area to edit');
  assert.equal(mask.pixel(960, 100)[3], 255, 'above it the picture is kept');
  assert.equal(mask.pixel(100, 720)[3], 255, 'left of it the picture is kept');
  // The photo's gradient, scaled: red grows to the right, green downwards (its grain smoothed away).
  const at = (x, y) => image.pixel(x, y);
  for (const y of [100, 720, 1300]) {
    assert.ok(
      at(1800, y)[0] - at(100, y)[0] > 150,
      `red grows to the right along row ${y}: ${at(100, y)} to ${at(1800, y)}`,
    );
  }
  for (const x of [100, 960, 1800]) {
    assert.ok(
      at(x, 1300)[1] - at(x, 100)[1] > 120,
      `green grows downwards along column ${x}: ${at(x, 100)} to ${at(x, 1300)}`,
    );
  }
});
