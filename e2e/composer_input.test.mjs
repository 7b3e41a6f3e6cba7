// The composer's controls in the real window under real input (xdotool keys and mouse): the count and
// compression fields given text that is not a number, the size dialog holding the focus while it is open,
// and the drag image of a reference tile. The app runs with the real backend and a fake provider, so that
// a task started by mistake would reach it.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { composerForFile } from './composerPage.mjs';
import { until } from './testing.mjs';

let run;
let page;
composerForFile((started) => ({ run, page } = started));

const PARAMS = {
  size: 'auto',
  quality: 'auto',
  output_format: 'jpeg',
  output_compression: 80,
  moderation: 'auto',
  n: 3,
  geminiVariant: 'flash',
  geminiAspectRatio: '1:1',
  geminiResolution: '2k',
};

// A number field as the page can see it: its value, whether it holds text it cannot read as a number
// (shown, but reported as the value ""), and whether it is disabled.
const field = (selector) =>
  page.script(
    `const input = document.querySelector(arguments[0]);
     return { value: input.value, unreadable: input.validity.badInput, disabled: input.disabled };`,
    [selector],
  );
const storedParams = async () => (await page.storedAppState()).params ?? {};

async function typeInto(selector, text) {
  const box = await until(() => page.rectOf(selector), selector);
  await page.clickAt(box.left + box.width / 2, box.top + box.height / 2);
  await until(() => page.hasFocus(selector), `${selector} focused`);
  page.key('ctrl+a');
  page.type(text);
}

// Leaves a field the way a user does: a click on the empty card of the composer, beside the editor.
async function leaveField() {
  const bar = await page.rectOf('[data-input-bar] > div');
  await page.clickAt(bar.left + 6, bar.top + 6);
}

describe('the size dialog', () => {
  const focusState = () =>
    page.script(`
      const dialog = document.querySelector('[role="dialog"][aria-label="设置图像尺寸"]');
      const active = document.activeElement;
      return { open: !!dialog, inside: !!dialog && dialog.contains(active),
               active: active ? (active.getAttribute('title') || active.getAttribute('aria-label') || active.textContent || active.localName).slice(0, 30) : null };`);

  test('takes the focus, keeps Tab and Shift+Tab inside, leaves Escape alone and gives the focus back', async () => {
    // First in the file, on the page as started: the provider's profile is the active one.
    const editor = await until(() => page.rectOf('[data-prompt-editor]'), 'the prompt editor');
    await page.clickAt(editor.left + 40, editor.top + editor.height / 2);
    page.type('a cat');
    await until(
      () => page.rectOf('button[title="生成图像 (Ctrl+Enter)"]:not([disabled])'),
      'the submit button enabled',
    );
    const requestsBefore = run.provider.requests.length;

    const size = await page.rectOf('[data-size-control]');
    await page.clickAt(size.left + size.width / 2, size.top + size.height / 2);
    await until(async () => (await focusState()).inside, 'the focus in the opened dialog');

    const seen = new Set();
    for (const keys of [Array(14).fill('Tab'), Array(14).fill('shift+Tab')]) {
      for (const key of keys) {
        page.key(key);
        const state = await focusState();
        assert.ok(
          state.open && state.inside,
          `after ${key} the focus is still in the dialog, on ${state.active}`,
        );
        seen.add(state.active);
      }
    }
    assert.ok(
      seen.has('取消') && seen.has('关闭'),
      `Tab went round the dialog's own buttons: ${[...seen].join(', ')}`,
    );

    page.key('Escape');
    const afterEscape = await focusState();
    assert.ok(afterEscape.open && afterEscape.inside, 'Escape leaves the dialog open, with the focus in it');

    // Return on the focused cross closes the dialog; the focus goes back to the size button.
    for (let i = 0; i < 20 && (await focusState()).active !== '关闭'; i++) page.key('Tab');
    assert.equal((await focusState()).active, '关闭');
    page.key('Return');
    await until(async () => !(await focusState()).open, 'the dialog to close');
    await until(() => page.hasFocus('[data-size-control]'), 'the focus back on the size button');
    assert.equal(
      run.provider.requests.length,
      requestsBefore,
      'no task was started while the dialog was open',
    );
    assert.equal((await page.storedAppState()).prompt, 'a cat');
  });
});

describe('the count and compression fields', () => {
  for (const typed of ['3x', 'abc']) {
    test(`a count of ${typed} keeps the stored 3 and the field shows 3 again`, async () => {
      await page.reloadWith({ appState: { prompt: '', params: PARAMS } });
      await typeInto('[data-count-field]', typed);
      await until(async () => (await field('[data-count-field]')).unreadable, `the field holding ${typed}`);
      await leaveField();
      await until(async () => !(await field('[data-count-field]')).unreadable, 'the field to be left');
      assert.deepEqual(await field('[data-count-field]'), { value: '3', unreadable: false, disabled: false });
      // A later edit is saved; by then the count was kept.
      await typeInto('[data-count-field]', '2');
      await leaveField();
      await until(async () => (await storedParams()).n === 2, 'the count 2 stored after the slip');
    });
  }

  test('a compression of 7x keeps the stored 80, and the field shows it again', async () => {
    await page.reloadWith({ appState: { prompt: '', params: PARAMS } });
    await typeInto('[data-compression-field]', '7x');
    await until(async () => (await field('[data-compression-field]')).unreadable, 'the field holding 7x');
    await leaveField();
    await until(async () => !(await field('[data-compression-field]')).unreadable, 'the field to be left');
    assert.deepEqual(await field('[data-compression-field]'), {
      value: '80',
      unreadable: false,
      disabled: false,
    });
    await typeInto('[data-compression-field]', '65');
    await leaveField();
    await until(
      async () => (await storedParams()).output_compression === 65,
      'the compression 65 stored after the slip',
    );
  });

  test('after a slip, PNG empties and disables the compression field, and JPEG enables it empty', async () => {
    await page.reloadWith({ appState: { prompt: '', params: PARAMS } });
    await typeInto('[data-compression-field]', '9q');
    await until(async () => (await field('[data-compression-field]')).unreadable, 'the field holding 9q');

    const chooseFormat = async (label) => {
      const trigger = await page.script(
        `const control = [...document.querySelectorAll('[data-param-grid] > div')].find((c) => c.firstElementChild?.textContent === '格式');
         const r = control.querySelector('[data-select-trigger]').getBoundingClientRect();
         return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
      );
      await page.clickAt(trigger.x, trigger.y);
      const option = await until(
        () =>
          page.script(
            `const option = [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent === arguments[0]);
             if (!option) return null;
             const r = option.getBoundingClientRect();
             return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
            [label],
          ),
        `the option ${label}`,
      );
      await page.clickAt(option.x, option.y);
    };

    await chooseFormat('PNG');
    await until(async () => (await storedParams()).output_format === 'png', 'PNG stored');
    assert.equal((await storedParams()).output_compression, null);
    await until(async () => (await field('[data-compression-field]')).disabled, 'the disabled field');
    assert.deepEqual(await field('[data-compression-field]'), {
      value: '',
      unreadable: false,
      disabled: true,
    });

    await chooseFormat('JPEG');
    await until(async () => (await storedParams()).output_format === 'jpeg', 'JPEG stored');
    await until(async () => !(await field('[data-compression-field]')).disabled, 'the enabled field');
    assert.deepEqual(await field('[data-compression-field]'), {
      value: '',
      unreadable: false,
      disabled: false,
    });
  });
});

describe('dragging a reference tile', () => {
  test("the drag image is the tile's own picture", async () => {
    const ids = await page.storePictures(['#d01010', '#1040d0']);
    await page.reloadWith({ appState: { prompt: '', inputImages: ids.map((id) => ({ id, dataUrl: '' })) } });
    await until(
      () =>
        page.script(`
          const pictures = [...document.querySelectorAll('[data-input-image-index] img')];
          return pictures.length === 2 && pictures.every((img) => img.complete && img.naturalWidth > 0);`),
      'the two shown tiles',
    );
    // What the web view is handed as the drag image, read the moment it is handed over: the web view takes
    // its snapshot of the element then, so the picture must already be painted.
    await page.script(`
      window.__dragImages = [];
      const hand = DataTransfer.prototype.setDragImage;
      DataTransfer.prototype.setDragImage = function (element, x, y) {
        const probe = document.createElement('canvas');
        probe.width = probe.height = 52;
        const context = probe.getContext('2d');
        const painted = [...element.querySelectorAll('canvas, img')].map((picture) => {
          if (picture.localName === 'img' && !(picture.complete && picture.naturalWidth > 0)) return null;
          context.clearRect(0, 0, 52, 52);
          context.drawImage(picture, 0, 0, 52, 52);
          return [...context.getImageData(26, 26, 1, 1).data];
        });
        window.__dragImages.push({ x, y, painted });
        return hand.call(this, element, x, y);
      };`);
    const tile = await page.rectOf('[data-input-image-index="0"]');
    await page.movePointer(tile.left + tile.width / 2, tile.top + tile.height / 2);
    page.mouseDown();
    try {
      for (let step = 1; step <= 6; step++) {
        // During a drag the page sees no pointer moves, only the drag's own events.
        page.pointerTo(tile.left + tile.width / 2 + step * 12, tile.top + tile.height / 2 - step * 10);
      }
      const handed = await until(
        () => page.script('return window.__dragImages[0] ?? null;'),
        'the drag to start',
      );
      assert.deepEqual([handed.x, handed.y], [26, 26]);
      assert.equal(handed.painted.length, 1, 'the drag image holds one picture');
      assert.ok(handed.painted[0], 'the picture is painted when the drag starts');
      const [red, green, blue, alpha] = handed.painted[0];
      assert.ok(
        red > 180 && green < 60 && blue < 60 && alpha === 255,
        `the drag image shows the red tile: ${handed.painted[0]}`,
      );
    } finally {
      page.mouseUp();
    }
  });
});
