// A Greek search over a long history: each task's prompt is lower-cased by itself, so a capital sigma that
// ends a prompt is a final sigma whatever the next task's prompt starts with, in the first page of tasks
// (held whole) as in the older pages (whose prompts the page keeps joined in one text).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { seedOneColourTasks } from './historySeed.mjs';
import { startApp } from './harness.mjs';
import { reloadUntilCards, until } from './testing.mjs';
import { clickElement, xdotool } from './xinput.mjs';

const COUNT = 3000;
// Task 5 lies in the first page; 1500 and 2500 in older pages, 1500 followed there by "seeded task 1501".
const GREEK = { 5: 'ΟΔΟΣ', 1500: 'ΟΔΟΣ', 2500: 'ΟΔΟΣ ΣΟΦΙΑ' };
const idOf = (n) => `task-${String(n).padStart(6, '0')}`;
const SEARCH = 'input[placeholder="搜索提示词、参数..."]';
let app;

before(async () => {
  app = await startApp();
  assert.equal((await app.invoke('get_all_tasks', {})).ok, true);
  seedOneColourTasks(app.tmpHome, COUNT, [90, 140, 200], { promptOf: (n) => GREEK[n] ?? `seeded task ${n}` });
});

after(async () => {
  await app?.close();
});

const shownCards = () =>
  app.executeScript(
    `return [...document.querySelectorAll('.task-card-wrapper[data-task-id]')].map((card) => card.dataset.taskId).sort();`,
  );

async function search(text) {
  await clickElement(app, SEARCH);
  xdotool('key', 'ctrl+a', 'BackSpace');
  await until(
    () => app.executeScript(`return document.querySelector('${SEARCH}').value === '';`),
    'the empty search',
  );
  xdotool('type', '--delay', 60, text);
  await until(
    () =>
      app.executeScript(`return document.querySelector('${SEARCH}').value;`).then((value) => value === text),
    `"${text}" in the search field`,
  );
}

test('"ΟΔΟΣ" and "οδος" find every task whose prompt holds the word, in the first page and in the older ones', async () => {
  await reloadUntilCards(app, 'the first page of cards after the reload', { timeoutMs: 60000 });
  await clickElement(app, 'button[title="显示全部日期"]');
  const expected = Object.keys(GREEK).map(Number).map(idOf).sort();
  for (const query of ['ΟΔΟΣ', 'οδος']) {
    await search(query);
    let last;
    await until(
      async () => JSON.stringify((last = await shownCards())) === JSON.stringify(expected),
      `the three Greek cards for "${query}"`,
      120000,
    ).catch((error) => {
      throw new Error(`${error.message}; shown: ${JSON.stringify(last)}`);
    });
  }
  // A capital sigma that begins a word lower-cases to σ, in an older page's prompt too.
  await search('σοφια');
  await until(
    async () => JSON.stringify(await shownCards()) === JSON.stringify([idOf(2500)]),
    'the card of "ΟΔΟΣ ΣΟΦΙΑ"',
    60000,
  );
});
