// Real input to the composer of a running app, for the end-to-end tests of the composer's views: keys,
// mouse buttons and the pointer from the X server through xdotool, the clipboard through xclip, and the
// saved state laid under a reloaded page the way a start of the app reads it.
//
//   const page = composerPage(app);
//   await page.reloadWith({ settings, appState })   the page again, over these saved values
//   await page.storePictures(colours)              ids of stored one-colour pictures
//   page.key('ctrl+a'), page.type('abc')           keys to the focused window
//   await page.clickAt(x, y, button)               a click at page coordinates
//   await page.movePointer(x, y), page.pointerTo(x, y), page.mouseDown(), page.mouseUp()
//   await page.rectOf(selector)                    the element's box, or null
//   await page.offerClipboard(type, bytes)         xclip serves the bytes under the type only
//   await page.storedAppState()                    the page's saved state
//
//   composerForFile((started) => ({ run, page } = started));
//     a generation app (generationApp.mjs) and its composer's page for all the tests of a file
import { execFileSync } from 'node:child_process';

import { startGenerationApp } from './generationApp.mjs';
import { reloadWithSaved, startedForFile, storeColourPictures } from './testing.mjs';
import { mainWindowId, offerClipboard, realInput, rectOf } from './xinput.mjs';

const xdo = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 20000 });

export function composerPage(app) {
  let windowId = null;
  let input = null; // real pointer input to the page as loaded (xinput.mjs); made again after a reload
  const clipboardOwners = [];

  const mainWindow = () => (windowId ??= mainWindowId(app));

  const script = (source, args = []) => app.executeScript(source, args);

  const command = (cmd, args) => app.command(cmd, args);

  async function pointerInput() {
    if (!input || !(await script(`return '__pointerSeen' in window;`))) input = await realInput(app);
    return input;
  }

  const movePointer = async (x, y) => (await pointerInput()).moveTo(x, y);

  return {
    command,
    script,
    hasFocus: (selector) => app.hasFocus(selector),
    movePointer,
    /** A click of the button (1 left, 3 right) at page coordinates. */
    clickAt: async (x, y, button = 1) => (await pointerInput()).clickAt(x, y, button),
    /** Moves the pointer without waiting for the page to see it (a drag hides pointer moves from the page). */
    pointerTo: (x, y) => input.pointerTo(x, y),
    mouseDown: () => xdo('mousedown', 1),
    mouseUp: () => xdo('mouseup', 1),
    /** Key presses, as xdotool names them, to the app's window. */
    key(...keys) {
      xdo('windowfocus', '--sync', mainWindow());
      xdo('key', '--clearmodifiers', ...keys);
    },
    /** Typed text, to the app's window. */
    type(text) {
      xdo('windowfocus', '--sync', mainWindow());
      xdo('type', '--delay', 40, text);
    },
    rectOf: (selector) => rectOf(app, selector),
    storedAppState: async () => (await command('get_settings', { key: 'appState' })) ?? {},
    /** Stores one picture per colour (a CSS colour, 64 x 64 px) and answers their ids in order. */
    storePictures: (colours) => storeColourPictures(app, colours, 64),
    /** The page again, over these saved values (see reloadWithSaved in testing.mjs). */
    async reloadWith({ settings = {}, appState = {} } = {}) {
      await reloadWithSaved(app, { settings, appState });
      input = await realInput(app);
    },
    /** Makes xclip the clipboard's owner, offering the bytes under this one type only. */
    async offerClipboard(type, bytes) {
      clipboardOwners.push(await offerClipboard(type, bytes));
    },
    /** Ends the clipboard owners this page started. */
    close() {
      for (const owner of clipboardOwners) if (owner.exitCode === null) owner.kill();
    },
  };
}

/**
 * A generation app with the real backend and a fake provider, and real input to its composer, for all the
 * tests of a file: `started` receives { run, page }; after the last test the page's clipboard owners end
 * and the app closes.
 */
export function composerForFile(started) {
  startedForFile(async () => {
    const run = await startGenerationApp();
    const page = composerPage(run.app);
    return {
      run,
      page,
      async close() {
        page.close();
        await run.close();
      },
    };
  }, started);
}
