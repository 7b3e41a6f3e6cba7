// A panorama's card in the real window: the card crops its picture to fill a square, so the host's preview
// must keep enough of the short side for that square. A 20000 x 100 output of black and white stripes
// shows crisp stripes on its card, not a flat grey.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { seedTasks, writePictures } from './historySeed.mjs';
import { encodePng, readPng } from './png.mjs';
import { pictureShown, reloadUntilCards } from './testing.mjs';

const WIDTH = 20000;
const HEIGHT = 100;
const STRIPE = 10; // px of the picture: black, white, black, ...

let app;

before(async () => {
  app = await startApp();
  // A command that opens data.sqlite, so its tables exist before rows are written.
  assert.equal((await app.invoke('get_all_tasks', {})).ok, true);
  const black = Buffer.alloc(3, 0);
  const white = Buffer.alloc(3, 255);
  const row = Buffer.concat([
    Buffer.alloc(1),
    ...Array.from({ length: WIDTH }, (_, x) => (Math.floor(x / STRIPE) % 2 ? white : black)),
  ]);
  const panorama = encodePng(WIDTH, HEIGHT, { rows: () => row });
  seedTasks(app.tmpHome, writePictures(join(app.tmpHome, 'seeded'), [panorama]));
  await reloadUntilCards(app, 'the card after the reload');
});

after(async () => {
  await app?.close();
});

test("a panorama's card shows its stripes, cropped to the square, not a grey smear", async () => {
  const selector = '.task-card-wrapper img[data-image-id]';
  await pictureShown(app, selector, 'the card picture', 30000);
  const box = await app.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { left: r.left, top: r.top, width: r.width, height: r.height };`,
    [selector],
  );
  assert.ok(
    box.width >= 150 && Math.abs(box.width - box.height) <= 4,
    `the card's picture pane is square: ${JSON.stringify(box)}`,
  );

  // The brightness of each column across the middle of the pane, as the window shows it.
  const shot = readPng(await app.screenshot());
  const y = Math.round(box.top + box.height / 2);
  const columns = [];
  for (let x = Math.ceil(box.left) + 2; x < box.left + box.width - 2; x++) {
    const [r, g, b] = shot.pixel(x, y);
    columns.push((r + g + b) / 3);
  }
  const dark = columns.filter((v) => v < 64).length;
  const light = columns.filter((v) => v > 192).length;
  let edges = 0;
  for (let i = 1; i < columns.length; i++) if (columns[i - 1] < 128 !== columns[i] < 128) edges++;
  // The middle 100 x 100 of the picture holds ten stripes; shown 1.6 times larger, each is about 16 px wide.
  assert.ok(
    dark > columns.length / 4 && light > columns.length / 4 && edges >= 6,
    `columns show ${dark} dark, ${light} light, ${edges} edges of ${columns.length}: ${columns.map((v) => Math.round(v)).join(' ')}`,
  );
});
