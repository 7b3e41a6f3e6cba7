// A search typed while the older tasks of a long history are still arriving:
// the grid never says there is no match before the last page is in; it says
// the history is loading, and the old task's card appears once its page came.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { seedOneColourTasks } from './historySeed.mjs';
import { startApp } from './harness.mjs';
import { reloadUntilCards, until } from './testing.mjs';
import { clickElement, xdotool } from './xinput.mjs';

const COUNT = 60000;
const OLDEST = `seeded task ${COUNT - 10}`;
const OLDEST_ID = `task-${String(COUNT - 10).padStart(6, '0')}`;
let app;

before(async () => {
  app = await startApp();
  assert.equal((await app.invoke('get_all_tasks', {})).ok, true);
  seedOneColourTasks(app.tmpHome, COUNT, [90, 140, 200]);
});

after(async () => {
  await app?.close();
});

test('a search typed while the history loads reads "loading", never "no match", until the old task shows', async () => {
  await reloadUntilCards(app, 'the first page of cards after the reload', { timeoutMs: 60000 });
  // Every text an empty grid shows from now on.
  await app.executeScript(`
    window.__emptyGridTexts = [];
    const note = () => {
      const grid = document.querySelector('[data-task-grid]');
      if (grid && !grid.querySelector('.task-card-wrapper')) {
        const text = grid.textContent.trim();
        if (window.__emptyGridTexts.at(-1) !== text) window.__emptyGridTexts.push(text);
      }
    };
    new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });`);
  const heightAtStart = await app.executeScript('return document.documentElement.scrollHeight;');

  await clickElement(app, 'button[title="显示全部日期"]');
  await clickElement(app, 'input[placeholder="搜索提示词、参数..."]');
  xdotool('type', '--delay', 20, OLDEST);

  await until(
    () =>
      app.executeScript(
        `return !!document.querySelector('.task-card-wrapper[data-task-id="${OLDEST_ID}"]');`,
      ),
    `the card of "${OLDEST}"`,
    180000,
  );
  const texts = await app.executeScript('return window.__emptyGridTexts;');
  assert.equal(
    await app.executeScript(
      'return document.querySelector(\'input[placeholder="搜索提示词、参数..."]\').value;',
    ),
    OLDEST,
  );
  assert.ok(
    !texts.some((text) => text.includes('没有找到匹配的记录')),
    `the empty grid read ${JSON.stringify(texts)}`,
  );
  assert.ok(
    texts.includes('正在加载历史记录…'),
    `the empty grid read ${JSON.stringify(texts)}; page ${heightAtStart} px high at the start`,
  );

  // Once the last page is in, a search that matches nothing says so.
  xdotool('type', '--delay', 20, 'x');
  await until(
    () =>
      app.executeScript(
        `return document.querySelector('[data-task-grid]').textContent.includes('没有找到匹配的记录');`,
      ),
    'the grid to say there is no match',
    30000,
  );
});
