// The views in the real window under real input: keys, mouse buttons and the wheel come from the X
// server through xdotool, so WebKitGTK reports them as it does for a user. Covered here: line breaks
// typed into the prompt editor, keys that an input method takes while composing, the mask editor's
// vertical brush-size slider, and the task grid's rubber-band selection across wheel notches.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { PNG_BASE64 } from './fakeProvider.mjs';
import { appForFile, reloadWithSaved, storeColourPictures, until } from './testing.mjs';
import { realInput, rectOf as rectOfElement, xdotool as xdo } from './xinput.mjs';

let app;
appForFile((started) => (app = started));

const command = (cmd, args) => app.command(cmd, args);

// Every wheel event the page has seen, read after the page's own handlers have run.
const WATCH_WHEEL = `
  window.__input = { wheels: [] };
  window.addEventListener('wheel', (e) => {
    window.__input.wheels.push({ prevented: e.defaultPrevented, ctrl: e.ctrlKey });
  }, { passive: false });`;

let input = null; // real pointer input to the page loaded last (xinput.mjs)

const movePointer = (x, y) => input.moveTo(x, y);
const clickAt = (x, y) => input.clickAt(x, y);

async function wheel(button) {
  const seen = await app.executeScript('return window.__input.wheels.length;');
  xdo('click', button);
  return until(
    () =>
      app.executeScript(
        `const w = window.__input.wheels; return w.length > ${seen} ? w[w.length - 1] : null;`,
      ),
    'the wheel event',
  );
}

// Lays the given saved values and tasks under the page and loads it again, as a start of the app would
// (see reloadWithSaved in testing.mjs), then watches the new page's input.
async function reloadWith({ settings = {}, appState = {}, tasks = [] } = {}) {
  await reloadWithSaved(app, { settings, appState, tasks, timeoutMs: 10000 });
  await app.executeScript(WATCH_WHEEL);
  input = await realInput(app);
}

const rectOf = (selector) => rectOfElement(app, selector);

const storedPrompt = async () => (await command('get_settings', { key: 'appState' }))?.prompt;

describe('the prompt editor', () => {
  // The editor's text, the top of each character relative to the editor (which grows upward from the
  // bottom of the window), and its height.
  const editorState = () =>
    app.executeScript(`
      const editor = document.querySelector('[data-prompt-editor]');
      const box = editor.getBoundingClientRect();
      const tops = [];
      const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let i = 0; i < node.data.length; i++) {
          if (node.data[i] === '\\n') continue;
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          tops.push(range.getBoundingClientRect().top - box.top);
        }
      }
      return { text: editor.textContent, tops, height: box.height, focused: document.activeElement === editor };`);

  async function focusEditor() {
    const box = await rectOf('[data-prompt-editor]');
    await clickAt(box.left + 40, box.top + box.height / 2);
    await until(async () => (await editorState()).focused, 'the focused editor');
  }

  for (const [enterSubmit, key] of [
    [false, 'Return'],
    [true, 'shift+Return'],
  ]) {
    test(`with enterSubmit ${enterSubmit}, ${key} at the end puts the caret on a new line that the next letter starts`, async () => {
      await reloadWith({ settings: { enterSubmit }, appState: { prompt: '' } });
      await focusEditor();
      xdo('key', 'a');
      await until(async () => (await storedPrompt()) === 'a', 'the stored "a"');
      const oneLine = await editorState();

      xdo('key', key);
      await until(async () => (await storedPrompt()) === 'a\n', 'the stored line break');
      // The editor makes room for the caret's new line (one line is about 23 px) before anything is typed there.
      await until(
        async () => (await editorState()).height >= oneLine.height + 15,
        'the editor to grow by a line',
      );

      xdo('key', 'b');
      await until(async () => (await storedPrompt())?.length === 3, 'the stored "b"');
      assert.equal(await storedPrompt(), 'a\nb');
      const typed = await editorState();
      assert.equal(typed.text.replace(/\n$/, ''), 'a\nb');
      assert.equal(typed.tops.length, 2);
      assert.ok(
        typed.tops[1] > typed.tops[0],
        `"b" (top ${typed.tops[1]}) is on the line below "a" (top ${typed.tops[0]})`,
      );
    });
  }
});

describe('keys an input method takes while composing', () => {
  // Two small pictures of different colours, made and stored by the page itself.
  const storeTwoPictures = () => storeColourPictures(app, ['#c00', '#06c'], 8);

  async function focusEditor() {
    const box = await rectOf('[data-prompt-editor]');
    await clickAt(box.left + 40, box.top + box.height / 2);
    await until(() => app.hasFocus('[data-prompt-editor]'), 'the focused editor');
  }

  // Sends a keydown to the editor as an input method's key: with the composing flag, or with the key
  // code 229 (WebKitGTK gives it to the key that ends a composition, with the flag already cleared).
  // Answers whether the key's default action was left alone.
  const composingKey = (key, mark, init = {}) =>
    app.executeScript(
      `const [key, mark, init] = arguments;
       const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, isComposing: mark === 'isComposing', ...init });
       if (mark === 'keyCode') Object.defineProperty(event, 'keyCode', { get: () => 229 });
       return document.querySelector('[data-prompt-editor]').dispatchEvent(event);`,
      [key, mark, init],
    );
  const highlighted = () =>
    app.executeScript(
      `return document.querySelector('[data-mention-picker] [aria-selected="true"]')?.textContent ?? null;`,
    );

  test('a Return that ends a real composition commits the text and breaks no line', async () => {
    await reloadWith({ appState: { prompt: '' } });
    await focusEditor();
    xdo('key', 'a');
    await until(async () => (await storedPrompt()) === 'a', 'the stored "a"');
    // GTK's own input method: Ctrl+Shift+U, hex digits, and Return to commit the character.
    xdo('key', 'ctrl+shift+u', '4', 'e', '2', 'd', 'Return');
    await until(async () => (await storedPrompt()) === 'a中', 'the committed 中');
    xdo('key', 'b');
    await until(async () => (await storedPrompt())?.length === 3, 'the stored "b"');
    assert.equal(await storedPrompt(), 'a中b');
  });

  for (const mark of ['isComposing', 'keyCode']) {
    test(`marked by ${mark}, Enter neither breaks the line nor submits, and the picker keys do nothing`, async () => {
      const ids = await storeTwoPictures();
      await reloadWith({ appState: { prompt: '', inputImages: ids.map((id) => ({ id, dataUrl: '' })) } });
      await until(
        async () =>
          (await app.executeScript(
            `return document.querySelectorAll('button[title="添加遮罩"]').length;`,
          )) === 2,
        'the two reference tiles',
      );
      await focusEditor();
      xdo('key', 'a');
      await until(async () => (await storedPrompt()) === 'a', 'the stored "a"');

      // With enterSubmit off, Enter breaks the line; with Ctrl it submits.
      assert.equal(await composingKey('Enter', mark), true, 'Enter is left to the input method');
      assert.equal(
        await composingKey('Enter', mark, { ctrlKey: true }),
        true,
        'Ctrl+Enter is left to the input method',
      );
      xdo('key', 'space', 'at');
      await until(
        async () => (await storedPrompt()) === 'a @',
        'the typed " @" after "a", with no line break before it',
      );

      await until(async () => (await highlighted()) === '@图1', 'the picker on its first entry');
      for (const key of ['ArrowDown', 'ArrowUp', 'Tab', 'Enter', 'Escape']) {
        assert.equal(await composingKey(key, mark), true, `${key} is left to the input method`);
      }
      assert.equal(await highlighted(), '@图1');
      xdo('key', '2');
      await until(
        async () => (await storedPrompt()) === 'a @2',
        'the query "2" typed in the still focused editor',
      );
      assert.equal(
        await app.executeScript(`return document.querySelectorAll('.mention-tag').length;`),
        0,
        'no chip was chosen',
      );
      assert.equal(await highlighted(), '@图2');
    });
  }
});

describe('the mask editor', () => {
  test('the brush-size slider is vertical: a click at its top gives 220, at its bottom 8, and a drag upward grows the size', async () => {
    const stored = await command('store_image_from_data_url', {
      request: { dataUrl: `data:image/png;base64,${PNG_BASE64}`, source: 'upload', createdAt: Date.now() },
    });
    await reloadWith({ appState: { inputImages: [{ id: stored.id, dataUrl: '' }] } });
    const tile = await until(() => rectOf('button[title="添加遮罩"]'), 'the reference tile');
    await clickAt(tile.left + tile.width / 2, tile.top + tile.height / 2);
    await until(() => rectOf('button[title="调节笔刷大小"]:not([disabled])'), 'the ready mask editor');
    // The overlay scales in; boxes are read once nothing in it moves any more.
    const still = () =>
      until(
        () =>
          app.executeScript(
            `return document.querySelector('[data-testid="mask-editor"]').getAnimations({ subtree: true }).length === 0;`,
          ),
        'the mask editor to stand still',
      );
    await still();
    const sizeButton = await rectOf('button[title="调节笔刷大小"]');
    await clickAt(sizeButton.left + sizeButton.width / 2, sizeButton.top + sizeButton.height / 2);
    await until(() => rectOf('[data-brush-size-popover] input'), 'the size popover');
    await still();
    const slider = await rectOf('[data-brush-size-popover] input');
    assert.ok(slider.height > slider.width * 3, `the slider stands upright: ${JSON.stringify(slider)}`);

    const size = () =>
      app.executeScript(`return Number(document.querySelector('button[title="调节笔刷大小"]').textContent);`);
    const sizeBecomes = (wanted) => until(async () => (await size()) === wanted, `the size ${wanted}`);
    const x = slider.left + slider.width / 2;

    await clickAt(x, slider.top + 1);
    await sizeBecomes(220);
    await clickAt(x, slider.bottom - 1);
    await sizeBecomes(8);

    // Press at the bottom end, drag upward past the middle, then to the top.
    xdo('mousedown', 1);
    await movePointer(x, slider.top + slider.height * 0.4);
    const middle = await until(async () => {
      const value = await size();
      return value > 8 ? value : null;
    }, 'the size to follow the drag');
    assert.ok(middle > 100 && middle < 180, `four tenths down the slider gives ${middle}`);
    await movePointer(x, slider.top);
    await sizeBecomes(220);
    xdo('mouseup', 1);

    // The keys move it as well, and the popover shows the same number.
    xdo('key', 'Down', 'Down');
    await sizeBecomes(218);
    assert.equal(
      await app.executeScript(`return document.querySelector('[data-brush-size-popover] span').textContent;`),
      '218',
    );
    xdo('key', 'Escape');
    await until(
      async () => (await rectOf('[data-testid="mask-editor"]')) === null,
      'the mask editor to close',
    );
  });
});

describe('the task grid', () => {
  const now = Date.now();
  const tasks = [1, 2, 3].map((n) => ({
    id: `task-${n}`,
    status: 'done',
    prompt: `card ${n}`,
    createdAt: now - n * 1000,
    finishedAt: now - n * 1000 + 500,
    elapsed: 500,
    params: {},
    inputImageIds: [],
    outputImages: [],
  }));

  const gridState = () =>
    app.executeScript(`
      const cards = [...document.querySelectorAll('.task-card-wrapper')].map((wrapper) => {
        const r = wrapper.getBoundingClientRect();
        return { id: wrapper.getAttribute('data-task-id'), left: r.left, right: r.right, top: r.top, bottom: r.bottom,
                 selected: !!wrapper.querySelector('[data-selected-badge]') };
      });
      return { cards, dragging: document.body.classList.contains('drag-selecting'),
               toasts: document.body.innerText };`);
  const selectedIds = async () =>
    (await gridState()).cards
      .filter((c) => c.selected)
      .map((c) => c.id)
      .sort();

  // A point of the empty surface below the cards, in line with the given card, where a drag may begin.
  async function emptySpotBelow(card) {
    const spot = await app.executeScript(
      `const [x, from] = arguments;
       for (let y = from; y < innerHeight; y += 4) {
         const element = document.elementFromPoint(x, y);
         if (element && element.closest('[data-drag-select-surface]') && !element.closest('.task-card-wrapper') &&
             !element.closest('[data-input-bar], [data-no-drag-select], button, a, input, textarea, select')) return { x, y };
       }
       return null;`,
      [Math.round(card.right - 20), Math.round(card.bottom + 12)],
    );
    assert.ok(spot, 'an empty spot below the cards');
    return spot;
  }

  async function startDrag() {
    await reloadWith({ tasks });
    const { cards } = await until(async () => {
      const state = await gridState();
      return state.cards.length === 3 ? state : null;
    }, 'three cards');
    const byLeft = [...cards].sort((a, b) => a.left - b.left);
    assert.ok(
      byLeft[0].right <= byLeft[1].left && byLeft[0].top === byLeft[1].top,
      'the cards stand in one row',
    );
    const start = await emptySpotBelow(byLeft[2]);
    await movePointer(start.x, start.y);
    xdo('mousedown', 1);
    await until(async () => (await gridState()).dragging, 'the drag to begin');
    return byLeft;
  }

  const middleOf = (card) => ({ x: (card.left + card.right) / 2, y: (card.top + card.bottom) / 2 });

  test('a wheel notch during a drag leaves the drag going, and the rectangle keeps selecting', async () => {
    const [first, second, third] = await startDrag();
    try {
      await movePointer(middleOf(second).x, middleOf(second).y);
      await until(async () => (await selectedIds()).length === 2, 'two cards under the rectangle');
      assert.deepEqual(await selectedIds(), [second.id, third.id].sort());

      const notch = await wheel(5);
      assert.equal(notch.prevented, false, 'a wheel without Ctrl scrolls as usual');
      assert.equal((await gridState()).dragging, true, 'the drag goes on after the wheel');

      const { cards } = await gridState();
      const firstNow = cards.find((c) => c.id === first.id);
      await movePointer(middleOf(firstNow).x, middleOf(firstNow).y);
      await until(async () => (await selectedIds()).length === 3, 'the rectangle to reach the first card');
    } finally {
      xdo('mouseup', 1);
    }
    await until(async () => !(await gridState()).dragging, 'the drag to end');
    assert.deepEqual(await selectedIds(), tasks.map((t) => t.id).sort());
  });

  test('Ctrl with the wheel during a drag is cancelled and shows the hint', async () => {
    const [, second] = await startDrag();
    try {
      await movePointer(middleOf(second).x, middleOf(second).y);
      await until(async () => (await selectedIds()).length === 2, 'two cards under the rectangle');
      xdo('keydown', 'ctrl');
      let notch;
      try {
        notch = await wheel(4);
      } finally {
        xdo('keyup', 'ctrl');
      }
      assert.deepEqual(notch, { prevented: true, ctrl: true });
      await until(
        async () => (await gridState()).toasts.includes('松开 Ctrl 键使用滚轮，或拖至边缘自动滚动'),
        'the wheel hint',
      );
      assert.equal((await gridState()).dragging, true);
    } finally {
      xdo('mouseup', 1);
    }
    await until(async () => !(await gridState()).dragging, 'the drag to end');
  });
});

describe('a malformed stored task', () => {
  // Lists that are no lists or hold other things than image ids, a prompt that is no text, parameters of
  // the wrong kinds and a field the page does not know: the card shows, and the star written by a real
  // click changes nothing else of what was stored.
  const stored = {
    id: 'malformed-1',
    prompt: 42,
    params: { size: { w: 1 }, quality: 'hd', extra: 'kept' },
    apiProvider: 'backend',
    apiProviderType: 'openai',
    apiProfileName: '旧配置',
    apiModel: ['m'],
    inputImageIds: 7,
    outputImages: [null, 5],
    maskTargetImageId: '',
    maskImageId: { id: 'x' },
    status: 'done',
    error: null,
    createdAt: Date.now() - 60_000,
    finishedAt: Date.now() - 59_000,
    elapsed: 1000,
    actualParams: 'none',
    legacy: [1, 2],
  };

  test('is shown as a card, and a click on its star writes it back with only the star changed', async () => {
    await reloadWith({ tasks: [stored] });
    const star = await until(
      () =>
        app.executeScript(`
          const card = document.querySelector('.task-card-wrapper[data-task-id="malformed-1"]');
          const button = card && card.querySelector('button[title="收藏记录"]');
          if (!button) return null;
          const r = button.getBoundingClientRect();
          return { x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2 };`),
      "the malformed task's card",
    );
    await clickAt(star.x, star.y);
    const written = await until(async () => {
      const tasks = await command('get_all_tasks', {});
      const task = tasks.find((t) => t.id === stored.id);
      return task && task.isFavorite === true ? task : null;
    }, 'the star to be stored');
    assert.deepEqual(written, { ...stored, isFavorite: true });
    await until(
      () =>
        app.executeScript(
          `return !!document.querySelector('.task-card-wrapper[data-task-id="malformed-1"] button[title="取消收藏"]');`,
        ),
      'the card to show the star',
    );
  });
});
