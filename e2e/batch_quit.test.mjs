// A batch deletion of a long history with the app quit in the middle: the page shows its progress, the
// window's close waits for the chunk in flight, and after a restart the store (read with sqlite3) and the
// grid agree: every task the page had shown as deleted is gone, the rest are all there, and chunks went
// whole (a chunk of tasks is one transaction).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { startApp } from './harness.mjs';
import { seedOneColourTasks, showWholeHistory } from './historySeed.mjs';
import { processAlive, until } from './testing.mjs';
import { clickElement } from './xinput.mjs';

const COUNT = 20000;
const CHUNK = 500;

const database = (home) => join(home, 'data', 'com.quillory.vardelle', 'data.sqlite');
const sql = (home, query) =>
  execFileSync('sqlite3', ['-cmd', '.timeout 20000', database(home), query], { encoding: 'utf8' }).trim();
const taskRows = (home) => Number(sql(home, 'SELECT count(*) FROM tasks;'));

// Every date shown and the whole history listed: a search that matches nothing says so once the last page
// of tasks is in.
async function wholeHistory(app) {
  await until(
    () =>
      app
        .executeScript('return document.querySelectorAll(".task-card-wrapper").length > 0;')
        .catch(() => false),
    'the cards',
    120000,
  );
  await showWholeHistory(app);
}

// Selects every listed task with the batch bar and asks for their deletion; answers the confirmation's text.
async function askToDeleteAll(app) {
  await app.executeScript(
    `document.querySelector('.task-card-wrapper [data-task-card-body]').dispatchEvent(
       new MouseEvent('click', { bubbles: true, ctrlKey: true }));`,
  );
  await clickElement(app, '[data-batch-action-bar] [title="全选当前可见"]');
  await until(
    () =>
      app.executeScript('return !!document.querySelector(\'[data-batch-action-bar] [title="取消全选"]\');'),
    'every task selected',
  );
  await clickElement(app, '[data-batch-action-bar] [title="删除选中"]');
  return until(
    () => app.executeScript(`return document.querySelector('[role="alertdialog"]')?.textContent ?? null;`),
    'the confirmation',
  );
}

test('a batch deletion of 20,000 tasks quit in the middle leaves the store as the page showed it, after a restart too', async () => {
  const home = mkdtempSync(join(tmpdir(), 'vardelle-batch-quit-'));
  let app;
  try {
    app = await startApp({ home });
    assert.equal((await app.invoke('get_all_tasks', {})).ok, true);
    seedOneColourTasks(home, COUNT, [200, 120, 40]);
    await app.executeScript('location.reload();');
    await wholeHistory(app);
    assert.match(await askToDeleteAll(app), new RegExp(`删除选中的 ${COUNT} 条记录`));

    // Each progress line the page shows, as it shows it.
    await app.executeScript(`
      window.__progress = [];
      new MutationObserver(() => {
        const text = document.querySelector('[data-batch-progress]')?.textContent;
        if (text && window.__progress.at(-1) !== text) window.__progress.push(text);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
    await app.executeScript(
      `[...document.querySelectorAll('[role="alertdialog"] button')].find((b) => b.textContent === '确认删除').click();`,
    );
    // Quit once a few chunks are stored, far from the end.
    const done = (text) => Number(/正在删除 (\d+) \/ (\d+)…/.exec(text)?.[1] ?? -1);
    const shown = await until(
      async () => {
        const texts = await app.executeScript('return window.__progress;');
        return texts.length > 0 && done(texts.at(-1)) >= 4 * CHUNK ? texts : null;
      },
      'the progress past four chunks',
      60000,
    );
    const host = app.appPid();
    await app.request('DELETE', '/window').catch(() => {});
    await until(() => !processAlive(host), 'the app to quit', 60000);
    await app.close();
    app = null;

    for (const text of shown)
      assert.match(text, new RegExp(`^正在删除 \\d+ / ${COUNT}…$`), 'the progress line');
    const deletedShown = done(shown.at(-1));
    const left = taskRows(home);
    assert.ok(left > 0, `the quit came before the end (${left} tasks left)`);
    assert.ok(
      COUNT - left >= deletedShown,
      `every task the page showed as deleted is gone: ${deletedShown} shown, ${COUNT - left} gone`,
    );
    assert.equal((COUNT - left) % CHUNK, 0, 'whole chunks were deleted');
    assert.equal(
      Number(
        sql(
          home,
          "SELECT count(*) FROM tasks t WHERE NOT EXISTS (SELECT 1 FROM images i WHERE i.id = json_extract(t.task_json, '$.outputImages[0]'));",
        ),
      ),
      0,
      "every task left keeps its picture's image row",
    );

    // After a restart the grid lists exactly the tasks the store holds.
    app = await startApp({ home });
    await wholeHistory(app);
    assert.equal(taskRows(home), left, 'the restart deleted nothing more');
    assert.match(
      await askToDeleteAll(app),
      new RegExp(`删除选中的 ${left} 条记录`),
      'the grid lists what the store holds',
    );
  } finally {
    await app?.close();
    rmSync(home, { recursive: true, force: true });
  }
});
