// The start-up sweep of images no task uses, in a long history, while the user turns the mouse wheel
// over the grid with real X input: nothing is swept while the page is in use, the unused image goes once
// the page has been left alone, and every image a task shows stays.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { sleep, startApp } from './harness.mjs';
import { seedOneColourTasks } from './historySeed.mjs';
import { encodePng } from './png.mjs';
import { reloadUntilCards, until } from './testing.mjs';
import { clickElement, mainWindowId, xdotool } from './xinput.mjs';

// Long enough that the list is still arriving when the wheel starts turning.
const COUNT = 30000;
let app;

before(async () => {
  app = await startApp();
  assert.equal((await app.invoke('get_all_tasks', {})).ok, true);
  seedOneColourTasks(app.tmpHome, COUNT, [200, 120, 40]);
});

after(async () => {
  await app?.close();
});

const imageRow = (id) => app.command('get_image', { id });

test('the sweep waits while the wheel turns, then takes the unused image and leaves the used ones', async () => {
  await reloadUntilCards(app, 'the first cards of the long history');
  // The seeded tasks go back eight hours from now, so at an early hour most of them lie before today, the
  // date range the grid starts with: every date is shown, as the whole list is waited for below.
  await clickElement(app, 'button[title="显示全部日期"]');
  // Turned every 150 ms over the grid, from now until told to stop.
  xdotool('mousemove', '--window', mainWindowId(app), 640, 500);
  let turning = true;
  const wheel = (async () => {
    for (let turn = 0; turning; turn++) {
      xdotool('click', turn % 40 < 20 ? 5 : 4);
      await sleep(150);
    }
  })();
  try {
    // An image no task uses, stored well before the sweep's cut-off.
    const stored = await app.invoke('store_image_from_data_url', {
      request: {
        dataUrl: `data:image/png;base64,${encodePng(4, 4, { pixel: () => [1, 2, 3] }).toString('base64')}`,
        source: 'upload',
        createdAt: Date.now() - 60000,
      },
    });
    assert.equal(stored.ok, true, `store_image_from_data_url failed: ${stored.err}`);
    const orphan = stored.value.id;
    // The whole list is in (three cards a row, 176 px apart), so the sweep is due.
    await until(
      () =>
        app.executeScript(`return document.documentElement.scrollHeight >= arguments[0];`, [
          (COUNT / 3 - 1) * 176,
        ]),
      'the whole list in the grid',
      30000,
    );
    await sleep(6000);
    assert.notEqual(await imageRow(orphan), null, 'nothing is swept while the wheel turns');
    turning = false;
    await wheel;
    await until(
      async () => (await imageRow(orphan)) === null,
      'the unused image swept once the page rests',
      30000,
    );
    assert.notEqual(await imageRow('seeded-image-000000'), null, 'the newest task keeps its picture');
    assert.notEqual(
      await imageRow(`seeded-image-${String(COUNT - 1).padStart(6, '0')}`),
      null,
      'the oldest task keeps its picture',
    );
  } finally {
    turning = false;
    await wheel;
  }
});
