// What every browser test here shares: Chromium started through playwright-core with the standard flags and
// a fresh profile, and a fixture page (a folder with index.html and main.tsx) built with the app's own Vite
// plugins and served from loopback.
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const pagesDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const MEDIA_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

/** Chromium with the standard flags on the profile folder `userDataDir`; `options` go to playwright as they are. */
export function launchChromium(userDataDir, options = {}) {
  return chromium.launchPersistentContext(userDataDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_FLAGS,
    ...options,
  });
}

/** Listens on a free loopback port; answers the server and its base URL ("http://127.0.0.1:<port>/"). */
export async function listenOnLoopback(handler) {
  const server = createServer(handler);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, baseUrl: `http://127.0.0.1:${server.address().port}/` };
}

/** Closes a server from `listenOnLoopback`, dropping connections Chromium keeps open. */
export async function closeServer(server) {
  server?.closeAllConnections?.();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
}

/**
 * Builds the fixture page in web/browser-tests/<name> into a temporary folder, serves it from loopback (unknown paths
 * get the page document) and opens Chromium on a fresh profile. `viewport` sizes the window; with
 * `offline: true` every request that leaves 127.0.0.1 is aborted. Call `close()` once the tests are done.
 */
export async function openFixturePage(name, { viewport, offline = false } = {}) {
  // Vite and its plugins load only here, so a test that serves a plain page does not pay for them.
  const [{ build }, { default: react }, { default: tailwindcss }] = await Promise.all([
    import("vite"),
    import("@vitejs/plugin-react"),
    import("@tailwindcss/vite"),
  ]);
  const workDir = await mkdtemp(path.join(tmpdir(), `vardelle-${name}-`));
  let server;
  let context;
  const close = async () => {
    await context?.close();
    await closeServer(server);
    await rm(workDir, { recursive: true, force: true });
  };
  try {
    const outDir = path.join(workDir, "dist");
    await build({
      root: path.join(pagesDir, name),
      configFile: false,
      logLevel: "silent",
      base: "./",
      plugins: [react(), tailwindcss()],
      build: { outDir, emptyOutDir: true, target: "es2022" },
    });
    const listening = await listenOnLoopback(async (req, res) => {
      const pathname = new URL(req.url, "http://127.0.0.1").pathname;
      let file = path.join(outDir, path.normalize(pathname).replace(/^([/\\])+/, ""));
      if (!file.startsWith(outDir) || !existsSync(file) || pathname.endsWith("/"))
        file = path.join(outDir, "index.html");
      res.writeHead(200, { "content-type": MEDIA_TYPES[path.extname(file)] ?? "application/octet-stream" });
      res.end(await readFile(file));
    });
    server = listening.server;
    context = await launchChromium(path.join(workDir, "profile"), viewport ? { viewport } : {});
    if (offline)
      await context.route(
        (url) => url.hostname !== "127.0.0.1",
        (route) => route.abort(),
      );
    return { baseUrl: listening.baseUrl, context, close };
  } catch (error) {
    await close();
    throw error;
  }
}
