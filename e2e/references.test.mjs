// Reference images entering the composer in the real window: an image pasted
// from the clipboard (xclip) with Ctrl+V (xdotool), files chosen right after
// the page is ready, and a file whose name says image but whose bytes do not.
//
// Files are chosen through the composer's file input with WebDriver: under
// automation the web view hands its file chooser to the driver instead of
// opening the GTK dialog, and a file drop from another X client arrives
// without its files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startApp } from './harness.mjs';
import { encodePng } from './png.mjs';
import { until } from './testing.mjs';
import { mainWindowId, offerClipboard } from './xinput.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** An 8 x 8 PNG of one colour. */
function png([red, green, blue]) {
  return encodePng(8, 8, { pixel: () => [red, green, blue], level: -1 }); // zlib's default level
}

let folder;
before(() => {
  folder = mkdtempSync(join(tmpdir(), 'vardelle-references-'));
});
after(() => {
  rmSync(folder, { recursive: true, force: true });
});

function file(name, bytes) {
  const path = join(folder, name);
  writeFileSync(path, bytes);
  return path;
}

const x11 = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', timeout: 10000 });

// The strip as the page shows it, in order: whether each tile's picture is
// shown, and its colour (the test pictures are each of one colour).
async function tiles(app) {
  return app.executeScript(`
    return [...document.querySelectorAll('[data-input-image-index]')].map((tile) => {
      const picture = tile.querySelector('img');
      if (!picture) return null;
      const shown = picture.complete && picture.naturalWidth > 0;
      let colour = null;
      if (shown) {
        // The tile may show a scaled copy; the test pictures are one colour, so its centre tells which it is.
        const canvas = document.createElement('canvas');
        canvas.width = picture.naturalWidth;
        canvas.height = picture.naturalHeight;
        const context = canvas.getContext('2d');
        context.drawImage(picture, 0, 0);
        colour = [...context.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data.slice(0, 3)];
      }
      return { shown, colour };
    });`);
}

const pageText = (app) => app.executeScript('return document.body.innerText;');

const storedImages = (app) => app.command('get_all_images', {});

async function chooseFiles(app, paths) {
  const found = await until(
    () =>
      app
        .request('POST', '/element', { using: 'css selector', value: 'input[type="file"]' })
        .catch(() => null),
    "the composer's file input",
  );
  await app.request('POST', `/element/${found[ELEMENT]}/value`, { text: paths.join('\n') });
}

describe('pasting an image', () => {
  let app;
  let mainWindow;
  // The xclip processes that own the clipboard, each serving until it is ended.
  const owners = [];
  before(async () => {
    app = await startApp();
    mainWindow = mainWindowId(app);
  });
  after(async () => {
    for (const owner of owners) owner.kill();
    await app?.close();
  });

  // Clicks the page's element at its centre with the mouse, then presses Ctrl+V.
  async function pasteAt(selector) {
    // The composer mounts in the frame after the page's first one: wait for the element.
    const [x, y] = await until(
      () =>
        app.executeScript(
          `const element = document.querySelector(arguments[0]);
           if (!element) return null;
           const box = element.getBoundingClientRect();
           return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];`,
          [selector],
        ),
      `${selector} on the page`,
    );
    x11('xdotool', ['windowfocus', '--sync', mainWindow]);
    x11('xdotool', ['mousemove', '--window', mainWindow, String(x), String(y), 'click', '1']);
    x11('xdotool', ['key', 'ctrl+v']);
  }

  const promptText = () =>
    app.executeScript(`return document.querySelector('[data-prompt-editor]').innerText.trim();`);

  test('Ctrl+V with an image on the clipboard adds it as a reference, in the prompt editor and elsewhere', async () => {
    const cases = [
      { where: '[data-prompt-editor]', colour: [200, 30, 30] },
      { where: 'header', colour: [30, 200, 30] },
    ];
    for (const [index, { where, colour }] of cases.entries()) {
      const bytes = png(colour);
      owners.push(await offerClipboard('image/png', bytes));
      await pasteAt(where);
      const strip = await until(async () => {
        const now = await tiles(app);
        return now.length === index + 1 && now[index]?.shown ? now : null;
      }, `the pasted image from ${where} in the strip`);
      assert.deepEqual(strip[index].colour, colour, `the tile shows the picture pasted in ${where}`);
      assert.equal(await promptText(), '', `the paste in ${where} inserts no text`);
    }
    const stored = await storedImages(app);
    assert.equal(stored.length, cases.length);
    const storedUrls = await Promise.all(
      stored.map(
        async (image) => (await app.invoke('read_image_data_url', { filePath: image.filePath })).value,
      ),
    );
    for (const { colour } of cases) {
      assert.ok(
        storedUrls.includes(`data:image/png;base64,${png(colour).toString('base64')}`),
        `the pasted bytes of ${colour} are stored`,
      );
    }
  });

  test('Ctrl+V with text on the clipboard still pastes the text into the prompt editor', async () => {
    const before = (await tiles(app)).length;
    owners.push(await offerClipboard('UTF8_STRING', Buffer.from('a quiet harbour')));
    await pasteAt('[data-prompt-editor]');
    await until(
      async () => (await promptText()) === 'a quiet harbour',
      'the pasted text in the prompt editor',
    );
    assert.equal((await tiles(app)).length, before);
  });
});

describe('choosing files', () => {
  test('fourteen images chosen as soon as the page is ready all arrive and are all used', async () => {
    const paths = Array.from({ length: 14 }, (_, i) =>
      file(`pick-${i}.png`, png([i * 16, 120, 255 - i * 16])),
    );
    const app = await startApp();
    try {
      await chooseFiles(app, paths);
      const strip = await until(
        async () => {
          const now = await tiles(app);
          return now.length === 14 && now.every((tile) => tile?.shown) ? now : null;
        },
        'fourteen shown tiles',
        30000,
      );
      const stored = await storedImages(app);
      assert.equal(stored.length, 14, 'one stored image per file');
      const shown = strip.map((tile) => tile.colour.join(',')).sort();
      const chosen = Array.from({ length: 14 }, (_, i) => [i * 16, 120, 255 - i * 16].join(',')).sort();
      assert.deepEqual(shown, chosen, 'every chosen picture is in the strip, once');
    } finally {
      await app.close();
    }
  });

  test('references kept across a restart come back, and the host serves each stored file by id', async () => {
    const colours = [
      [200, 40, 40],
      [40, 200, 40],
    ];
    const app = await startApp();
    try {
      await chooseFiles(
        app,
        colours.map((colour, i) => file(`kept-${i}.png`, png(colour))),
      );
      await until(
        async () => {
          const now = await tiles(app);
          return now.length === 2 && now.every((tile) => tile?.shown);
        },
        'two shown tiles',
        30000,
      );
      const ids = (await storedImages(app)).map((image) => image.id);
      // The saved state names the references; the page after a reload reads them again.
      await until(async () => {
        const saved = await app.invoke('get_settings', { key: 'appState' });
        return saved.ok && saved.value?.inputImages?.length === 2;
      }, 'the saved references');
      await app.executeScript('window.__beforeReload = true; location.reload();');
      const strip = await until(
        async () => {
          if (await app.executeScript('return window.__beforeReload === true;').catch(() => true))
            return null;
          const now = await tiles(app).catch(() => []);
          return now.length === 2 && now.every((tile) => tile?.shown) ? now : null;
        },
        'the two tiles after the reload',
        30000,
      );
      assert.deepEqual(
        strip.map((tile) => tile.colour),
        colours,
      );
      // What the page read them from: each stored file's own bytes, by id.
      for (const [i, id] of ids.entries()) {
        const served = await app.executeAsync(
          `const [id, done] = arguments;
           fetch('app://localhost/__image/' + id).then(async (answer) => {
             const bytes = new Uint8Array(await answer.arrayBuffer());
             done({ status: answer.status, type: answer.headers.get('content-type'), bytes: Array.from(bytes) });
           }, (failure) => done({ failure: String(failure) }));`,
          [id],
        );
        assert.equal(served.status, 200, JSON.stringify(served));
        assert.equal(served.type, 'image/png');
        const stored = (await storedImages(app)).find((image) => image.id === id);
        assert.deepEqual(
          Buffer.from(served.bytes),
          readFileSync(stored.filePath),
          `the file of reference ${i}`,
        );
      }
    } finally {
      await app.close();
    }
  });

  test('a file that does not decode as an image is refused and nothing is stored', async () => {
    const app = await startApp();
    try {
      await chooseFiles(app, [file('x.png', 'these are not the bytes of a picture\n')]);
      await until(
        async () => (await pageText(app)).includes('图片添加失败：图片加载失败'),
        'the failure toast',
      );
      assert.deepEqual(await tiles(app), []);
      assert.deepEqual(await storedImages(app), []);
    } finally {
      await app.close();
    }
  });
});
