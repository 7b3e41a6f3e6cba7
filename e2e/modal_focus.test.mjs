// The page's modal layers in the real window, under real keys (xdotool): each holds the focus while it is
// open, Tab and Shift+Tab go round its own controls, typed keys never reach the page it covers, and the
// focus goes back to the opener at its close. Covered: the delete confirmation of a card (the second card
// must not be deleted or favourited in its place), the detail view with the lightbox over it, the settings
// panel and the mask editor.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { taskRecord } from './historySeed.mjs';
import { appForFile, reloadWithSaved, storeColourPictures, until } from './testing.mjs';
import { realInput, rectOf as rectOfElement, xdotool } from './xinput.mjs';

let app;
appForFile((started) => (app = started));

const command = (cmd, args) => app.command(cmd, args);

const rectOf = (selector) => rectOfElement(app, selector);
let input = null;

async function clickOn(selector) {
  const box = await until(() => rectOf(selector), selector);
  await input.clickAt(box.left + box.width / 2, box.top + box.height / 2);
}

/** A finished task of one picture, as the seeded histories store it, under its own id. */
function task(id, imageId, createdAt) {
  return { ...taskRecord(0, imageId, createdAt), id, prompt: `task ${id}`, isFavorite: false };
}

// What the page behind the layers shows and holds: the prompt editor's text and the stored tasks.
async function pageBehind() {
  const tasks = await command('get_all_tasks', {});
  return {
    prompt: await app.executeScript(`return document.querySelector('[data-prompt-editor]').textContent;`),
    tasks: tasks.map((t) => `${t.id}:${t.isFavorite === true ? 'favourite' : 'plain'}`),
  };
}

const focusedIn = (selector) =>
  app.executeScript(
    `const layer = document.querySelector(arguments[0]);
     const active = document.activeElement;
     return { inside: !!layer && !!active && layer.contains(active), what: active?.getAttribute('title') ?? active?.getAttribute('aria-label') ?? (active?.textContent.trim().slice(0, 12) || active?.tagName) ?? null };`,
    [selector],
  );

// Counts the keys the page has seen, so that each press is waited for before the next.
const WATCH_KEYS = `window.__keys = 0; document.addEventListener('keydown', () => { window.__keys += 1; }, true);`;
async function press(key) {
  const before = await app.executeScript('return window.__keys;');
  xdotool('key', key);
  await until(async () => (await app.executeScript('return window.__keys;')) > before, `the key ${key}`);
}

// Presses Tab (and then Shift+Tab) `times` times each, checking after every press that the focus is in the layer.
async function tabsStayIn(selector, times) {
  const seen = new Set();
  for (const key of ['Tab', 'shift+Tab']) {
    for (let i = 0; i < times; i++) {
      await press(key);
      const focus = await focusedIn(selector);
      assert.ok(focus.inside, `${key} number ${i + 1} took the focus out of ${selector}, to ${focus.what}`);
      seen.add(focus.what);
    }
  }
  return seen;
}

async function reload({ tasks, appState = {} }) {
  await reloadWithSaved(app, { tasks, appState, timeoutMs: 20000 });
  await app.executeScript(WATCH_KEYS);
  input = await realInput(app);
}

describe('modal layers hold the keyboard', () => {
  let pictures;
  const CONFIRM = '[role="alertdialog"]';
  before(async () => {
    pictures = await storeColourPictures(app, ['#c00', '#06c', '#0a0'], 8);
  });

  test('the delete confirmation of card A: Tab and Space, then Tab four times and Return, delete A and only A', async () => {
    const now = Date.now();
    await reload({
      tasks: [task('card-a', pictures[0], now), task('card-b', pictures[1], now - 1000)],
      appState: { prompt: 'kept' },
    });
    await until(() => rectOf('.task-card-wrapper[data-task-id="card-b"]'), 'the two cards');
    const before = await pageBehind();

    const deleteA = '.task-card-wrapper[data-task-id="card-a"] button[title="删除记录"]';
    await clickOn(deleteA);
    await until(() => rectOf(CONFIRM), 'the confirmation');
    assert.equal((await focusedIn(CONFIRM)).inside, true, 'the confirmation takes the focus');
    // One Tab and Space: the confirmation's own first button (取消), not the next card's 收藏记录.
    await press('Tab');
    assert.deepEqual(await focusedIn(CONFIRM), { inside: true, what: '取消' });
    await press('space');
    await until(async () => !(await rectOf(CONFIRM)), 'the confirmation cancelled');
    assert.deepEqual(await pageBehind(), before, 'nothing behind the confirmation changed');
    assert.equal(
      await app.hasFocus(deleteA),
      true,
      'the focus is back on the button that opened the confirmation',
    );

    await clickOn(deleteA);
    await until(() => rectOf(CONFIRM), 'the confirmation again');
    for (let i = 0; i < 4; i++) {
      await press('Tab');
      assert.equal((await focusedIn(CONFIRM)).inside, true, `Tab ${i + 1} stays in the confirmation`);
    }
    await press('Return');
    await until(async () => (await pageBehind()).tasks.length === 1, 'the deletion');
    assert.deepEqual((await pageBehind()).tasks, ['card-b:plain']);
    await until(async () => !(await rectOf('.task-card-wrapper[data-task-id="card-a"]')), 'card A to go');
    assert.ok(await rectOf('.task-card-wrapper[data-task-id="card-b"]'), 'card B stays');
  });

  test('the detail view and the lightbox over it keep Tab and typing to themselves, the top-most first', async () => {
    const now = Date.now();
    await reload({ tasks: [task('card-b', pictures[1], now)], appState: { prompt: 'kept' } });
    const before = await pageBehind();
    await clickOn('.task-card-wrapper[data-task-id="card-b"] [data-task-card-body]');
    const DETAIL = '[data-testid="task-detail"] [role="dialog"]';
    await until(() => rectOf(DETAIL), 'the detail view');
    await until(async () => (await focusedIn(DETAIL)).inside, 'the focus in the detail view');
    const reached = await tabsStayIn(DETAIL, 30);
    assert.ok(
      reached.has('收藏记录') && reached.has('复用配置'),
      `Tab reached the view's own buttons: ${[...reached]}`,
    );
    xdotool('type', '--delay', 40, 'xyz');
    assert.deepEqual(await pageBehind(), before, 'nothing behind the detail view changed');

    const LIGHTBOX = '[data-testid="lightbox"]';
    await clickOn(`[data-testid="task-detail"] img[data-image-id="${pictures[1]}"]`);
    await until(() => rectOf(LIGHTBOX), 'the lightbox');
    await until(async () => (await focusedIn(LIGHTBOX)).inside, 'the focus in the lightbox');
    await tabsStayIn(LIGHTBOX, 5);
    xdotool('type', '--delay', 40, 'abc');
    assert.deepEqual(await pageBehind(), before, 'nothing behind the lightbox changed');

    await press('Escape');
    await until(async () => !(await rectOf(LIGHTBOX)), 'the lightbox to close');
    assert.ok(await rectOf(DETAIL), 'Escape closed the lightbox only');
    assert.equal((await focusedIn(DETAIL)).inside, true, 'the detail view has the focus again');
    await tabsStayIn(DETAIL, 3);
    await press('Escape');
    await until(async () => !(await rectOf(DETAIL)), 'the detail view to close');
    assert.deepEqual(await pageBehind(), before);
  });

  test('the settings panel keeps 30 Tabs and the typing to itself and gives the focus back to its button', async () => {
    await reload({ tasks: [task('card-b', pictures[1], Date.now())], appState: { prompt: 'kept' } });
    const before = await pageBehind();
    const OPENER = 'header button[aria-label="设置"]';
    await clickOn(OPENER);
    const PANEL = '[aria-labelledby="settings-panel-title"]';
    await until(() => rectOf(PANEL), 'the settings panel');
    await until(async () => (await focusedIn(PANEL)).inside, 'the focus in the panel');
    await tabsStayIn(PANEL, 30);
    xdotool('type', '--delay', 40, 'q');
    await press('Escape');
    await until(async () => !(await rectOf(PANEL)), 'the panel to close');
    assert.deepEqual(await pageBehind(), before, 'nothing behind the settings panel changed');
    assert.equal(await app.hasFocus(OPENER), true, 'the settings button has the focus back');
  });

  test('the mask editor keeps Tab and the typing away from the composer behind it', async () => {
    await reload({
      tasks: [task('card-b', pictures[1], Date.now())],
      appState: { prompt: 'kept', inputImages: [{ id: pictures[2], dataUrl: '' }] },
    });
    const before = await pageBehind();
    await clickOn('button[title="添加遮罩"]');
    const EDITOR = '[data-testid="mask-editor"]';
    await until(() => rectOf('button[title="调节笔刷大小"]:not([disabled])'), 'the ready mask editor');
    await until(async () => (await focusedIn(EDITOR)).inside, 'the focus in the mask editor');
    const reached = await tabsStayIn(EDITOR, 20);
    assert.ok(
      reached.has('画笔') && reached.has('取消'),
      `Tab reached the editor's own controls: ${[...reached]}`,
    );
    assert.ok(
      ![...reached].some((what) => String(what).includes('提交')),
      "the composer's submit is out of reach",
    );
    xdotool('type', '--delay', 40, 'mask');
    await press('Escape');
    await until(async () => !(await rectOf(EDITOR)), 'the mask editor to close');
    assert.deepEqual(await pageBehind(), before, 'nothing behind the mask editor changed');
  });
});
