// Benchmark (not part of the test suite): large pictures in the real window.
//
//   scripts/with-display.sh node e2e/bench-large-image.mjs     (needs build/vardelle)
//
// 1. A 30 MB PNG reference: the largest gap between the page's animation
//    frames (requestAnimationFrame timestamps) while it is added (pasted with
//    Ctrl+V), shown in the strip, opened in the lightbox and submitted to the
//    fake provider on loopback. Target: no gap over 150 ms. Baseline in the
//    same run: the same steps with a 0.3 MB picture. Each window first waits
//    for its frames to settle after start, and each figure comes with the page
//    thread's longest block (a gap far longer than it was spent painting).
// 2. The mask editor's undo history: the web process's memory (PSS) after 40
//    strokes across a 1920x1920 mask, less its memory with the editor open
//    before the first stroke. Target: at most 150 MB. Reference: 40 full
//    RGBA copies of the mask would hold 590 MB.
// 3. A provider that answers at once with a 4 MB PNG: the time from the
//    answer of the poll that finds the job done to the output on the card,
//    decoded. Target: at most 300 ms. Baseline in the same run: a 4x4 PNG.
// Each figure is printed with /proc/loadavg (the machine may be shared: a
// high load makes the frame gaps and times noisy) and as a ratio to its target.
// 4. Copying a 4096x4096 output from its card's context menu (right click,
//    "复制", xdotool): the largest frame gap from the click to the toast
//    "图片已复制". Target: no gap over 150 ms.
// 5. Opening the mask editor on a 4000x3000 noisy JPEG (about 3 MB) from its
//    reference tile: the largest frame gap from the click until the editor is
//    ready and its entry animation is over. Target: no gap over 150 ms.
//    Baseline for 4 and 5 in the same run: the same steps in a window whose
//    page has no Worker (set away before its first use), so that all the image
//    work is done on the page thread.
// 0. Idle frame gaps for IDLE_MS (default 5000) of the app's page and, in the
//    same run, of a bare WebKitGTK window's trivial page: what the platform
//    gives here. Also says whether the web view reports longtask entries.
// ROUNDS (default 3) sets how often step 3 runs per picture (median taken);
// ONLY (default idle,reference,mask,card,copy,maskopen) picks the steps; STEPS=1
// prints the requests after the done poll in step 3; SMALL_ONLY=1 skips the
// 30 MB picture.
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startGenerationApp } from './generationApp.mjs';
import { PNG_BASE64, filesOf } from './fakeProvider.mjs';
import { makeNoisyJpeg } from './jpegFixture.mjs';
import { sleep, startApp } from './harness.mjs';
import { makeNoisyPng } from './png.mjs';
import { pictureShown, until } from './testing.mjs';

const rounds = Number(process.env.ROUNDS ?? 3);
const idleMs = Number(process.env.IDLE_MS ?? 5000);
const bareBinary = join(dirname(fileURLToPath(import.meta.url)), '..', 'build', 'bench', 'bare_webview');
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (label, value, unit, target, extra = '') =>
  console.log(
    `${label}: ${value.toFixed(1)} ${unit} (target <= ${target} ${unit}, ratio ${(value / target).toFixed(2)}) load ${load()}${extra}`,
  );

// Frame gaps: one requestAnimationFrame loop for the page's life; a stage
// starts by resetting the maximum and ends by reading it after two more frames.
const FRAME_MONITOR = `
  if (!window.__frames) {
    const f = (window.__frames = { max: 0, last: 0, gaps: [] });
    const tick = (now) => {
      if (f.last) {
        const gap = now - f.last;
        if (gap > f.max) f.max = gap;
        if (gap > 100) f.gaps.push(Math.round(gap));
      }
      f.last = now;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    // The page thread's longest block: the largest gap between zero-delay timer turns. A frame gap
    // much longer than it was spent painting or compositing, not in the page's scripts.
    const spin = () => {
      const now = performance.now();
      if (now - f.turn > f.block) f.block = now - f.turn;
      f.turn = now;
      setTimeout(spin, 0);
    };
    f.turn = performance.now();
    f.block = 0;
    setTimeout(spin, 0);
  }
  window.__frames.max = 0;
  window.__frames.block = 0;
  window.__frames.turn = performance.now();
  window.__frames.gaps = [];
  window.__frames.last = performance.now();`;

async function stage(run, what, body) {
  await run.app.executeScript(FRAME_MONITOR);
  const started = Date.now();
  await body();
  const gaps = await run.app.executeAsync(
    `const done = arguments[0];
     requestAnimationFrame(() => requestAnimationFrame(() => done({ max: window.__frames.max, block: window.__frames.block, gaps: window.__frames.gaps })));`,
  );
  return { what, max: gaps.max, block: gaps.block, gaps: gaps.gaps, ms: Date.now() - started };
}

const tileImage = (index) =>
  `const img = document.querySelector('[data-input-image-index="${index}"] img');
   return !!img && img.complete && img.naturalWidth > 0;`;

// Waits until a whole second of frames comes without a gap over 100 ms (at most
// 30 s) and answers how long that took. A fresh window's first seconds hold
// gaps of 1-2 s of their own, which would otherwise count against the first step.
async function settle(run) {
  const started = Date.now();
  while (Date.now() - started < 30000) {
    const max = await run.app.executeAsync(`const done = arguments[0];
      let last = 0, max = 0; const end = performance.now() + 1000;
      const tick = (now) => { if (last) max = Math.max(max, now - last); last = now;
        if (now < end) requestAnimationFrame(tick); else done(max); };
      requestAnimationFrame(tick);`);
    if (max < 100) break;
  }
  return Date.now() - started;
}

/** Add, show, lightbox and submit of one reference picture; answers the stages. */
async function referenceRun(png, label) {
  const run = await startGenerationApp();
  try {
    console.log(`${label}: the new window's frames settled after ${await settle(run)} ms`);
    const stages = [];
    stages.push(
      await stage(run, 'add and show in the strip', async () => {
        await run.addImageFile(png);
        await until(() => run.app.executeScript(tileImage(0)), 'the tile picture', 120000);
        await sleep(300);
      }),
    );
    // The lightbox opens from an ordinary tile while another image is the mask target.
    await run.addImageFile(makeNoisyPng(480, 360, { seed: 7 }));
    await until(() => run.app.executeScript(tileImage(1)), 'the second tile', 60000);
    await run.paintMask(1, 0.4, 0.6);
    await until(
      async () => (await run.app.executeScript('return document.body.innerText;')).includes('遮罩已保存'),
      'the mask to be saved',
      60000,
    );
    await until(() => run.app.executeScript(tileImage(1)), 'the big tile after the mask moved first', 60000);

    stages.push(
      await stage(run, 'open in the lightbox', async () => {
        const tile = await run.rect('[data-input-image-index="1"]');
        run.mouse.click(tile.x + tile.width / 2, tile.y + tile.height / 2);
        await pictureShown(run.app, '[data-lightbox-root] img', 'the lightbox picture', 120000);
        await sleep(300);
      }),
    );
    run.key('Escape');
    await until(
      async () => (await run.findElement('[data-lightbox-root]')) === null,
      'the lightbox to close',
    );

    const editor = await run.rect('[data-prompt-editor]');
    run.mouse.click(editor.x + 20, editor.y + editor.height / 2);
    run.key('ctrl+a');
    run.key('BackSpace');
    await run.app.request('POST', `/element/${await run.findElement('[data-prompt-editor]')}/value`, {
      text: 'a large reference',
    });
    stages.push(
      await stage(run, 'submit', async () => {
        await run.click('button[data-submit]:not([disabled])');
        await until(() => run.provider.requests.length > 0, 'the request at the provider', 180000);
        await pictureShown(run.app, '[data-task-card] img[data-image-id]', 'the output on the card', 180000);
        await sleep(300);
      }),
    );
    const sent = filesOf(run.provider.requests[0]).map((file) => file.bytes.length);
    for (const s of stages) {
      line(
        `${label} ${s.what}: largest frame gap`,
        s.max,
        'ms',
        150,
        ` [${s.ms} ms; gaps over 100 ms: ${s.gaps.join(', ') || 'none'}; longest page-thread block ${s.block.toFixed(0)} ms]`,
      );
    }
    console.log(`${label}: the provider received files of ${sent.join(' and ')} bytes`);
    return stages;
  } finally {
    await run.close();
  }
}

// The web process of the app: the WebKitWebProcess descendant of its pid.
function webProcessPss(appPid) {
  const parents = new Map();
  const names = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      parents.set(Number(name), Number(stat.slice(close + 2).split(' ')[1]));
      names.set(Number(name), stat.slice(stat.indexOf('(') + 1, close));
    } catch {}
  }
  const descends = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === appPid) return true;
    return false;
  };
  let total = 0;
  for (const [pid, name] of names) {
    if (!name.startsWith('WebKitWebProces') || !descends(pid)) continue;
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) * 1024;
  }
  if (total === 0) throw new Error('no web process found');
  return total;
}

async function settledPss(pid) {
  // The lowest of readings over 12 s: the web view's allocator hands freed memory back to the system a few
  // seconds late, and garbage is collected in that time too.
  let lowest = Infinity;
  for (let i = 0; i < 24; i++) {
    await sleep(500);
    lowest = Math.min(lowest, webProcessPss(pid));
  }
  return lowest;
}

async function maskUndoRun() {
  const run = await startGenerationApp();
  try {
    await run.addImageFile(makeNoisyPng(1920, 1920, { seed: 3, noise: 0 }));
    await until(() => run.app.executeScript(tileImage(0)), 'the tile', 60000);
    await run.click('[data-input-image-index="0"] button[title="添加遮罩"]');
    await until(
      () => run.findElement('//button[normalize-space()="保存" and not(@disabled)]'),
      'the mask editor',
      60000,
    );
    const size = await run.app.executeScript(
      `const c = [...document.querySelectorAll('canvas')].find((c) => c.width === 1920 && c.height === 1920);
       return c ? [c.width, c.height] : null;`,
    );
    if (!size) throw new Error('the mask canvas is not 1920x1920');
    await sleep(1000);
    const pid = run.app.appPid();
    const before = await settledPss(pid);
    const canvas = await run.rect('canvas[data-mask-canvas]');
    const strokeAt = (i) => {
      // Strokes right across the picture, one row after another, each a few moves long.
      const y = canvas.y + canvas.height * ((i + 0.5) / 40);
      run.mouse.move(canvas.x + 4, y);
      run.mouse.down();
      for (let k = 1; k <= 4; k++)
        run.mouse.move(canvas.x + (canvas.width - 8) * (k / 4) + 4, y + (k % 2 ? 6 : -6));
      run.mouse.up();
    };
    strokeAt(0);
    await until(() => run.findElement('button[title="撤销"]:not([disabled])'), 'the undo button');
    const afterOne = await settledPss(pid);
    for (let i = 1; i < 40; i++) strokeAt(i);
    await sleep(1000);
    const after = await settledPss(pid);
    const delta = (after - before) / 1e6;
    line(
      'mask editor: memory of 40 undo steps on a 1920x1920 mask (web process PSS after 40 strokes less before the first)',
      delta,
      'MB',
      150,
      ` [before ${(before / 1e6).toFixed(0)} MB, after 1 stroke ${(afterOne / 1e6).toFixed(0)} MB, after 40 ${(after / 1e6).toFixed(0)} MB; strokes 2 to 40: ${((after - afterOne) / 1e6).toFixed(0)} MB; 40 full RGBA copies: ${((40 * 1920 * 1920 * 4) / 1e6).toFixed(0)} MB]`,
    );
    // All 40 come back: 40 undos, then the button is disabled.
    for (let i = 0; i < 40; i++) await run.click('button[title="撤销"]:not([disabled])');
    const left = await run.findElement('button[title="撤销"]:not([disabled])');
    console.log(
      `mask editor: after 40 undos the undo button is ${left ? 'still enabled (wrong)' : 'disabled'}`,
    );
  } finally {
    await run.close();
  }
}

async function doneToCardRun() {
  const big = makeNoisyPng(1400, 1000, { seed: 11 });
  const run = await startGenerationApp();
  try {
    await run.app.executeScript(`
      if (!window.__polls) {
        window.__polls = [];
        const original = window.fetch;
        window.fetch = function (input, init) {
          const url = typeof input === 'string' ? input : input?.url ?? String(input);
          const answer = original.call(this, input, init);
          // Status polls only: a linked image's own GET (/images/<n>) is part of the time measured.
          if (new RegExp('/api/images/jobs/[^/?]+([?]|$)').test(url) && (!init || !init.method || init.method === 'GET')) {
            answer.then(() => window.__polls.push(performance.now()), () => {});
          }
          return answer;
        };
      }`);
    const results = { tiny: [], big: [] };
    let prompt = 0;
    for (let round = 0; round < rounds; round++) {
      for (const [kind, base64] of [
        ['tiny', PNG_BASE64],
        ['big', big.toString('base64')],
      ]) {
        run.provider.setImage(base64);
        const editor = await run.findElement('[data-prompt-editor]');
        await run.app.request('POST', `/element/${editor}/click`, {});
        await run.app.request('POST', `/element/${editor}/value`, { text: ` p${prompt++}` });
        const before = await run.app.executeScript(
          `return document.querySelectorAll('[data-task-card]').length;`,
        );
        await run.app.executeScript(
          `
          window.__polls.length = 0;
          window.__cardAt = null;
          window.__cardIn = null;
          window.__imgIn = null;
          const count = arguments[0];
          const look = () => {
            const cards = document.querySelectorAll('[data-task-card]');
            const card = cards.length > count ? cards[0] : null;
            const img = card ? card.querySelector('img[data-image-id]') : null;
            if (card && window.__cardIn === null) window.__cardIn = performance.now();
            if (img && img.complete && img.naturalWidth > 0) window.__cardAt = performance.now();
            else requestAnimationFrame(look);
          };
          requestAnimationFrame(look);
          // The moment the card's <img> gets its src, as it happens rather than at the next frame.
          const seenSrc = new MutationObserver(() => {
            const cards = document.querySelectorAll('[data-task-card]');
            const img = cards.length > count ? cards[0].querySelector('img') : null;
            if (img && img.getAttribute('src') && window.__imgIn === null) {
              window.__imgIn = performance.now();
              seenSrc.disconnect();
            }
          });
          window.__imgLoadEv = null;
          document.addEventListener('load', (event) => {
            if (event.target.tagName === 'IMG' && window.__imgIn !== null && window.__imgLoadEv === null) window.__imgLoadEv = performance.now();
          }, { capture: true });
          seenSrc.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });`,
          [before],
        );
        await run.click('button[data-submit]:not([disabled])');
        const seen = await until(
          () =>
            run.app.executeScript(
              'return window.__cardAt === null ? null : { card: window.__cardAt, cardIn: window.__cardIn, imgIn: window.__imgIn, loadEv: window.__imgLoadEv, polls: window.__polls.slice() };',
            ),
          'the output on the card',
          60000,
        );
        const lastPoll = seen.polls.filter((t) => t <= seen.card).at(-1);
        // Where the time goes: the requests after the done poll, from the page's resource timing.
        const steps = await run.app.executeScript(
          `
          const from = arguments[0];
          return performance.getEntriesByType('resource')
            .filter((e) => e.responseEnd >= from && e.name.includes('/images/jobs/'))
            .map((e) => e.name.replace(/^.*\\/images\\/jobs\\/[^/?]+/, 'GET ') + ' ' +
              Math.round(e.startTime - from) + '..' + Math.round(e.responseEnd - from))
            .concat(performance.getEntriesByType('mark')
              .filter((e) => e.startTime >= from && e.name.startsWith('vardelle:'))
              .map((e) => e.name.slice(9) + ' ' + Math.round(e.startTime - from)));`,
          [lastPoll],
        );
        if (process.env.STEPS)
          console.log(
            `${kind}: ${steps.join('; ')}; card seen ${Math.round(seen.cardIn - lastPoll)}; img src seen ${Math.round(seen.imgIn - lastPoll)}; load event ${Math.round(seen.loadEv - lastPoll)}; img loaded ${Math.round(seen.card - lastPoll)}`,
          );
        results[kind].push({ ms: seen.card - lastPoll, polls: seen.polls.length });
        await until(
          async () =>
            (await run.app.executeScript(
              `return document.querySelectorAll('[data-task-card] [data-task-running], [data-task-card]').length;`,
            )) > before,
          'the card',
        );
        await sleep(500);
      }
    }
    const bigMs = median(results.big.map((r) => r.ms));
    const tinyMs = median(results.tiny.map((r) => r.ms));
    line(
      `done poll to image on the card, 4 MB PNG (${big.length} bytes), median of ${rounds}`,
      bigMs,
      'ms',
      300,
      ` [4x4 PNG baseline ${tinyMs.toFixed(1)} ms, ratio to it ${(bigMs / tinyMs).toFixed(2)}; polls per task ${results.big.map((r) => r.polls).join(',')}]`,
    );
  } finally {
    await run.close();
  }
}

// Idle frame gaps, side by side: the app's page with nothing to do, and a bare
// WebKitGTK window's trivial page (build/bench/bare_webview), so that the gaps
// above can be weighed against what the platform gives on this machine.
async function idleGapsOf(binary) {
  const home = mkdtempSync(join(tmpdir(), 'vardelle-bench-idle-'));
  const app = await startApp({
    home,
    ...(binary ? { binary, ready: 'return document.readyState === "complete";' } : {}),
  });
  try {
    await sleep(1000);
    await app.executeScript(
      FRAME_MONITOR +
        `
      window.__frames.all = [];
      const f = window.__frames;
      const note = (now) => { f.all.push(now); if (f.all.length < 100000) requestAnimationFrame(note); };
      requestAnimationFrame(note);`,
    );
    await sleep(idleMs);
    return await app.executeScript(`
      const t = window.__frames.all, gaps = [];
      for (let i = 1; i < t.length; i++) gaps.push(t[i] - t[i - 1]);
      gaps.sort((a, b) => a - b);
      return { frames: t.length, max: gaps.at(-1) ?? 0, p95: gaps[Math.floor(gaps.length * 0.95)] ?? 0,
               over100: gaps.filter((g) => g > 100).length,
               longtask: typeof PerformanceObserver !== 'undefined' &&
                 (PerformanceObserver.supportedEntryTypes ?? []).includes('longtask') };`);
  } finally {
    await app.close();
    rmSync(home, { recursive: true, force: true });
  }
}

async function idleGapsRun() {
  const fmt = (r) =>
    `largest ${r.max.toFixed(0)} ms, p95 ${r.p95.toFixed(1)} ms, ${r.over100} over 100 ms in ${r.frames} frames`;
  const app = await idleGapsOf(null);
  const bare = existsSync(bareBinary) ? await idleGapsOf(bareBinary) : null;
  console.log(
    `idle frame gaps over ${idleMs} ms: app ${fmt(app)}; bare WebKitGTK window ${bare ? fmt(bare) : `not measured (${bareBinary} missing)`}` +
      `${bare ? `; ratio of largest ${(app.max / Math.max(bare.max, 1)).toFixed(2)}` : ''} load ${load()} [longtask entries ${app.longtask ? 'available' : 'not available'} in this web view]`,
  );
}

// One window for the copy or the mask opening; `withheld` takes the page's
// Worker away before anything uses it, so that the page thread does it all.
async function heavyWindow(withheld) {
  const run = await startGenerationApp();
  if (withheld) await run.app.executeScript('window.Worker = undefined;');
  return run;
}

const pageText = (run) => run.app.executeScript('return document.body.innerText;');

/** Polls until the page shows the text and answers when (Date.now()); fails at once on the failure text. */
async function textShown(run, text, failure, timeoutMs = 180000) {
  return until(
    async () => {
      const shown = await pageText(run);
      if (failure && shown.includes(failure)) throw new Error(`the page shows "${failure}"`);
      return shown.includes(text) ? Date.now() : null;
    },
    `the text "${text}"`,
    timeoutMs,
  );
}

function heavyLine(label, s, shownMs) {
  line(
    `${label}: largest frame gap`,
    s.max,
    'ms',
    150,
    ` [${shownMs} ms to it; gaps over 100 ms: ${s.gaps.join(', ') || 'none'}; longest page-thread block ${s.block.toFixed(0)} ms]`,
  );
}

async function copyRun(png, withheld) {
  const label = `copy of a 4096x4096 output${withheld ? ', without the image worker (all on the page thread)' : ''}`;
  const run = await heavyWindow(withheld);
  try {
    run.provider.setImage(png.toString('base64'));
    const editor = await run.findElement('[data-prompt-editor]');
    await run.app.request('POST', `/element/${editor}/click`, {});
    await run.app.request('POST', `/element/${editor}/value`, { text: 'a large output' });
    await run.click('button[data-submit]:not([disabled])');
    const picture = '[data-task-card] img[data-image-id]';
    await pictureShown(run.app, picture, 'the output on its card', 300000);
    await sleep(1000);
    console.log(`${label}: the window's frames settled after ${await settle(run)} ms`);
    let shownMs = 0;
    const s = await stage(run, 'copy', async () => {
      const box = await run.rect(picture);
      run.mouse.rightClick(box.x + box.width / 2, box.y + box.height / 2);
      const entry = await until(
        () =>
          run.app.executeScript(
            `const button = [...document.querySelectorAll('[role="menu"] button')].find((b) => b.textContent.trim() === '复制');
         const r = button?.getBoundingClientRect();
         return r ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`,
          ),
        'the context menu',
      );
      const clicked = Date.now();
      run.mouse.click(entry.x, entry.y);
      shownMs = (await textShown(run, '图片已复制', '复制失败')) - clicked;
      await sleep(300);
    });
    heavyLine(`${label}, click on "复制" to the toast`, s, shownMs);
    return s;
  } finally {
    await run.close();
  }
}

async function maskOpenRun(withheld) {
  const label = `mask editor opening a 4000x3000 noisy JPEG${withheld ? ', without the image worker (all on the page thread)' : ''}`;
  const run = await heavyWindow(withheld);
  try {
    const jpeg = await makeNoisyJpeg(run.app, 4000, 3000, { seed: 9, grain: 64, quality: 0.9 });
    await run.addImageFile(jpeg);
    await until(() => run.app.executeScript(tileImage(0)), 'the tile', 300000);
    await sleep(1000);
    console.log(`${label} (${jpeg.length} bytes): the window's frames settled after ${await settle(run)} ms`);
    let shownMs = 0;
    const s = await stage(run, 'open', async () => {
      const button = await run.rect('[data-input-image-index="0"] button[title="添加遮罩"]');
      const clicked = Date.now();
      run.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
      await until(
        () => run.findElement('//button[normalize-space()="保存" and not(@disabled)]'),
        'the mask editor',
        300000,
      );
      shownMs = Date.now() - clicked;
      // The entry animation takes 0.3 s; its last frames count too.
      await sleep(400);
    });
    heavyLine(`${label}, click to the editor ready`, s, shownMs);
    return s;
  } finally {
    await run.close();
  }
}

const only = (process.env.ONLY ?? 'idle,reference,mask,card,copy,maskopen')
  .split(',')
  .map((part) => part.trim());
console.log(`load at start ${load()}`);
if (only.includes('idle')) await idleGapsRun();
if (only.includes('reference')) {
  const large = makeNoisyPng(3600, 2800, { seed: 5 });
  console.log(`reference picture: 3600x2800, ${large.length} bytes`);
  await referenceRun(makeNoisyPng(400, 260, { seed: 6 }), 'baseline 0.3 MB reference');
  if (!process.env.SMALL_ONLY) await referenceRun(large, '30 MB reference');
}
if (only.includes('mask')) await maskUndoRun();
if (only.includes('card')) await doneToCardRun();
if (only.includes('copy')) {
  const png = makeNoisyPng(4096, 4096, { seed: 13, noise: 7 });
  console.log(`copied picture: 4096x4096 PNG, ${png.length} bytes`);
  const page = await copyRun(png, true);
  const worker = await copyRun(png, false);
  console.log(
    `copy: largest frame gap with the image worker against the page thread alone: ratio ${(worker.max / page.max).toFixed(2)} load ${load()}`,
  );
}
if (only.includes('maskopen')) {
  const page = await maskOpenRun(true);
  const worker = await maskOpenRun(false);
  console.log(
    `mask editor opening: largest frame gap with the image worker against the page thread alone: ratio ${(worker.max / page.max).toFixed(2)} load ${load()}`,
  );
}
