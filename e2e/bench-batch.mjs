// Benchmark (not part of the test suite): the batch actions over a whole long
// history in the real window. Seeds 20,000 finished tasks (each with its own
// small picture, so that each deletion leaves one image unused) into a
// temporary home, selects them all with the batch bar's "全选当前可见" and
// then favourites them, or deletes them, with the real mouse. Prints, with the
// machine's load (/proc/loadavg) before and after each run:
//   - the time from the confirmation's click until data.sqlite holds the
//     result (every row favourite; no row left, and no image row left);
//   - the longest gap between two animation frames of the page meanwhile, and
//     the number of gaps over 100 ms.
//
//   scripts/with-display.sh node e2e/bench-batch.mjs   (needs build/vardelle)
//
// COUNT sets the number of tasks (default 20,000); ONLY=favourite or
// ONLY=delete runs one of the two. Targets: 20,000 tasks within 5 s, no frame
// over 100 ms.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { sleep, startApp } from './harness.mjs';
import { seedTasks, showWholeHistory, writePictures } from './historySeed.mjs';
import { encodePng } from './png.mjs';
import { until } from './testing.mjs';
import { clickElement } from './xinput.mjs';

const COUNT = Number(process.env.COUNT ?? 20000);
const ONLY = process.env.ONLY ?? '';
const LIMIT_MS = Number(process.env.LIMIT_MS ?? 600000);

const load = () => readFileSync('/proc/loadavg', 'utf8').trim().split(' ').slice(0, 3).join(' ');
const log = (...parts) => console.log(...parts);

function count(home, sql) {
  const database = join(home, 'data', 'com.quillory.vardelle', 'data.sqlite');
  return Number(
    execFileSync('sqlite3', ['-cmd', '.timeout 20000', database, sql], { encoding: 'utf8' }).trim(),
  );
}

async function selectAll(app) {
  await app.executeScript('scrollTo(0, 0);');
  // A Ctrl+click on the first card starts a selection, which shows the batch bar.
  await app.executeScript(
    `document.querySelector('.task-card-wrapper [data-task-card-body]').dispatchEvent(
       new MouseEvent('click', { bubbles: true, ctrlKey: true }));`,
  );
  await until(
    () => app.executeScript('return !!document.querySelector("[data-batch-action-bar]");'),
    'the batch bar',
  );
  await clickElement(app, '[data-batch-action-bar] [title="全选当前可见"]');
  await until(
    () =>
      app.executeScript('return !!document.querySelector(\'[data-batch-action-bar] [title="取消全选"]\');'),
    'every task selected',
  );
}

// Counts animation frame gaps from now on.
const WATCH_FRAMES = `
  window.__frames = { longest: 0, over100: 0, last: performance.now(), on: true };
  const tick = (now) => {
    const f = window.__frames;
    if (!f.on) return;
    const gap = now - f.last;
    f.last = now;
    if (gap > f.longest) f.longest = gap;
    if (gap > 100) f.over100 += 1;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

async function run(action) {
  const app = await startApp();
  try {
    if (!(await app.invoke('get_all_tasks', {})).ok) throw new Error('no store');
    const picture = encodePng(8, 8, { pixel: () => [200, 120, 40] });
    const files = writePictures(
      join(app.tmpHome, 'seeded'),
      Array.from({ length: COUNT }, () => picture),
    );
    seedTasks(app.tmpHome, files);
    await app.executeScript('location.reload();');
    await until(
      () =>
        app
          .executeScript(
            'return !!window.__VARDELLE__ && document.querySelectorAll(".task-card-wrapper").length > 0;',
          )
          .catch(() => false),
      'the cards after the reload',
      120000,
    );
    await showWholeHistory(app);
    await selectAll(app);
    await clickElement(
      app,
      `[data-batch-action-bar] [title="${action === 'delete' ? '删除选中' : '收藏/取消收藏'}"]`,
    );
    const confirmText = action === 'delete' ? '确认删除' : '确认收藏';
    await until(
      () =>
        app.executeScript(
          `return [...document.querySelectorAll('[role="alertdialog"] button')].some((b) => b.textContent === '${confirmText}');`,
        ),
      'the confirmation',
    );
    await app.executeScript(
      `[...document.querySelectorAll('[role="alertdialog"] button')].find((b) => b.textContent === '${confirmText}').setAttribute('data-bench-confirm', '');`,
    );
    await sleep(500);
    const loadBefore = load();
    await app.executeScript(WATCH_FRAMES);
    const started = Date.now();
    await clickElement(app, '[data-bench-confirm]');
    const done =
      action === 'delete'
        ? () =>
            count(app.tmpHome, 'SELECT (SELECT count(*) FROM tasks) + (SELECT count(*) FROM images);') === 0
        : () =>
            count(
              app.tmpHome,
              "SELECT count(*) FROM tasks WHERE json_extract(task_json, '$.isFavorite') = 1;",
            ) === COUNT;
    await until(done, `the store to hold the ${action}`, LIMIT_MS);
    const elapsed = Date.now() - started;
    const frames = await app.executeScript('window.__frames.on = false; return window.__frames;');
    log(
      `${action} ${COUNT}: ${(elapsed / 1000).toFixed(2)} s to the store; longest frame ${frames.longest.toFixed(0)} ms, ` +
        `${frames.over100} over 100 ms; load ${loadBefore} before, ${load()} after`,
    );
  } finally {
    await app.close();
  }
}

for (const action of ['favourite', 'delete']) {
  if (ONLY && ONLY !== action) continue;
  await run(action);
}
