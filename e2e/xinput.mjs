// Real X input for one app of the harness: pointer moves, buttons and keys go
// through the X server with xdotool, so WebKitGTK reports them as it does for
// a user. Points are given in the page's client coordinates.
//
//   const input = await realInput(app);
//   await input.moveTo(x, y);          // resolves once the page has seen the move
//   input.press(); input.release();    // the primary button
//   await input.clickAt(x, y, button); // button 1 (the default) or 3
//   input.pointerTo(x, y);             // a move the page need not see (a drag hides moves from it)
//   input.type('text'); input.key('Escape');
//
//   mainWindowId(app), xdotool(...args), await clickElement(app, selector)   for tests that move the
//   pointer within the main window instead
//   await offerClipboard(type, bytes)  xclip owns the clipboard, offering the bytes under that type
import { execFileSync, spawn } from 'node:child_process';

import { until } from './testing.mjs';

export const xdotool = (...args) =>
  execFileSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 10000 });

/** The app's main window (GTK's hidden leader window has the same name, not the size). */
export function mainWindowId(app) {
  const ids = xdotool('search', '--pid', app.appPid(), '--name', '^Vardelle$').trim().split('\n');
  for (const id of ids) {
    if (/Width: 1280/.test(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', timeout: 10000 })))
      return id;
  }
  throw new Error('main window not found among ' + ids.join(', '));
}

/**
 * Clicks the middle of the first element the selector finds with the real mouse, moved within the main
 * window (the page fills it).
 */
export async function clickElement(app, selector) {
  const box = await app.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    [selector],
  );
  xdotool('mousemove', '--window', mainWindowId(app), box.x, box.y);
  xdotool('click', 1);
}

const WATCH_POINTER = `
  if (!window.__pointerSeen) {
    window.__pointerSeen = null;
    document.addEventListener('mousemove', (e) => { window.__pointerSeen = { x: e.clientX, y: e.clientY }; }, true);
  }`;

/**
 * Focuses the main window and finds where the page's client origin lies on the screen, from pointer moves
 * the page has seen. Call it again after the page has been loaded anew.
 */
export async function realInput(app) {
  await app.executeScript(WATCH_POINTER);
  // A loaded machine may take long to hand the focus over.
  execFileSync('xdotool', ['windowfocus', '--sync', mainWindowId(app)], { timeout: 20000 });
  // A move the page saw before this one (WebKit's own, after a load or a layout) must not count as it.
  await app.executeScript('window.__pointerSeen = null;');
  // Two moves: the first goes to a point the pointer is unlikely to be at already, the second 20 px to the
  // right of it, so that the page sees it as a change from the first wherever that was.
  const start = { x: 400 + (Date.now() % 97), y: 300 };
  xdotool('mousemove', start.x, start.y);
  const first = await until(() => app.executeScript('return window.__pointerSeen;'), 'a pointer move');
  xdotool('mousemove', start.x + 20, start.y + 10);
  const second = await until(
    () => app.executeScript(`const p = window.__pointerSeen; return p.x !== ${first.x} ? p : null;`),
    'a second pointer move',
  );
  const offset = { x: start.x + 20 - second.x, y: start.y + 10 - second.y };

  const moveTo = async (x, y) => {
    x = Math.round(x);
    y = Math.round(y);
    xdotool('mousemove', x + offset.x, y + offset.y);
    await until(
      () => app.executeScript(`const p = window.__pointerSeen; return !!p && p.x === ${x} && p.y === ${y};`),
      `the pointer at ${x},${y}`,
    );
  };
  return {
    moveTo,
    press: () => xdotool('mousedown', 1),
    release: () => xdotool('mouseup', 1),
    clickAt: async (x, y, button = 1) => {
      await moveTo(x, y);
      xdotool('click', button);
    },
    pointerTo: (x, y) => xdotool('mousemove', Math.round(x) + offset.x, Math.round(y) + offset.y),
    type: (text) => xdotool('type', '--delay', 40, text),
    key: (name) => xdotool('key', name),
  };
}

/** The page box of the first element matching the selector, or null. */
export function rectOf(app, selector) {
  return app.executeScript(
    `const element = document.querySelector(arguments[0]);
     if (!element) return null;
     const r = element.getBoundingClientRect();
     return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };`,
    [selector],
  );
}

/**
 * Makes xclip the clipboard's owner, offering the bytes under this one media type only, and waits until the
 * clipboard offers it (ending xclip again when it never does). Answers the xclip process: it serves the
 * bytes until another owner takes over or it is killed.
 */
export async function offerClipboard(type, bytes) {
  const owner = spawn('xclip', ['-selection', 'clipboard', '-t', type, '-i'], {
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  owner.stdin.end(bytes);
  const offered = () => {
    try {
      const targets = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], {
        encoding: 'utf8',
        timeout: 10000,
        stdio: ['ignore', 'pipe', 'ignore'],
      });
      return targets.split('\n').includes(type);
    } catch {
      return false;
    }
  };
  try {
    await until(offered, `the clipboard to offer ${type}`);
  } catch (error) {
    owner.kill();
    throw error;
  }
  return owner;
}
