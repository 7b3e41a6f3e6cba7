// The history grid with hundreds of tasks in the real window: only the cards
// near the screen are in the document, each shows its own picture (the host's
// preview), the wheel brings the right cards and pictures (outlines while it
// flings the page), and the rubber band selects with real mouse input, also
// cards that have left the document.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { seedColour, seedTasks, writePictures } from './historySeed.mjs';
import { startApp } from './harness.mjs';
import { encodePng } from './png.mjs';
import { reloadUntilCards, until } from './testing.mjs';
import { clickElement, mainWindowId, xdotool } from './xinput.mjs';

const COUNT = 400;
let app;
let ids;

// The cards on screen: their task, page box and the centre colour of the
// picture they show (null while the picture is not shown).
const screenCards = () =>
  app.executeScript(`
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    return Array.from(document.querySelectorAll('.task-card-wrapper')).flatMap((wrapper) => {
      const rect = wrapper.getBoundingClientRect();
      if (rect.bottom <= 0 || rect.top >= innerHeight) return [];
      const image = wrapper.querySelector('img[data-image-id]');
      let colour = null;
      if (image && image.complete && image.naturalWidth > 0) {
        context.drawImage(image, image.naturalWidth / 2, image.naturalHeight / 2, 1, 1, 0, 0, 1, 1);
        colour = Array.from(context.getImageData(0, 0, 1, 1).data.slice(0, 3));
      }
      return [{ id: wrapper.dataset.taskId, left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom, colour }];
    });`);

const inDocument = () =>
  app.executeScript(
    `return Array.from(document.querySelectorAll('.task-card-wrapper')).map((w) => w.dataset.taskId);`,
  );

// Waits until the page's scroll position holds still for `quietMs`; answers
// the position it rests at.
function scrollRests(what, quietMs) {
  return until(async () => {
    const before = await app.executeScript('return scrollY;');
    await new Promise((resolve) => setTimeout(resolve, quietMs));
    return before === (await app.executeScript('return scrollY;')) && String(before);
  }, what).then(Number);
}

// Turns the wheel down over the grid, `clicks` notches `delayMs` apart at a
// time, until the page has scrolled past `y`.
async function wheelDownPast(y, clicks, delayMs, what) {
  xdotool('mousemove', '--window', mainWindowId(app), 640, 500);
  await until(
    async () => {
      xdotool('click', '--repeat', clicks, '--delay', delayMs, 5);
      return (await app.executeScript('return scrollY;')) > y;
    },
    what,
    60000,
  );
}

// Every card on screen shows the picture of its own task.
async function screenShowsOwnPictures() {
  const cards = await until(
    async () => {
      const shown = await screenCards();
      return shown.length > 0 && shown.every((card) => card.colour) && shown;
    },
    'the pictures of the cards on screen',
    30000,
  );
  for (const card of cards) {
    const expected = seedColour(ids.indexOf(card.id));
    const off = Math.max(...card.colour.map((value, i) => Math.abs(value - expected[i])));
    assert.ok(off <= 12, `${card.id} shows ${card.colour}, its picture is ${expected}`);
  }
  return cards;
}

before(async () => {
  app = await startApp();
  // A command that opens data.sqlite, so its tables exist before rows are written.
  assert.equal((await app.invoke('get_all_tasks', {})).ok, true);
  const pictures = Array.from({ length: COUNT }, (_, n) => {
    const [r, g, b] = seedColour(n);
    return encodePng(96, 64, { pixel: () => [r, g, b] });
  });
  ids = seedTasks(app.tmpHome, writePictures(join(app.tmpHome, 'seeded'), pictures));
  await reloadUntilCards(app, 'the grid after the reload');
});

after(async () => {
  await app?.close();
});

test('only the cards near the screen are in the document, newest first, each with its own picture', async () => {
  const cards = await screenShowsOwnPictures();
  assert.deepEqual(cards.map((card) => card.id).slice(0, 3), ids.slice(0, 3));
  const held = await inDocument();
  assert.ok(held.length < 60, `${held.length} of ${COUNT} cards are in the document`);
  // The older tasks come in pages after the first screen; once all are in, the page is as high as every
  // row, though their cards are not in the document.
  let seen;
  await until(
    async () => {
      seen = await app.executeScript(
        'return { height: document.documentElement.scrollHeight, toast: document.querySelector("[data-toast-type]")?.textContent ?? null };',
      );
      return seen.height > (COUNT / 3) * 176;
    },
    'the page to be as high as every row',
    30000,
  ).catch((failure) => {
    throw new Error(`${failure.message}: the page is ${seen.height} px high, the toast says ${seen.toast}`);
  });
  assert.ok((await inDocument()).length < 60, 'the cards of the older pages are not in the document');
});

test('the wheel scrolls far down, and the cards there show their own pictures', async () => {
  await wheelDownPast(12000, 20, 5, 'the page scrolled down by the wheel');
  await scrollRests('the scrolling to settle', 200);
  const cards = await screenShowsOwnPictures();
  assert.ok(ids.indexOf(cards[0].id) > 150, `the screen starts at ${cards[0].id}`);
  assert.equal((await inDocument()).includes(ids[0]), false, 'the first card has left the document');
});

test('a card far down, whose record the page read from the store, stores a favourite whole with a real click', async () => {
  // The screen the wheel scrolled to shows older tasks, whose records the page read as the cards came.
  const [card] = await screenShowsOwnPictures();
  assert.ok(ids.indexOf(card.id) > 150, `the screen starts at ${card.id}`);
  const stored = async () => (await app.invoke('get_tasks', { ids: [card.id] })).value.tasks[0];
  const before = await stored();
  assert.notEqual(before.isFavorite, true);
  await clickElement(app, `.task-card-wrapper[data-task-id="${card.id}"] button[title="收藏记录"]`);
  const after = await until(
    async () => {
      const row = await stored();
      return row.isFavorite === true && row;
    },
    'the favourite in data.sqlite',
    10000,
  );
  assert.deepEqual(after, { ...before, isFavorite: true });
  await until(
    () =>
      app.executeScript(
        `return document.querySelector('.task-card-wrapper[data-task-id="${card.id}"] button[title="取消收藏"]') !== null;`,
      ),
    'the card showing the favourite',
  );
});

test('a fling of the wheel brings outlines while it runs and whole cards with their pictures once it rests', async () => {
  await app.executeScript('scrollTo(0, 0);');
  await screenShowsOwnPictures();
  // Counts the outlines that come into the document while the wheel turns.
  await app.executeScript(`
    window.__outlines = 0;
    window.__outlineWatch = new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) {
        if (node.nodeType === 1 && (node.matches('[data-task-card-outline]') || node.querySelector('[data-task-card-outline]'))) window.__outlines++;
      }
    });
    window.__outlineWatch.observe(document.querySelector('[data-task-grid]'), { childList: true, subtree: true });`);
  await wheelDownPast(8000, 40, 2, 'the page flung down by the wheel');
  await scrollRests('the fling to rest', 300);
  const outlines = await app.executeScript('window.__outlineWatch.disconnect(); return window.__outlines;');
  assert.ok(outlines > 0, 'cards came in as outlines during the fling');
  const cards = await screenShowsOwnPictures();
  assert.ok(ids.indexOf(cards[0].id) > 100, `the screen starts at ${cards[0].id}`);
  const left = await app.executeScript(`return {
    outlines: document.querySelectorAll('[data-task-card-outline]').length,
    whole: document.querySelectorAll('.task-card-wrapper [data-task-card]').length,
    wrappers: document.querySelectorAll('.task-card-wrapper').length };`);
  assert.equal(left.outlines, 0, 'no outline is left once the page rests');
  assert.equal(left.whole, left.wrappers, 'every card in the document is whole');
});

test('without a GPU the page is told it paints in software, and the composer casts a shadow without blur', async () => {
  const seen = await app.executeScript(`return {
    painting: document.documentElement.dataset.painting ?? null,
    shadow: getComputedStyle(document.querySelector('.composer-shadow')).boxShadow };`);
  assert.equal(seen.painting, 'software');
  const layers = seen.shadow.split(/,(?![^(]*\))/);
  assert.ok(layers.length >= 2, seen.shadow);
  // Each layer reads "<colour> <x> <y> <blur> <spread>".
  for (const layer of layers)
    assert.equal(
      layer
        .trim()
        .replace(/^rgba?\([^)]*\)\s*/, '')
        .split(/\s+/)[2],
      '0px',
      layer,
    );
});

test('the rubber band selects the cards it covers, also those that have left the document', async () => {
  await app.executeScript('scrollTo(0, 0);');
  const cards = await screenShowsOwnPictures();
  const [first, second] = cards;
  const window = mainWindowId(app);
  // From the gap between the first two cards down to the second column near the window's bottom edge, where
  // the page scrolls by itself until the pointer leaves the margin.
  xdotool('mousemove', '--window', window, Math.round(first.right + 8), Math.round(first.top + 20));
  xdotool('mousedown', 1);
  xdotool('mousemove', '--window', window, Math.round(second.left + 40), 700);
  xdotool('mousemove', '--window', window, Math.round(second.left + 40), 805);
  await until(async () => (await app.executeScript('return scrollY;')) > 2500, 'the edge scrolling', 30000);
  xdotool('mousemove', '--window', window, Math.round(second.left + 40), 400);
  const scrolled = await scrollRests('the edge scrolling to stop', 150);
  xdotool('mouseup', 1);

  const onScreen = await until(async () => {
    const probe = await app.executeScript(`
      return Array.from(document.querySelectorAll('.task-card-wrapper'))
        .filter((wrapper) => wrapper.querySelector('[data-selected-badge]')).map((wrapper) => wrapper.dataset.taskId);`);
    return probe.length > 0 && probe;
  }, 'selected cards on screen');
  for (const id of onScreen) assert.equal(ids.indexOf(id) % 3, 1, `${id} lies in the second column`);
  assert.equal((await inDocument()).includes(ids[1]), false, 'the first selected card has left the document');

  // The whole selection, as the batch delete counts it: every second-column card from the first row to the
  // pointer's row, most of them no longer in the document.
  const pointerPageY = scrolled + 400;
  const expected = Math.floor((pointerPageY - first.top) / 176) + 1;
  assert.ok(expected > 15);
  await app.executeScript(`document.querySelector('[data-batch-action-bar] [title="删除选中"]').click();`);
  const message = await until(
    () =>
      app.executeScript(
        `return document.body.innerText.match(/确定要删除选中的 (\\d+) 条记录吗？/)?.[1] ?? null;`,
      ),
    'the batch delete question',
  );
  assert.equal(Number(message), expected);
  xdotool('key', 'Escape');
});
