// Benchmark (not part of the test suite): memory over many generations.
//
//   scripts/with-display.sh node e2e/bench-backend-memory.mjs     (needs build/vardelle)
//
// In the real window with the real backend and a fake provider on loopback
// that answers at once with a 1 MB PNG, ROUNDS generations (default 300), one
// after another, each submitted with the composer's submit button and awaited
// until its task is done. At every 50th, and at the last, prints the PSS
// (smaps_rollup) of the host, its web process, its network process and the
// backend child, beside /proc/loadavg, and each one's ratio to its value
// after the 50th. Target: the backend's PSS after the last round within 1.2x
// of its value after the 50th (the page deletes each finished job once its
// image is stored; the backend also caps what finished jobs hold).
import { readFileSync, readdirSync } from 'node:fs';

import { startGenerationApp } from './generationApp.mjs';
import { sleep } from './harness.mjs';
import { makeNoisyPng } from './png.mjs';
import { until } from './testing.mjs';

const rounds = Number(process.env.ROUNDS ?? 300);
const every = 50;
const load = () => readFileSync('/proc/loadavg', 'utf8').trim().split(' ').slice(0, 3).join(' ');
const mb = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;

// The process table: parent and name of every process.
function processTable() {
  const table = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      table.set(Number(name), {
        ppid: Number(stat.slice(close + 2).split(' ')[1]),
        comm: stat.slice(stat.indexOf('(') + 1, close),
      });
    } catch {}
  }
  return table;
}

function pss(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]) * 1024;
  } catch {
    return 0;
  }
}

// Node names its main thread "MainThread", so the backend child is known by its program.
function isNode(pid) {
  try {
    return /(^|\/)node$/.test(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]);
  } catch {
    return false;
  }
}

// PSS of the host and of its descendants by kind.
function memory(hostPid) {
  const table = processTable();
  const descends = (pid) => {
    for (let p = table.get(pid)?.ppid; p; p = table.get(p)?.ppid) if (p === hostPid) return true;
    return false;
  };
  const sum = { host: pss(hostPid), web: 0, network: 0, backend: 0 };
  for (const [pid, { comm }] of table) {
    if (!descends(pid)) continue;
    if (comm.startsWith('WebKitWebProces')) sum.web += pss(pid);
    else if (comm.startsWith('WebKitNetworkPr')) sum.network += pss(pid);
    else if (isNode(pid)) sum.backend += pss(pid);
  }
  return sum;
}

// The lowest of a few readings over a few seconds: freed memory reaches the system in steps.
async function settledMemory(hostPid) {
  let lowest = null;
  for (let i = 0; i < 6; i++) {
    await sleep(500);
    const now = memory(hostPid);
    lowest = lowest
      ? Object.fromEntries(Object.entries(now).map(([k, v]) => [k, Math.min(v, lowest[k])]))
      : now;
  }
  return lowest;
}

const picture = makeNoisyPng(680, 500, { seed: 26 });
console.log(
  `bench-backend-memory: ${rounds} generations of a ${(picture.length / 1e6).toFixed(2)} MB PNG, load ${load()}`,
);
const run = await startGenerationApp({ imageBase64: picture.toString('base64') });
try {
  const hostPid = run.app.appPid();
  const editor = await until(() => run.findElement('[data-prompt-editor]'), 'the prompt editor');
  await run.app.request('POST', `/element/${editor}/click`, {});
  await run.app.request('POST', `/element/${editor}/value`, { text: 'a harbour at dawn' });
  const doneCount = async () =>
    (await run.command('get_all_tasks', {})).filter((task) => task.status === 'done').length;
  const failed = async () => (await run.command('get_all_tasks', {})).find((task) => task.status === 'error');
  let baseline = null;
  const started = Date.now();
  for (let round = 1; round <= rounds; round++) {
    await run.click('button[data-submit]:not([disabled])');
    await until(
      async () => {
        const error = await failed();
        if (error) throw new Error(`generation ${round} failed: ${error.error}`);
        return (await doneCount()) === round;
      },
      `generation ${round}`,
      60000,
    );
    if (round % every === 0 || round === rounds) {
      const m = await settledMemory(hostPid);
      baseline ??= m;
      const ratio = (k) => (m[k] / baseline[k]).toFixed(2);
      console.log(
        `after ${String(round).padStart(3)}: host ${mb(m.host)} (${ratio('host')}x), web process ${mb(m.web)} (${ratio('web')}x), ` +
          `network process ${mb(m.network)} (${ratio('network')}x), backend ${mb(m.backend)} (${ratio('backend')}x) ` +
          `[${((Date.now() - started) / 1000).toFixed(0)} s] load ${load()}`,
      );
      if (round === rounds && rounds > every) {
        const value = m.backend / baseline.backend;
        console.log(
          `backend PSS after ${rounds} against after ${every}: ratio ${value.toFixed(2)} (target <= 1.20) load ${load()}`,
        );
      }
    }
  }
} finally {
  await run.close();
}
