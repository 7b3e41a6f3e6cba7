// The task detail view in the real window under real X input: a text selection dragged from the prompt
// out onto the backdrop keeps the view open (a press and release both on the backdrop still close it),
// and an output whose file is damaged leaves the picture pane empty with the clock badge in its corner.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';
import { seedTasks, taskRecord, writePictures } from './historySeed.mjs';
import { encodePng, readPng } from './png.mjs';
import { reloadUntilCards, until } from './testing.mjs';
import { realInput, rectOf } from './xinput.mjs';

const LONG_PROMPT = 'a lighthouse on a cliff at dusk, waves breaking below, gulls over the water, warm light';

let app;
let input;
let tasks;

const command = (cmd, args) => app.command(cmd, args);

const detailOpen = () =>
  app.executeScript(`return document.querySelector('[data-testid="task-detail"]') !== null;`);

async function openDetailOf(taskId) {
  const card = await until(
    () => rectOf(app, `.task-card-wrapper[data-task-id="${taskId}"] [data-task-prompt]`),
    `the card of ${taskId}`,
  );
  await input.clickAt(card.left + 20, card.top + 8);
  await until(
    () =>
      app.executeScript(
        `return document.querySelector('[data-testid="task-detail"] [role="dialog"]') !== null;`,
      ),
    `the detail view of ${taskId}`,
  );
  // The panel's entry animation scales it: boxes are read once it has ended.
  await until(
    () =>
      app.executeScript(
        `return document.querySelector('[data-testid="task-detail"] [role="dialog"]').getAnimations().length === 0;`,
      ),
    'the end of the entry animation',
  );
}

before(async () => {
  app = await startApp();
  // A command that opens data.sqlite, so its tables exist before rows are written.
  await command('get_all_tasks', {});
  const good = encodePng(400, 300, { pixel: (x, y) => [(x * 5) & 255, (y * 3) & 255, 120] });
  // Cut off after its header, before any image data: the web view cannot show it at all (a file cut
  // later shows the rows it holds).
  const damaged = good.subarray(0, 40);
  const files = writePictures(join(app.tmpHome, 'seeded'), [good, damaged]);
  const ids = seedTasks(app.tmpHome, files);
  tasks = { good: ids[0], damaged: ids[1] };
  // The first task gets a prompt long enough to drag a selection across.
  const first = taskRecord(0, 'seeded-image-000000', Date.now());
  await command('put_task', { task: { ...first, id: tasks.good, prompt: LONG_PROMPT } });
  await reloadUntilCards(app, 'the two cards after the reload', { count: 2 });
  input = await realInput(app);
});

after(async () => {
  await app?.close();
});

test('a selection dragged from the prompt onto the backdrop keeps the view open; a click on the backdrop closes it', async () => {
  await openDetailOf(tasks.good);
  const prompt = await rectOf(app, '[data-detail-prompt]');
  const panel = await rectOf(app, '[data-testid="task-detail"] [role="dialog"]');
  const windowWidth = await app.executeScript('return innerWidth;');
  assert.ok(
    windowWidth - panel.right >= 20,
    `the backdrop shows right of the panel (${panel.right} of ${windowWidth})`,
  );

  await input.moveTo(prompt.left + 2, prompt.top + 8);
  input.press();
  await input.moveTo(prompt.left + 120, prompt.top + 10);
  await input.moveTo(panel.right + 10, prompt.top + 12);
  await input.moveTo((panel.right + windowWidth) / 2, prompt.top + 12);
  input.release();
  // The click that follows the release has had time to arrive once the page has seen another move.
  await input.moveTo((panel.right + windowWidth) / 2, prompt.top + 20);
  assert.equal(await detailOpen(), true, 'the view stays open');
  const selected = await app.executeScript('return String(window.getSelection());');
  assert.ok(
    selected.length > 10 && LONG_PROMPT.startsWith(selected.trim().slice(0, 10)),
    `the selection "${selected}"`,
  );

  // Pressed on the backdrop and released there: that click closes the view.
  const backdrop = { x: (panel.right + windowWidth) / 2, y: panel.top + 200 };
  await input.clickAt(backdrop.x, backdrop.y);
  await until(async () => !(await detailOpen()), 'the view to close on a click on the backdrop');
});

test('a damaged output file leaves the picture pane empty, the clock badge in its top left corner', async () => {
  await openDetailOf(tasks.damaged);
  // The picture's data has arrived when the badges show; then it fails to decode.
  await until(() => rectOf(app, '[data-image-pane] [data-image-badges]'), 'the badges of the loaded output');
  let pane;
  await until(
    async () => {
      pane = await app.executeScript(`
      const pane = document.querySelector('[data-image-pane]');
      const image = pane.querySelector('img');
      const box = pane.getBoundingClientRect();
      const badge = pane.querySelector('[data-clock-badge]')?.getBoundingClientRect();
      return {
        image: image ? { complete: image.complete, width: image.naturalWidth } : null,
        box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
        badge: badge ? { left: badge.left - box.left, top: badge.top - box.top, right: badge.right - box.left, bottom: badge.bottom - box.top } : null,
      };`);
      return pane.image === null;
    },
    'the pane without a picture',
    10000,
  ).catch((failure) => {
    throw new Error(`${failure.message}: the pane shows ${JSON.stringify(pane)}`);
  });
  assert.ok(pane.badge, 'the clock badge shows');
  assert.deepEqual([pane.badge.left, pane.badge.top], [8, 15]);

  // In the window, the pane is its plain background but for the badge: no broken-image mark
  const shot = readPng(await app.screenshot());
  const [r0, g0, b0] = shot.pixel(Math.round(pane.box.right - 10), Math.round(pane.box.bottom - 10));
  const marks = [];
  // (16 px in from the edges, clear of the panel's rounded corners)
  for (let y = Math.ceil(pane.box.top) + 16; y < pane.box.bottom - 16; y += 2) {
    for (let x = Math.ceil(pane.box.left) + 16; x < pane.box.right - 16; x += 2) {
      if (x < pane.box.left + pane.badge.right + 4 && y < pane.box.top + pane.badge.bottom + 4) continue;
      const [r, g, b] = shot.pixel(x, y);
      if (Math.max(Math.abs(r - r0), Math.abs(g - g0), Math.abs(b - b0)) > 12) marks.push([x, y]);
    }
  }
  assert.equal(marks.length, 0, `the pane shows something at ${JSON.stringify(marks.slice(0, 5))}`);
});
