// A real input method composing into the app: ibus with its libpinyin engine, under the test's X server.
// The test starts its own ibus daemon (its own socket, home and settings, no panel), starts the app with
// GTK_IM_MODULE=ibus on that daemon, selects the libpinyin engine while the field has the focus and types
// with xdotool, so that the web view sees what a user's input method makes: compositionstart, updates
// with the pinyin, and the chosen text at compositionend. The engine starts in full-width mode, so a digit
// typed into a number field arrives as a composed full-width digit ("２").
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { composerPage } from './composerPage.mjs';
import { sleep, startApp } from './harness.mjs';
import { startedForFile, until } from './testing.mjs';

const EDITOR = '[data-prompt-editor]';
const FIELD = '[aria-labelledby="settings-panel-title"] input[type="number"]';
const token = (index) => `\u2063@图${index + 1}\u2064`;

// An ibus daemon of the test's own: everything it reads and writes under one temporary folder.
function startInputMethod() {
  const dir = mkdtempSync(join(tmpdir(), 'vardelle-ibus-'));
  for (const sub of ['config/glib-2.0/settings', 'cache', 'data'])
    mkdirSync(join(dir, sub), { recursive: true });
  writeFileSync(
    join(dir, 'config/glib-2.0/settings/keyfile'),
    '[com/github/libpinyin/ibus-libpinyin/libpinyin]\ninit-full=true\n',
  );
  const address = `unix:path=${join(dir, 'ibus.socket')}`;
  const env = {
    ...process.env,
    HOME: dir,
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_DATA_HOME: join(dir, 'data'),
    IBUS_ADDRESS: address,
    GSETTINGS_BACKEND: 'keyfile',
  };
  const daemon = spawn(
    'ibus-daemon',
    [
      '--panel=disable',
      '--emoji-extension=disable',
      '--config=/usr/libexec/ibus-memconf',
      `--address=${address}`,
    ],
    { env, stdio: 'ignore', detached: true },
  );
  return {
    address,
    /** Switches the daemon to libpinyin; the first tries can fail while the app's input context is being made. */
    async selectPinyin() {
      let last;
      for (let i = 0; i < 80; i++) {
        // The set reports a failure even when the engine is switched; what `ibus engine` answers counts.
        try {
          execFileSync('ibus', ['engine', 'libpinyin'], { env, stdio: 'pipe', timeout: 10000 });
        } catch {
          // checked below
        }
        try {
          last = execFileSync('ibus', ['engine'], {
            env,
            encoding: 'utf8',
            stdio: 'pipe',
            timeout: 10000,
          }).trim();
          if (last === 'libpinyin') return;
        } catch (error) {
          last = `${error.message} ${error.stderr}`;
        }
        await sleep(250);
      }
      throw new Error(`ibus did not switch to libpinyin: ${last}`);
    },
    stop() {
      try {
        process.kill(-daemon.pid, 'SIGTERM');
      } catch {
        // already gone
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

let app;
let page;
let ime;
startedForFile(
  async () => {
    const started = startInputMethod();
    const running = await startApp({ env: { IBUS_ADDRESS: started.address, GTK_IM_MODULE: 'ibus' } });
    return {
      app: running,
      ime: started,
      async close() {
        await running.close();
        started.stop();
      },
    };
  },
  (started) => {
    ({ app, ime } = started);
    page = composerPage(app);
  },
);

// Records the composition events a selector's element sees, and what the editor holds at each.
const WATCH = `
  window.__compositions = [];
  const target = document.querySelector(arguments[0]);
  for (const type of ['compositionstart', 'compositionupdate', 'compositionend']) {
    target.addEventListener(type, (event) => window.__compositions.push(type + ':' + (event.data ?? '')), true);
  }`;
const compositions = () => page.script('return window.__compositions;');

describe('an input method composing', () => {
  test('Chinese composed after a chip that ends the prompt stays after it, on its line, and is stored', async () => {
    const [id] = await page.storePictures(['#c03']);
    await page.reloadWith({ appState: { prompt: `你好${token(0)}`, inputImages: [{ id, dataUrl: '' }] } });
    await until(() => page.rectOf(`${EDITOR} .mention-tag`), 'the chip at the end of the prompt', 30000);
    await page.script(WATCH, [EDITOR]);
    const editor = await page.rectOf(EDITOR);
    const chip = await page.rectOf(`${EDITOR} .mention-tag`);
    await page.clickAt(chip.right + 30, editor.bottom - 4);
    await until(() => page.hasFocus(EDITOR), 'the focused editor');
    await ime.selectPinyin();

    page.type('shijie');
    await until(
      async () => (await compositions()).some((event) => event.startsWith('compositionupdate:')),
      'the pinyin being composed',
    );
    page.key('space');
    await until(
      async () => (await page.storedAppState()).prompt === `你好${token(0)}世界`,
      'the composed 世界 after the chip in the stored prompt',
      20000,
    );
    const events = await compositions();
    assert.equal(events[0], 'compositionstart:', `a real composition: ${events}`);
    assert.equal(events.at(-1), 'compositionend:世界');
    const shown = await page.script(`
      const editor = document.querySelector('${EDITOR}');
      const chip = editor.querySelector('.mention-tag').getBoundingClientRect();
      const range = document.createRange();
      const text = [...editor.childNodes].find((node) => node.nodeType === 3 && node.data.includes('世界'));
      range.selectNodeContents(text);
      const words = range.getBoundingClientRect();
      return { text: editor.textContent, sameLine: Math.abs(words.top - chip.top) < chip.height, after: words.left >= chip.right - 1 };`);
    assert.equal(
      shown.text.replace(/\u200b/g, ''),
      '你好@图1世界',
      'the editor shows the chip and the composed text, no pinyin letters',
    );
    assert.equal(shown.sameLine, true, 'the composed text is on the chip’s line');
    assert.equal(shown.after, true, 'the composed text is right of the chip');
  });

  test('a full-width digit composed into the retries field is stored as that number', async () => {
    await page.reloadWith({});
    const open = () => page.script(`return !!document.querySelector('${FIELD}');`);
    await page.script(`document.querySelector('header button[aria-label="设置"]').click();`);
    await until(open, 'the settings panel');
    await page.script(WATCH, [FIELD]);
    await page.script(`document.querySelector('${FIELD}').focus();`);
    page.key('ctrl+a');
    await ime.selectPinyin();

    page.type('3');
    await until(
      async () => (await compositions()).includes('compositionend:３'),
      'the full-width ３ composed and committed',
      20000,
    );
    await until(
      () => page.script(`return document.querySelector('${FIELD}').value;`).then((value) => value === '3'),
      'the field showing 3',
    );
    page.key('Escape');
    await until(async () => !(await open()), 'the panel to close');
    await page.script(`document.querySelector('header button[aria-label="设置"]').click();`);
    await until(open, 'the settings panel again');
    assert.equal(
      await page.script(`return document.querySelector('${FIELD}').value;`),
      '3',
      'the stored retries',
    );
  });
});
