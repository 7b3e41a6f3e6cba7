// Benchmark (not part of the test suite): the history grid at scale in the
// real window. Seeds 1,000, 10,000 and 100,000 finished tasks, each with its own
// 1024 x 1024 PNG of about 2 MB, into temporary homes (rows written straight
// into data.sqlite), drives build/vardelle with every date shown ("全部") and
// prints, with the machine's load:
//   - page ready to the first screen's card images decoded, 1,000 vs 10,000;
//   - the web process's PSS (smaps_rollup) at the first screen, after
//     scrolling to the end and back, and after 60 s idle, against an empty home;
//   - frame times while scrolling the whole grid (scrollTop steps, one per
//     animation frame);
//   - the time a jumped-to screen takes to show its images;
//   - process start to first contentful paint, against a bare WebKitGTK window
//     loading a trivial page (build/bench/bare_webview), side by side;
//   - the same scroll over a trivial page as tall as the grid in the bare
//     window, right after each home's, so the ratio shows how much of the
//     frame time is the app's; for both, the web process's CPU time and page
//     faults a frame (without compositing, each frame is painted into a new
//     shared bitmap of the window's size, which the page faults fill);
//   - typing: the largest animation-frame gap and the p95 while "task 12" is
//     typed into the search box with real X key input, one character every
//     120 ms, once the whole list is in.
//
//   scripts/with-display.sh node e2e/bench-history.mjs    (needs build/vardelle
//   and build/bench/bare_webview; about 20 minutes and 3 GB of disk; SKIP_100K=1
//   leaves out the 100,000 tasks)
//
// The 10,000 and 100,000 tasks show as many distinct files (each its own row,
// id and preview), hard links to the 1,000 unique pictures, to keep the disk
// use at 2 GB. Targets: first screen within 1.5 s, the same for 10,000 and
// 100,000 as for 1,000; PSS at most 1.5 x the empty home's (1.6 x at 100,000);
// 95 % of frames within 33 ms and none over 100 ms; a jumped-to screen's images
// within 500 ms; no frame over 100 ms while typing; first paint at most 1.15 x
// the bare window's.
import { execFileSync } from 'node:child_process';
import { existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { sleep, startApp } from './harness.mjs';
import { largePicture, seedTasks, writePictures } from './historySeed.mjs';
import { clickElement } from './xinput.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const bareBinary = join(root, 'build', 'bench', 'bare_webview');
const IDLE_MS = Number(process.env.IDLE_MS ?? 60000);
const UNIQUE = Number(process.env.UNIQUE ?? 1000); // fewer for a quick check of the benchmark itself
const SCROLL_STEP_PX = Number(process.env.SCROLL_STEP_PX ?? 240);
const FCP_ROUNDS = Number(process.env.FCP_ROUNDS ?? 3);
// ONLY=start: the first paint and the first screens alone (no jumps, scrolling, memory or idle).
const ONLY_START = process.env.ONLY === 'start';
// Frames measured each way; the rest of the way is a jump, so a long history
// on a slow machine still ends. 300 frames of 240 px cover 1,000 tasks whole.
const FRAME_LIMIT = Number(process.env.FRAME_LIMIT ?? 300);
// Environment given to both the app and the bare window, to compare the web
// view's rendering modes side by side, e.g.
// WEBVIEW_ENV='{"WEBKIT_DISABLE_COMPOSITING_MODE":"1"}' or
// WEBVIEW_ENV='{"WEBKIT_SKIA_ENABLE_CPU_RENDERING":"1"}'.
const WEBVIEW_ENV = JSON.parse(process.env.WEBVIEW_ENV ?? '{}');
// ONLY=1000 measures the empty home and the 1,000 tasks alone (no first-paint
// rounds, no 10,000), for quicker comparisons.
const ONLY_THOUSAND = process.env.ONLY === '1000';
// ONLY=100000 measures the empty home and the 100,000 tasks alone; SKIP_100K=1
// leaves the 100,000 tasks out.
const ONLY_HUNDRED = process.env.ONLY === '100000';
const SKIP_100K = process.env.SKIP_100K === '1';
const TYPED = 'task 12';
const TYPING_DELAY_MS = 120;

const load = () => readFileSync('/proc/loadavg', 'utf8').trim().split(' ').slice(0, 3).join(' ');
const log = (...parts) => console.log(...parts);
const fmt = (ms) => `${ms.toFixed(0)} ms`;
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;
// A scroll's web-process work a frame: CPU time and page faults (4 kB each).
const work = (f) =>
  `${f.cpuPerFrame.toFixed(1)} ms of CPU and ${f.faultsPerFrame.toFixed(0)} page faults a frame`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// --- processes ---------------------------------------------------------------
// The fields of a /proc stat line after the command name (state first).
function statFields(stat) {
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

function processTable() {
  const table = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = statFields(stat);
      table.push({
        pid: Number(name),
        comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
        ppid: Number(fields[1]),
        start: Number(fields[19]),
      });
    } catch {}
  }
  return table;
}

function descendants(pid) {
  const table = processTable();
  const out = [];
  const walk = (parent) => {
    for (const p of table)
      if (p.ppid === parent) {
        out.push(p);
        walk(p.pid);
      }
  };
  walk(pid);
  return out;
}

// The app's web content process(es).
function webProcesses(appPid) {
  return descendants(appPid).filter((d) => d.comm.startsWith('WebKitWebProces'));
}

// PSS in kB of the app's web content process(es).
function webProcessPss(appPid) {
  let total = 0;
  for (const p of webProcesses(appPid)) {
    const rollup = readFileSync(`/proc/${p.pid}/smaps_rollup`, 'utf8');
    total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]);
  }
  if (total === 0) throw new Error('no web process found under ' + appPid);
  return total;
}

// CPU time (ms, 10 ms resolution) and minor page faults so far of the
// app's web content process(es), all threads.
function webProcessWork(appPid) {
  let cpuMs = 0;
  let faults = 0;
  for (const p of webProcesses(appPid)) {
    for (const thread of readdirSync(`/proc/${p.pid}/task`)) {
      try {
        const fields = statFields(readFileSync(`/proc/${p.pid}/task/${thread}/stat`, 'utf8'));
        faults += Number(fields[7]);
        cpuMs += (Number(fields[11]) + Number(fields[12])) * 10;
      } catch {} // a thread that ended meanwhile
    }
  }
  return { cpuMs, faults };
}

// Scrolls down and up as scrollWhole does; answers the frame statistics with
// the web process's CPU time and page faults per frame.
async function scrollDownAndUp(app) {
  const before = webProcessWork(app.appPid());
  const down = await scrollWhole(app, SCROLL_STEP_PX);
  const up = await scrollWhole(app, -SCROLL_STEP_PX);
  const after = webProcessWork(app.appPid());
  const frames = down.times.length + up.times.length;
  return {
    ...frameStats([...down.times, ...up.times]),
    whole: down.whole && up.whole,
    cpuPerFrame: (after.cpuMs - before.cpuMs) / frames,
    faultsPerFrame: (after.faults - before.faults) / frames,
  };
}

// When a process started, in ms since the epoch (10 ms resolution).
function processStartEpochMs(pid) {
  const btime = Number(/^btime (\d+)/m.exec(readFileSync('/proc/stat', 'utf8'))[1]);
  const ticks = Number(statFields(readFileSync(`/proc/${pid}/stat`, 'utf8'))[19]);
  return btime * 1000 + ticks * 10;
}

// --- page probes ---------------------------------------------------------------
// Resolves with performance.now() once every card on screen shows its decoded
// picture (and at least one card is on screen).
const SCREEN_DONE = `
  const wrappers = Array.from(document.querySelectorAll('.task-card-wrapper')).filter((w) => {
    const r = w.getBoundingClientRect();
    return r.bottom > 0 && r.top < innerHeight;
  });
  if (wrappers.length === 0) return null;
  const images = wrappers.map((w) => w.querySelector('img[data-image-id]'));
  if (images.some((i) => !i || !i.complete || i.naturalWidth === 0)) return null;
  return Promise.all(images.map((i) => i.decode().catch(() => {}))).then(() => performance.now());`;

async function firstScreenMs(app) {
  const deadline = Date.now() + 60000;
  for (;;) {
    const at = await app.executeAsync(
      `const done = arguments[0]; const check = () => { ${SCREEN_DONE} }; Promise.resolve(check()).then(done, () => done(null));`,
    );
    if (at !== null) {
      const ready = await app.executeScript(
        `return performance.getEntriesByType('navigation')[0].loadEventEnd;`,
      );
      return at - ready;
    }
    if (Date.now() > deadline) throw new Error('the first screen never showed its pictures');
    await sleep(20);
  }
}

// Jumps to a page offset; the time until that screen's pictures are decoded.
function jumpMs(app, y) {
  return app.executeAsync(
    `const [y, done] = arguments;
     const start = performance.now();
     window.scrollTo(0, y);
     const check = () => { ${SCREEN_DONE} };
     const frame = () => {
       Promise.resolve(check()).then((at) => {
         if (at !== null) done(at - start);
         else if (performance.now() - start > 20000) done(-1);
         else requestAnimationFrame(frame);
       });
     };
     requestAnimationFrame(frame);`,
    [y],
  );
}

// Scrolls by `step` px each animation frame for at most `frames` frames or to
// the end; answers the frame intervals and whether the end was reached.
function scrollChunk(app, step, frames) {
  return app.executeAsync(
    `const [step, frames, done] = arguments;
     const times = [];
     let last = null;
     const end = step > 0 ? document.documentElement.scrollHeight - innerHeight : 0;
     const frame = (t) => {
       if (last !== null) times.push(t - last);
       last = t;
       const atEnd = step > 0 ? scrollY >= end - 1 : scrollY <= 0;
       if (atEnd || times.length >= frames) return done({ times, atEnd });
       window.scrollTo(0, step > 0 ? Math.min(end, scrollY + step) : Math.max(0, scrollY + step));
       requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);`,
    [step, frames],
  );
}

// Scrolls towards the end (step > 0) or the top, measuring up to FRAME_LIMIT
// frames, then jumps the rest of the way; answers the frame intervals and
// whether the measured frames covered the whole way.
async function scrollWhole(app, step) {
  const times = [];
  for (;;) {
    const chunk = await scrollChunk(app, step, Math.min(40, FRAME_LIMIT - times.length));
    times.push(...chunk.times);
    if (chunk.atEnd) return { times, whole: true };
    if (times.length >= FRAME_LIMIT) {
      await app.executeScript(
        step > 0 ? 'scrollTo(0, document.documentElement.scrollHeight);' : 'scrollTo(0, 0);',
      );
      return { times, whole: false };
    }
  }
}

function frameStats(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const within = times.filter((t) => t <= 33.4).length / times.length;
  return {
    frames: times.length,
    within33: within,
    over100: times.filter((t) => t > 100).length,
    p95: sorted[Math.floor(sorted.length * 0.95)],
    worst: sorted[sorted.length - 1],
  };
}

// --- input ---------------------------------------------------------------------
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 60000 });

// Types TYPED into the search box, one key every TYPING_DELAY_MS, and answers
// the animation-frame gaps from the first key until the grid has settled
// after the last; the search is emptied again afterwards.
async function typingGaps(app) {
  const search = 'input[placeholder="搜索提示词、参数..."]';
  await app.executeScript('scrollTo(0, 0);');
  await clickElement(app, search);
  await sleep(500);
  await app.executeScript(`
    window.__typingGaps = [];
    let last = null;
    const frame = (t) => {
      if (last !== null) window.__typingGaps.push(t - last);
      last = t;
      if (!window.__typingStop) requestAnimationFrame(frame);
    };
    window.__typingStop = false;
    requestAnimationFrame(frame);`);
  xdotool('type', '--delay', TYPING_DELAY_MS, TYPED);
  await sleep(1500);
  const gaps = await app.executeScript('window.__typingStop = true; return window.__typingGaps;');
  const typed = await app.executeScript('return document.querySelector(arguments[0]).value;', [search]);
  if (typed !== TYPED)
    throw new Error(`the search box holds ${JSON.stringify(typed)}, not ${JSON.stringify(TYPED)}`);
  xdotool('key', 'ctrl+a', 'BackSpace');
  return frameStats(gaps);
}

// --- homes ---------------------------------------------------------------------
async function homeWithTasks(files) {
  const home = mkdtempSync(join(tmpdir(), 'vardelle-bench-home-'));
  if (files.length > 0) {
    const first = await startApp({ home });
    await first.invoke('get_all_tasks', {}); // opens data.sqlite, which makes its tables
    await first.close();
    seedTasks(home, files);
  }
  return home;
}

// The same scroll, down and up, over a page of plain bordered blocks as tall
// as the grid was, in the bare window: what the platform gives on this machine.
async function bareScroll(height) {
  const home = mkdtempSync(join(tmpdir(), 'vardelle-bench-bare-'));
  const bare = await startApp({
    home,
    binary: bareBinary,
    env: WEBVIEW_ENV,
    ready: 'return document.readyState === "complete";',
  });
  try {
    await bare.executeScript(
      `const [height] = arguments;
       const block = '<div style="height:158px;margin:0 0 16px;border:1px solid #ddd;border-radius:12px;padding:12px;font:14px sans-serif">a block of text</div>';
       document.body.style.margin = '0 16px';
       document.body.innerHTML = block.repeat(Math.ceil(height / 176));`,
      [height],
    );
    await sleep(500);
    return { ...(await scrollDownAndUp(bare)), load: load() };
  } finally {
    await bare.close();
    rmSync(home, { recursive: true, force: true });
  }
}

async function measureHome(label, files) {
  const home = await homeWithTasks(files);
  const app = await startApp({ home, env: WEBVIEW_ENV });
  try {
    const result = { label };
    if (files.length > 0) {
      // Every task shows whatever the hour: the seeded times reach back over a day.
      await app.executeAsync(
        `const done = arguments[0];
         const click = () => {
           const all = document.querySelector('button[title="显示全部日期"]');
           if (all) done(all.click());
           else requestAnimationFrame(click);
         };
         click();`,
      );
      // When the page is as high as every row (three cards a row, 176 px apart): the whole list is in.
      await app.executeScript(
        `const [rows] = arguments;
         const check = setInterval(() => {
           if (document.documentElement.scrollHeight < (rows - 1) * 176) return;
           window.__listedAt = performance.now() - performance.getEntriesByType('navigation')[0].loadEventEnd;
           clearInterval(check);
         }, 100);`,
        [Math.ceil(files.length / 3)],
      );
      result.firstScreen = await firstScreenMs(app);
      if (ONLY_START) return { ...result, load: load() };
      await sleep(1000);
      result.pssFirst = webProcessPss(app.appPid());
      const height = await app.executeScript('return document.documentElement.scrollHeight - innerHeight;');
      result.jumps = [];
      for (const at of [0.37, 0.81, 0.12, 0.63, 0.95]) {
        result.jumps.push(await jumpMs(app, Math.round(height * at)));
        await sleep(300);
      }
      await app.executeScript('scrollTo(0, 0);');
      await sleep(500);
      result.frames = await scrollDownAndUp(app);
      await sleep(1000);
      result.pssScrolled = webProcessPss(app.appPid());
      result.height = height;
    } else {
      await sleep(2000);
      result.pssFirst = webProcessPss(app.appPid());
    }
    await sleep(IDLE_MS);
    result.pssIdle = webProcessPss(app.appPid());
    if (files.length > 0) {
      result.listedAt = await app.executeScript('return window.__listedAt ?? null;');
      result.typingLoad = load();
      result.typing = await typingGaps(app);
    }
    result.load = load();
    return result;
  } finally {
    await app.close();
    rmSync(home, { recursive: true, force: true });
  }
}

// Process start to first contentful paint of one start of the program.
async function startToPaintMs(binary) {
  const home = mkdtempSync(join(tmpdir(), 'vardelle-bench-fcp-'));
  const app = await startApp({
    home,
    env: WEBVIEW_ENV,
    ...(binary ? { binary, ready: 'return document.readyState === "complete";' } : {}),
  });
  try {
    const paint = await (async () => {
      for (let i = 0; i < 200; i++) {
        const at = await app.executeScript(
          `const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
           return e ? performance.timeOrigin + e.startTime : null;`,
        );
        if (at) return at;
        await sleep(50);
      }
      throw new Error('no first-contentful-paint entry');
    })();
    return paint - processStartEpochMs(app.appPid());
  } finally {
    await app.close();
    rmSync(home, { recursive: true, force: true });
  }
}

// --- run -------------------------------------------------------------------------
if (!existsSync(bareBinary)) throw new Error(`${bareBinary} is missing: build the benchmarks first`);
log(
  `load at start (1, 5, 15 min): ${load()}; ${readFileSync('/proc/cpuinfo', 'utf8').match(/^processor/gm).length} cores`,
);
if (Object.keys(WEBVIEW_ENV).length > 0)
  log(`web view environment for the app and the bare window: ${JSON.stringify(WEBVIEW_ENV)}`);

// PICTURES names a folder that keeps the unique pictures from one run to the next (made when missing).
const keptPictures = process.env.PICTURES;
const pictures = keptPictures ?? mkdtempSync(join(tmpdir(), 'vardelle-bench-pictures-'));
try {
  let started = Date.now();
  const unique = [];
  for (let n = 0; n < UNIQUE; n += 50) {
    const folder = join(pictures, `u${n}`);
    const count = Math.min(50, UNIQUE - n);
    const kept = existsSync(folder) && readdirSync(folder).length === count;
    unique.push(
      ...(kept
        ? readdirSync(folder)
            .sort()
            .map((name) => join(folder, name))
        : writePictures(
            folder,
            Array.from({ length: count }, (_, i) => largePicture(n + i)),
          )),
    );
  }
  const size = readFileSync(unique[0]).length;
  log(
    `made ${UNIQUE} unique 1024x1024 PNGs (${(size / 1e6).toFixed(2)} MB each) in ${fmt(Date.now() - started)}`,
  );
  const linked = join(pictures, 'linked');
  rmSync(linked, { recursive: true, force: true });
  mkdirSync(linked);
  const linkedFiles = (count) =>
    Array.from({ length: count }, (_, n) => {
      const file = join(linked, `seeded-${String(n).padStart(6, '0')}.png`);
      if (!existsSync(file)) linkSync(unique[n % UNIQUE], file);
      return file;
    });
  const many = linkedFiles(10 * UNIQUE);

  const paint = { app: [], bare: [] };
  for (let round = 0; round < (ONLY_THOUSAND || ONLY_HUNDRED ? 0 : FCP_ROUNDS); round++) {
    paint.bare.push(await startToPaintMs(bareBinary));
    paint.app.push(await startToPaintMs(null));
  }

  const empty = ONLY_START ? null : await measureHome('empty home', []);
  const thousand = ONLY_HUNDRED
    ? null
    : await measureHome(`${unique.length.toLocaleString('en')} tasks`, unique);
  if (thousand && !ONLY_START) thousand.bare = await bareScroll(thousand.height);
  const tenThousand =
    ONLY_THOUSAND || ONLY_HUNDRED
      ? null
      : await measureHome(`${many.length.toLocaleString('en')} tasks`, many);
  if (tenThousand && !ONLY_START) tenThousand.bare = await bareScroll(tenThousand.height);
  const most = ONLY_THOUSAND || SKIP_100K ? null : linkedFiles(100 * UNIQUE);
  const hundredThousand = most ? await measureHome(`${most.length.toLocaleString('en')} tasks`, most) : null;
  if (hundredThousand && !ONLY_START) hundredThousand.bare = await bareScroll(hundredThousand.height);

  log('');
  if (paint.app.length > 0)
    log(
      `first contentful paint after process start (median of ${FCP_ROUNDS}): app ${fmt(median(paint.app))}, bare WebKitGTK window ${fmt(median(paint.bare))}, ratio ${(median(paint.app) / median(paint.bare)).toFixed(2)} (target <= 1.15) [app ${paint.app.map(fmt).join(', ')}; bare ${paint.bare.map(fmt).join(', ')}]`,
    );
  for (const r of [thousand, tenThousand, hundredThousand].filter(Boolean)) {
    log('');
    log(`${r.label} (load ${r.load}):`);
    log(`  page ready to first screen's images decoded: ${fmt(r.firstScreen)} (target <= 1500 ms)`);
    if (r.listedAt !== undefined)
      log(`  page ready to the whole list in: ${r.listedAt === null ? 'not by the end' : fmt(r.listedAt)}`);
    if (ONLY_START) continue;
    log(
      `  jumps, time to that screen's images: ${r.jumps.map(fmt).join(', ')}; worst ${fmt(Math.max(...r.jumps))} (target <= 500 ms)`,
    );
    const f = r.frames;
    log(
      `  scrolling ${f.whole ? 'the whole grid' : `the first and last ${FRAME_LIMIT} frames' worth of the grid (a jump between)`} down and up, ${SCROLL_STEP_PX} px a frame: ${f.frames} frames, ${(f.within33 * 100).toFixed(1)} % within 33 ms (target >= 95 %), ${f.over100} over 100 ms (target 0), p95 ${fmt(f.p95)}, worst ${fmt(f.worst)}; web process ${work(f)}`,
    );
    if (r.bare) {
      const b = r.bare;
      log(
        `  the same scroll over a plain page as tall in the bare WebKitGTK window (load ${b.load}): ${b.frames} frames, ${(b.within33 * 100).toFixed(1)} % within 33 ms, ${b.over100} over 100 ms, p95 ${fmt(b.p95)}, worst ${fmt(b.worst)}; web process ${work(b)}; app / bare p95 ${(f.p95 / b.p95).toFixed(2)}, CPU a frame ${(f.cpuPerFrame / b.cpuPerFrame).toFixed(2)}`,
      );
    }
    log(
      `  web process PSS: first screen ${mb(r.pssFirst)} (${(r.pssFirst / empty.pssFirst).toFixed(2)}x empty), after scrolling to the end and back ${mb(r.pssScrolled)} (${(r.pssScrolled / empty.pssFirst).toFixed(2)}x), after ${IDLE_MS / 1000} s idle ${mb(r.pssIdle)} (${(r.pssIdle / empty.pssIdle).toFixed(2)}x) (target <= ${r === hundredThousand ? '1.60' : '1.50'}x)`,
    );
    const t = r.typing;
    log(
      `  typing "${TYPED}" into the search, a key every ${TYPING_DELAY_MS} ms (load ${r.typingLoad}): ${t.frames} frames, largest gap ${fmt(t.worst)}, p95 ${fmt(t.p95)}, ${t.over100} over 100 ms (target 0)`,
    );
  }
  log('');
  if (empty)
    log(
      `empty home web process PSS: ${mb(empty.pssFirst)} at start, ${mb(empty.pssIdle)} after ${IDLE_MS / 1000} s idle (load ${empty.load})`,
    );
  if (thousand && tenThousand)
    log(
      `first screen, 10,000 / 1,000 tasks: ${(tenThousand.firstScreen / thousand.firstScreen).toFixed(2)}x`,
    );
  if (thousand && hundredThousand)
    log(
      `first screen, 100,000 / 1,000 tasks: ${(hundredThousand.firstScreen / thousand.firstScreen).toFixed(2)}x`,
    );
  log(`load at the end: ${load()}`);
} finally {
  rmSync(keptPictures ? join(pictures, 'linked') : pictures, { recursive: true, force: true });
}
