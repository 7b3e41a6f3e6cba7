// A small WebDriver client for end-to-end tests of the real build/vardelle.
//
//   import { startApp } from './harness.mjs';
//   const app = await startApp({ env, resourceDir, args });
//   try { ... } finally { await app.close(); }
//
// startApp(options) starts WebKitWebDriver on a free port with HOME,
// XDG_DATA_HOME and XDG_CONFIG_HOME in a fresh temporary folder, opens a session
// on build/vardelle --automation and waits until the page is loaded and the
// bridge is present. Options (all optional):
//   env          extra environment variables for the app (merged last)
//   resourceDir  a folder to use as the app's resource folder (the executable
//                is copied beside a `resources` link to it)
//   args         extra command-line arguments for the app
//   home         use this folder as the temporary home instead of a new one
//   binary       another WebKitGTK program to drive instead of build/vardelle
//                (it must accept --automation as the app does)
//   ready        the page script whose truthy answer means the page is ready
//                (default: the document is complete and the bridge present)
//   pageLoadStrategy  WebDriver's page load strategy: with 'none' scripts run
//                while the page still loads (default 'normal': each call
//                waits for the load to finish)
//   cwd          the folder the driver and the app start in (default: this
//                process's; the host looks for a development backend there)
// The returned object:
//   session                  the WebDriver session id
//   tmpHome                  the temporary home (removed by close() unless given)
//   invoke(cmd, args)        calls window.__VARDELLE__.invoke in the page;
//                            resolves to { ok: true, value } or { ok: false, err }
//   command(cmd, args)       the same call, resolving to its value; a refusal
//                            rejects with "<cmd> failed: <err>"
//   hasFocus(selector)       whether the page's focused element is the first
//                            one the selector matches
//   executeScript(src, args) runs a function body synchronously in the page
//                            (arguments as `arguments[i]`), resolves to its value
//   executeAsync(src, args)  same, the last argument is the completion callback
//   screenshot()             PNG bytes (Buffer) of the page
//   windowRect()             { x, y, width, height } of the window
//   request(method, path, body)  a raw WebDriver call on the session
//   appPid()                 the process id of the running vardelle
//   close()                  ends the session, stops the driver and the app,
//                            removes the temporary home; safe to call twice
// Every process started here runs in its own process group, which close() and
// the exit of the test process kill, so nothing is left behind.
import { spawn } from 'node:child_process';
import {
  copyFileSync,
  linkSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const appBinary = join(root, 'build', 'vardelle');
const appBinaryOverride = process.env.VARDELLE_BINARY;
const driverBinary = process.env.WEBKIT_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';

const liveGroups = new Set();
function killLiveGroups() {
  for (const pgid of liveGroups) {
    try {
      process.kill(-pgid, 'SIGKILL');
    } catch {}
  }
}
process.on('exit', killLiveGroups);
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    killLiveGroups();
    process.exit(128 + (signal === 'SIGINT' ? 2 : 15));
  });
}

function freePort() {
  return new Promise((res, rej) => {
    const server = createServer();
    server.once('error', rej);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => res(port));
    });
  });
}

// The first child process of the given one (the app the driver started).
function childPid(parent) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parent) return Number(name);
    } catch {}
  }
  throw new Error('the app process was not found');
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function wd(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok || (json.value && json.value.error)) {
    const v = json.value ?? {};
    throw new Error(`WebDriver ${method} ${path}: ${v.error ?? res.status} ${v.message ?? ''}`);
  }
  return json.value;
}

function prepareBinary(home, resourceDir) {
  if (!resourceDir) return appBinaryOverride ?? appBinary;
  const dir = join(home, 'app');
  mkdirSync(dir, { recursive: true });
  const exe = join(dir, 'vardelle');
  try {
    linkSync(appBinary, exe);
  } catch {
    copyFileSync(appBinary, exe);
  }
  symlinkSync(resolve(resourceDir), join(dir, 'resources'));
  return exe;
}

const appReady = 'return document.readyState === "complete" && !!window.__VARDELLE__;';

export async function startApp({
  env = {},
  resourceDir,
  args = [],
  home,
  binary: otherBinary,
  ready = appReady,
  pageLoadStrategy = 'normal',
  cwd,
} = {}) {
  const tmpHome = home ?? mkdtempSync(join(tmpdir(), 'vardelle-e2e-'));
  const ownsHome = !home;
  for (const d of ['data', 'config', 'cache']) mkdirSync(join(tmpHome, d), { recursive: true });
  const binary = otherBinary ?? prepareBinary(tmpHome, resourceDir);
  const port = await freePort();
  const childEnv = {
    // The app and its backend honour the proxy variables, and no loopback host is exempt: a proxy set
    // on the machine would stand between them and the fakes. A test that wants one passes it in env.
    ...Object.fromEntries(
      Object.entries(process.env).filter(
        ([name]) => !['http_proxy', 'https_proxy', 'all_proxy', 'no_proxy'].includes(name.toLowerCase()),
      ),
    ),
    HOME: tmpHome,
    XDG_DATA_HOME: join(tmpHome, 'data'),
    XDG_CONFIG_HOME: join(tmpHome, 'config'),
    XDG_CACHE_HOME: join(tmpHome, 'cache'),
    ...env,
  };
  const driver = spawn(driverBinary, [`--port=${port}`, '--host=127.0.0.1'], {
    env: childEnv,
    cwd,
    detached: true,
    stdio: ['ignore', 'ignore', process.env.E2E_VERBOSE ? 'inherit' : 'ignore'],
  });
  liveGroups.add(driver.pid);
  const base = `http://127.0.0.1:${port}`;
  let session;
  let closed = false;

  const close = async () => {
    if (closed) return;
    closed = true;
    if (session) {
      await Promise.race([wd(base, 'DELETE', `/session/${session}`).catch(() => {}), sleep(5000)]);
    }
    try {
      process.kill(-driver.pid, 'SIGTERM');
    } catch {}
    await Promise.race([
      new Promise((r) => (driver.exitCode !== null ? r() : driver.once('exit', r))),
      sleep(3000),
    ]);
    try {
      process.kill(-driver.pid, 'SIGKILL');
    } catch {}
    liveGroups.delete(driver.pid);
    if (ownsHome) rmSync(tmpHome, { recursive: true, force: true });
  };

  try {
    for (let i = 0; ; i++) {
      try {
        await wd(base, 'GET', '/status');
        break;
      } catch (e) {
        if (i > 100) throw new Error('WebKitWebDriver did not start', { cause: e });
        await sleep(100);
      }
    }
    const created = await wd(base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
          timeouts: { script: 60000, pageLoad: 30000, implicit: 0 },
          pageLoadStrategy,
        },
      },
    });
    session = created.sessionId;
    const s = (p) => `/session/${session}${p}`;
    const app = {
      session,
      tmpHome,
      request: (method, path, body) => wd(base, method, s(path), body),
      executeScript: (script, scriptArgs = []) =>
        wd(base, 'POST', s('/execute/sync'), { script, args: scriptArgs }),
      executeAsync: (script, scriptArgs = []) =>
        wd(base, 'POST', s('/execute/async'), { script, args: scriptArgs }),
      invoke: (cmd, cmdArgs) =>
        wd(base, 'POST', s('/execute/async'), {
          script: `const [cmd, args, done] = arguments;
            window.__VARDELLE__.invoke(cmd, args === null ? undefined : args).then(
              (value) => done({ ok: true, value: value === undefined ? null : value }),
              (err) => done({ ok: false, err: typeof err === 'string' ? err : String(err) }));`,
          args: [cmd, cmdArgs === undefined ? null : cmdArgs],
        }),
      hasFocus: (selector) =>
        app.executeScript('return document.activeElement === document.querySelector(arguments[0]);', [
          selector,
        ]),
      command: async (cmd, cmdArgs) => {
        const reply = await app.invoke(cmd, cmdArgs);
        if (!reply.ok) throw new Error(`${cmd} failed: ${reply.err}`);
        return reply.value;
      },
      screenshot: async () => Buffer.from(await wd(base, 'GET', s('/screenshot')), 'base64'),
      windowRect: () => wd(base, 'GET', s('/window/rect')),
      appPid: () => childPid(driver.pid),
      close,
    };
    for (let i = 0; ; i++) {
      const isReady = await app.executeScript(ready).catch(() => false);
      if (isReady) break;
      if (i > 200) throw new Error('the page did not finish loading');
      await sleep(50);
    }
    return app;
  } catch (e) {
    await close();
    throw e;
  }
}
