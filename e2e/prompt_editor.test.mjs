// The prompt editor in the real window under real input (xdotool keys and mouse, xclip for the
// clipboard): typing after a chip that ends the prompt, a paste of a clipboard that offers only HTML, and
// the mention picker's list following the keys. The app runs with the real backend and a fake provider,
// so that what a submitted task sends can be read.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { composerForFile } from './composerPage.mjs';
import { until } from './testing.mjs';

const EDITOR = '[data-prompt-editor]';
const token = (index) => `\u2063@图${index + 1}\u2064`;

let run;
let page;
composerForFile((started) => ({ run, page } = started));

// The editor as shown: its rendered text and every element in it, with the attributes that could style
// or load something.
const editorContent = () =>
  page.script(`
    const editor = document.querySelector('${EDITOR}');
    return {
      shown: editor.innerText,
      elements: [...editor.querySelectorAll('*')].map((element) => ({
        name: element.localName,
        className: element.getAttribute('class'),
        style: element.getAttribute('style'),
      })),
      focused: document.activeElement === editor,
    };`);

async function focusEditor() {
  const box = await until(() => page.rectOf(EDITOR), 'the prompt editor');
  await page.clickAt(box.left + 40, box.top + box.height / 2);
  await until(async () => (await editorContent()).focused, 'the focused editor');
}

const storedPrompt = async () => (await page.storedAppState()).prompt;

describe('a paste of a clipboard that offers only HTML', () => {
  // A loopback server that records every request, standing in for the places pasted markup points at.
  let server;
  let requests;
  before(async () => {
    requests = [];
    server = createServer((request, response) => {
      requests.push(request.url);
      response.writeHead(404);
      response.end();
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  });
  after(() => new Promise((resolve) => server.close(resolve)));

  test('inserts its text with its line breaks and no formatting, loads nothing, and the task sends what is shown', async () => {
    const origin = `http://127.0.0.1:${server.address().port}`;
    const html =
      '<meta charset="utf-8"><b>粗体</b> <i>text</i>' +
      '<table><tr><td>A1</td><td>B1</td></tr><tr><td>A2</td><td>B2</td></tr></table>' +
      `<img src="${origin}/pasted.png" alt="">` +
      '<p><span style="font-size:40px;color:red">big red</span></p>';
    await page.offerClipboard('text/html', Buffer.from(html));
    await focusEditor();
    page.key('ctrl+v');

    const expected = '粗体 text\nA1\tB1\nA2\tB2\nbig red';
    await until(
      async () => (await storedPrompt()) === expected,
      'the pasted text in the stored prompt',
      30000,
    );
    const content = await editorContent();
    assert.deepEqual(content.elements, [], 'the editor holds text only: no formatting, table or picture');
    assert.equal(content.shown.replace(/\n$/, ''), expected, 'the editor shows the stored prompt');

    // A picture the page itself asks for afterwards arrives; the pasted one never was asked for.
    await page.script(`new Image().src = arguments[0];`, [`${origin}/after-paste.png`]);
    await until(() => requests.includes('/after-paste.png'), 'the request made after the paste');
    assert.deepEqual(requests, ['/after-paste.png'], 'the paste made the page fetch nothing');

    await run.click('button[title="生成图像 (Ctrl+Enter)"]:not([disabled])');
    const sent = await until(
      () => run.provider.requests.find((request) => request.json),
      'the request to the provider',
      30000,
    );
    // The page hands the task to the backend as a form, whose rule writes every line break as CR LF.
    assert.equal(
      sent.json.prompt.replace(/\r\n/g, '\n'),
      expected,
      'the provider receives the text the editor showed',
    );
  });
});

describe('a chip that ends the prompt', () => {
  test('a click in the editor below the text puts the caret after the chip, and typing, Ctrl+A and End work there', async () => {
    const [id] = await page.storePictures(['#c03']);
    await page.reloadWith({ appState: { prompt: '', inputImages: [{ id, dataUrl: '' }] } });
    const tile = await until(() => page.rectOf('[data-input-image-index="0"]'), 'the reference tile');
    await focusEditor();
    page.type('end ');
    await until(async () => (await storedPrompt()) === 'end ', 'the typed text');
    await page.clickAt(tile.left + tile.width / 2, tile.top + tile.height / 2, 3);
    await until(
      async () => (await storedPrompt()) === `end ${token(0)}`,
      'the chip at the end of the prompt',
    );

    // The editor's lower padding, right of the chip, a few pixels below the line.
    const editor = await page.rectOf(EDITOR);
    const chip = await page.rectOf(`${EDITOR} .mention-tag`);
    await page.clickAt(chip.right + 30, editor.bottom - 4);
    page.type('xy');
    await until(
      async () => (await storedPrompt()) === `end ${token(0)}xy`,
      'the text typed after the chip',
      20000,
    );

    await page.clickAt(chip.right + 80, editor.bottom - 4);
    page.key('Home', 'End');
    page.type('z');
    await until(
      async () => (await storedPrompt()) === `end ${token(0)}xyz`,
      'the text typed after End',
      20000,
    );

    // Once more with the chip last, and Ctrl+A from a caret put there by a click.
    await page.reloadWith({ appState: { prompt: `end ${token(0)}`, inputImages: [{ id, dataUrl: '' }] } });
    await until(() => page.rectOf(`${EDITOR} .mention-tag`), 'the chip');
    const box = await page.rectOf(EDITOR);
    const again = await page.rectOf(`${EDITOR} .mention-tag`);
    await page.clickAt(again.right + 30, box.bottom - 4);
    page.key('ctrl+a');
    page.type('new');
    await until(
      async () => (await storedPrompt()) === 'new',
      'the whole prompt replaced after Ctrl+A',
      20000,
    );
  });
});

describe('the mention picker', () => {
  test('its list scrolls to keep the entry the arrow keys highlight in view', async () => {
    const colours = Array.from({ length: 16 }, (_, i) => `hsl(${i * 22}, 70%, 50%)`);
    const ids = await page.storePictures(colours);
    await page.reloadWith({ appState: { prompt: '', inputImages: ids.map((id) => ({ id, dataUrl: '' })) } });
    await until(
      async () =>
        (await page.script(`return document.querySelectorAll('[data-input-image-index]').length;`)) === 16,
      'sixteen tiles',
    );
    await focusEditor();
    page.type('@');
    const highlighted = () =>
      page.script(`
        const list = document.querySelector('[data-mention-picker] [role="listbox"]');
        const entry = list && list.querySelector('[aria-selected="true"]');
        if (!entry) return null;
        const shown = list.getBoundingClientRect();
        const box = entry.getBoundingClientRect();
        return { text: entry.textContent, inView: box.top >= shown.top - 0.5 && box.bottom <= shown.bottom + 0.5,
                 scrolls: list.scrollHeight > list.clientHeight };`);
    const first = await until(highlighted, 'the picker');
    assert.equal(first.text, '@图1');
    assert.ok(first.scrolls, 'sixteen entries are more than the list shows at once');

    for (let n = 2; n <= 11; n++) {
      page.key('Down');
      const now = await until(async () => {
        const state = await highlighted();
        return state?.text === `@图${n}` ? state : null;
      }, `@图${n} highlighted`);
      assert.ok(now.inView, `@图${n} is in view when highlighted`);
    }
    // Up from the first entry goes round to the last.
    for (let n = 10; n >= 1; n--) page.key('Up');
    await until(async () => (await highlighted())?.text === '@图1', '@图1 highlighted again');
    assert.ok((await highlighted()).inView, '@图1 is in view again');
    page.key('Up');
    const last = await until(async () => {
      const state = await highlighted();
      return state?.text === '@图16' ? state : null;
    }, '@图16 highlighted');
    assert.ok(last.inView, '@图16 is in view');
  });
});
