// The real executable with the real backend service and a fake OpenAI-style
// provider on loopback, set up for generating: one provider profile that
// points at the fake provider, picked up by the page the way a user does it
// (the settings panel lists it and makes it active), plus the small pieces of
// real input the large-image tests and benchmarks need (xdotool keys and
// mouse in the window, a picked file).
//
//   const run = await startGenerationApp({ imageBase64, provider, home });
//     provider: the fake provider's options (fakeProvider.mjs); home: the
//     harness's home to use (kept by close(), for a second start on it)
//   run.app, run.provider, run.backendUrl, run.profile
//   await run.click(locator), run.findElement(locator), run.command(cmd, args)
//   await run.addImageFile(pngBuffer)  picks it in the composer's file input
//   run.mouse(clientX, clientY) ...    xdotool pointer moves in page coordinates
//   run.mouse.rightClick(x, y)         a right click there (the page's context menu)
//   await run.paintMask(index, from, to)  one mask stroke on a reference tile's picture, saved
//   await run.close()
//
// The backend runs from a private resource folder holding the built bundle,
// linked, so that a test swapping the build's backend folder changes nothing
// here.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startFakeOpenAi } from './fakeProvider.mjs';
import { sleep, startApp } from './harness.mjs';
import { backendAccess, builtBackend, elementActions, place, startedForFile, until } from './testing.mjs';
import { mainWindowId } from './xinput.mjs';

export const API_KEY = 'sk-e2e-large-images-7d1e03b2';
export const PROFILE_NAME = 'Loopback provider';

const x11 = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', timeout: 20000 });

export async function startGenerationApp({ imageBase64, provider: providerOptions = {}, home } = {}) {
  const backend = builtBackend();
  for (const file of Object.values(backend)) {
    if (!existsSync(file)) throw new Error(`the built backend is missing ${file}`);
  }
  const resources = mkdtempSync(join(tmpdir(), 'vardelle-large-resources-'));
  mkdirSync(join(resources, 'backend'));
  place(backend.node, join(resources, 'backend', 'node'));
  place(backend.server, join(resources, 'backend', 'server.mjs'));
  const provider = await startFakeOpenAi(API_KEY, {
    revisedPrompt: 'revised by the fake provider',
    ...providerOptions,
    ...(imageBase64 === undefined ? {} : { imageBase64 }),
  });
  let app;
  const close = async () => {
    await app?.close();
    await provider.close();
    rmSync(resources, { recursive: true, force: true });
  };
  try {
    app = await startApp({ resourceDir: resources, env: backendAccess.env, ...(home ? { home } : {}) });
  } catch (error) {
    await close();
    throw error;
  }

  const command = (cmd, args) => app.command(cmd, args);
  const { findElement, click } = elementActions(app);

  const input = windowInput(app);
  const { mouse, key } = input;

  // The page picks the profile up from the backend when the settings panel opens.
  const backendUrl = (await command('ensure_backend_service')).baseUrl;
  const created = await fetch(`${backendUrl}/api/provider-profiles`, {
    method: 'POST',
    headers: backendAccess.headers({ 'Content-Type': 'application/json' }),
    body: JSON.stringify({
      name: PROFILE_NAME,
      type: 'openai',
      baseUrl: `${provider.url}/v1`,
      model: 'gpt-image-2',
      mode: 'normal',
      apiKey: API_KEY,
    }),
  });
  if (created.status !== 200) throw new Error(`creating the profile failed: ${await created.text()}`);
  const { profile } = await created.json();
  const SETTINGS = '//div[@role="dialog" and @aria-labelledby="settings-panel-title"]';
  await click('header button[aria-label="设置"]');
  await until(
    () => findElement(`${SETTINGS}//h3[normalize-space()="编辑配置"]`),
    'the profile in the settings panel',
    20000,
  );
  await click(`${SETTINGS}//button[@aria-label="关闭"]`);
  await until(async () => (await findElement(SETTINGS)) === null, 'the settings panel to close');

  const run = {
    app,
    provider,
    resources,
    backendUrl,
    profile,
    command,
    findElement,
    click,
    mouse,
    key,
    ...input,
    close,
  };
  return run;
}

/**
 * Real input in the app's window: xdotool pointer and keys in page coordinates, a file picked in the
 * composer's file input, and a mask painted with the mouse.
 *   mouse.move/down/up/click/rightClick(x, y), key(...keys), await rect(selector),
 *   await addImageFile(pngBuffer), await paintMask(index, from, to)
 */
export function windowInput(app) {
  const { findElement, click } = elementActions(app);
  // The window's top left corner on the screen; the web view fills the window.
  const windowId = mainWindowId(app);
  const origin = (() => {
    const info = x11('xwininfo', ['-id', windowId]);
    return {
      x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]),
      y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]),
    };
  })();
  const xdotool = (...args) => x11('xdotool', args.map(String));
  const mouse = {
    move: (x, y) => xdotool('mousemove', Math.round(origin.x + x), Math.round(origin.y + y)),
    down: () => xdotool('mousedown', 1),
    up: () => xdotool('mouseup', 1),
    click: (x, y) => {
      mouse.move(x, y);
      xdotool('click', 1);
    },
    rightClick: (x, y) => {
      mouse.move(x, y);
      xdotool('click', 3);
    },
  };
  const key = (...keys) => {
    xdotool('windowfocus', '--sync', windowId);
    xdotool('key', '--clearmodifiers', ...keys);
  };

  const input = {
    mouse,
    key,
    /** The element's box in page coordinates. */
    rect: (selector) =>
      app.executeScript(
        `const box = document.querySelector(arguments[0])?.getBoundingClientRect();
         return box ? { x: box.x, y: box.y, width: box.width, height: box.height } : null;`,
        [selector],
      ),
    /**
     * Adds the PNG as a reference image through the composer's file input.
     * Under automation WebKit answers a file chooser with the files WebDriver
     * was given, so the path goes to the input the standard way (Element Send
     * Keys), as a picked file.
     */
    async addImageFile(png) {
      const file = join(app.tmpHome, `reference-${Date.now()}-${png.length}.png`);
      writeFileSync(file, png);
      const fileInput = await until(() => findElement('input[type="file"]'), 'the file input');
      await app.request('POST', `/element/${fileInput}/value`, { text: file });
    },
    /**
     * Opens the mask editor on the reference tile `index`, paints one stroke across the middle of the
     * picture from `from` to `to` of its width with the real mouse, and saves; the caller waits for what
     * the save shows.
     */
    async paintMask(index, from, to) {
      await click(`[data-input-image-index="${index}"] button[title="添加遮罩"]`);
      const save = '//button[normalize-space()="保存" and not(@disabled)]';
      await until(() => findElement(save), 'the mask editor', 60000);
      const canvas = await input.rect('canvas[data-mask-canvas]');
      mouse.move(canvas.x + canvas.width * from, canvas.y + canvas.height / 2);
      mouse.down();
      mouse.move(canvas.x + canvas.width * to, canvas.y + canvas.height / 2);
      mouse.up();
      await click(save);
    },
  };
  return input;
}

/** One generation app for all the tests of a file (or of a describe block); `started` receives it. */
export function generationAppForFile(started, options) {
  startedForFile(() => startGenerationApp(options), started);
}

export { sleep };
