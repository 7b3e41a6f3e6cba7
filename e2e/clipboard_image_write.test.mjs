// The page's picture copy through the bridge: the pixels of an image resource
// whose buffer the page hands over (not copied) reach the X clipboard exactly,
// as a PNG other programs read (xclip), and the clipboard still offers the
// other image types beside it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { readPng } from './png.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.close();
});

// Every channel varies across the picture, alpha included, and rows differ from the row above.
const WIDTH = 700;
const HEIGHT = 500;
const PIXEL = '[(x * 7 + y) & 255, (y * 5 + (x >> 2)) & 255, (x ^ y) & 255, (x * 3 + y * 11) & 255]';
const pixelAt = new Function('x', 'y', `return ${PIXEL};`);

const xclip = (target) =>
  execFileSync('xclip', ['-selection', 'clipboard', '-t', target, '-o'], {
    timeout: 120000,
    maxBuffer: 1 << 28,
  });

test('an image resource made from a handed-over buffer reaches the clipboard as its exact PNG', async () => {
  const result = await app.executeAsync(
    `const [width, height, done] = arguments;
     const pixelAt = (x, y) => ${PIXEL};
     (async () => {
       const bytes = new Uint8Array(8 + width * height * 4);  // 1.4 MB: sent in two parts
       const view = new DataView(bytes.buffer);
       view.setUint32(0, width, true);
       view.setUint32(4, height, true);
       for (let y = 0; y < height; y++)
         for (let x = 0; x < width; x++) bytes.set(pixelAt(x, y), 8 + (y * width + x) * 4);
       const made = window.__VARDELLE__.invoke('plugin:image|new', bytes, [bytes.buffer]);
       const leftWithCaller = bytes.buffer.byteLength;
       const rid = await made;
       await window.__VARDELLE__.invoke('plugin:clipboard-manager|write_image', { image: rid });
       await window.__VARDELLE__.invoke('plugin:resources|close', { rid });
       return { leftWithCaller, rid };
     })().then(done, (e) => done({ error: String(e) }));`,
    [WIDTH, HEIGHT],
  );
  assert.equal(result.error, undefined, result.error);
  assert.equal(typeof result.rid, 'number');
  assert.equal(result.leftWithCaller, 0, "the caller's buffer is handed over, not copied");

  const targets = xclip('TARGETS').toString('utf8').split('\n');
  for (const type of ['image/png', 'image/bmp'])
    assert.ok(targets.includes(type), `${type} in ${targets.join(' ')}`);
  const png = readPng(xclip('image/png'));
  assert.deepEqual([png.width, png.height], [WIDTH, HEIGHT]);
  const wrong = [];
  for (let y = 0; y < HEIGHT; y += 7) {
    for (let x = 0; x < WIDTH; x += 3) {
      if (png.pixel(x, y).join() !== pixelAt(x, y).join()) wrong.push(`${x},${y}`);
    }
  }
  for (const [x, y] of [
    [WIDTH - 1, 0],
    [0, HEIGHT - 1],
    [WIDTH - 1, HEIGHT - 1],
  ]) {
    if (png.pixel(x, y).join() !== pixelAt(x, y).join()) wrong.push(`${x},${y}`);
  }
  assert.deepEqual(wrong.slice(0, 10), [], `${wrong.length} pixels differ`);
});
