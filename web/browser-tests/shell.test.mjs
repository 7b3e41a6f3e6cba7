// The page shell in Chromium as an ordinary web page: web/dist served from loopback, with a loopback
// stand-in for the code-hosting service's release API.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./support/chromium.mjs";

const distDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../dist");
const MEDIA_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".webmanifest": "application/manifest+json",
};

function listen(handler) {
  const server = createServer(handler);
  const sockets = new Set();
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const close = () =>
        new Promise((done) => {
          for (const socket of sockets) socket.destroy();
          server.close(() => done());
        });
      resolve({ url: `http://127.0.0.1:${server.address().port}`, close });
    });
  });
}

/** Serves web/dist like the desktop host (unknown paths get the page document) plus two test routes. */
async function startSiteServer() {
  const state = { offline: false, apiCalls: 0 };
  const server = await listen(async (req, res) => {
    if (state.offline) {
      req.socket.destroy();
      return;
    }
    const { pathname } = new URL(req.url, "http://127.0.0.1");
    if (pathname === "/broken") {
      res.writeHead(500, { "content-type": "text/html; charset=utf-8" });
      res.end("<!doctype html><title>broken</title><p>server error page</p>");
      return;
    }
    if (pathname === "/api/counter") {
      state.apiCalls += 1;
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ calls: state.apiCalls }));
      return;
    }
    let file = path.join(distDir, path.normalize(decodeURIComponent(pathname)).replace(/^([/\\])+/, ""));
    if (!file.startsWith(distDir) || !existsSync(file) || pathname.endsWith("/"))
      file = path.join(distDir, "index.html");
    const body = await readFile(file);
    res.writeHead(200, { "content-type": MEDIA_TYPES[path.extname(file)] ?? "application/octet-stream" });
    res.end(body);
  });
  return { ...server, state };
}

/** A stand-in for the release API: records each request and answers with the current `reply`. */
async function startReleaseServer() {
  const state = { requests: [], reply: { status: 404, body: { message: "Not Found" } } };
  const server = await listen((req, res) => {
    state.requests.push({ url: req.url, accept: req.headers.accept });
    res.writeHead(state.reply.status, {
      "content-type": "application/json",
      "access-control-allow-origin": "*",
    });
    res.end(typeof state.reply.body === "string" ? state.reply.body : JSON.stringify(state.reply.body));
  });
  return { ...server, state };
}

async function openBrowser(releaseApi) {
  const userDataDir = await mkdtemp(path.join(tmpdir(), "vardelle-chromium-"));
  const context = await launchChromium(userDataDir);
  if (releaseApi) {
    await context.addInitScript((url) => {
      window.__VARDELLE_RELEASE_API__ = url;
    }, releaseApi);
  }
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    close: async () => {
      await context.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

async function until(condition, what, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

describe("page shell in Chromium", () => {
  let site;
  let release;
  before(async () => {
    assert.ok(
      existsSync(path.join(distDir, "index.html")),
      "web/dist is missing: run the front-end build first",
    );
    site = await startSiteServer();
    release = await startReleaseServer();
  });
  after(async () => {
    await site?.close();
    await release?.close();
  });

  it("removes the settings keys from the address, keeping the other keys and the fragment", async () => {
    const browser = await openBrowser(release.url);
    try {
      const { page } = browser;
      await page.goto(`${site.url}/?foo=1&settings=&backendUrl=%20%20&bar=a%20b#frag`);
      await page.getByRole("heading", { name: "Vardelle" }).waitFor();
      await until(
        async () => (await page.evaluate(() => location.search)) === "?foo=1&bar=a%20b",
        "the clean address",
      );
      assert.equal(
        await page.evaluate(() => location.pathname + location.search + location.hash),
        "/?foo=1&bar=a%20b#frag",
      );
      assert.equal(await page.getByRole("button", { name: "设置" }).count(), 1);
      assert.equal(await page.evaluate(() => document.documentElement.lang), "zh-CN");
      await page.goBack();
      assert.equal(page.url(), "about:blank", "the address is replaced, not pushed");
    } finally {
      await browser.close();
    }
  });

  it("registers the service worker and serves the last good page offline, never the backend API", async () => {
    const browser = await openBrowser(release.url);
    site.state.offline = false;
    try {
      const { page } = browser;
      await page.goto(`${site.url}/`);
      const scope = await page.evaluate(async () => (await navigator.serviceWorker.ready).scope);
      assert.equal(scope, `${site.url}/`);
      await page.reload();
      await until(
        () => page.evaluate(() => navigator.serviceWorker.controller !== null),
        "the page under the worker",
      );

      const calls = await page.evaluate(async () => {
        const first = await (await fetch("/api/counter")).json();
        const second = await (await fetch("/api/counter")).json();
        return [first.calls, second.calls];
      });
      assert.deepEqual(calls, [calls[0], calls[0] + 1], "each /api/ request reaches the backend");

      // An error page is answered as it is but does not become the offline copy.
      const broken = await page.goto(`${site.url}/broken`);
      assert.equal(broken.status(), 500);
      assert.match(await page.content(), /server error page/);

      site.state.offline = true;
      await page.reload();
      await page.getByRole("heading", { name: "Vardelle" }).waitFor({ timeout: 5000 });
      assert.equal(await page.title(), "Vardelle");
      const offlineApi = await page.evaluate(() =>
        fetch("/api/counter").then(
          () => "answered",
          () => "failed",
        ),
      );
      assert.equal(offlineApi, "failed");
    } finally {
      site.state.offline = false;
      await browser.close();
    }
  });

  it("shows the update badge only for a release newer than the running version", async () => {
    const browser = await openBrowser(release.url);
    try {
      const { page } = browser;
      const badge = page.locator("a[data-update-badge]");
      const load = async (reply) => {
        release.state.reply = reply;
        const answered = page.waitForResponse((response) => response.url().startsWith(release.url));
        await page.goto(`${site.url}/`);
        await answered;
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
      };

      for (const reply of [
        { status: 200, body: { tag_name: "v0.4.13", html_url: "https://example.invalid/same" } },
        { status: 200, body: { tag_name: "v0.4.1" } },
        { status: 500, body: { message: "boom" } },
        { status: 200, body: "not json" },
      ]) {
        await load(reply);
        assert.equal(await badge.count(), 0, `no badge for ${JSON.stringify(reply)}`);
      }
      const last = release.state.requests.at(-1);
      assert.equal(last.url, "/repos/Quillory/vardelle/releases/latest");
      assert.equal(last.accept, "application/vnd.github.v3+json");

      await load({ status: 200, body: { tag_name: "v0.4.14" } });
      await badge.waitFor();
      assert.equal(await badge.textContent(), "新");
      assert.equal(await badge.getAttribute("title"), "新版本 v0.4.14");
      assert.equal(await badge.getAttribute("href"), "https://github.com/Quillory/vardelle/releases/latest");

      // Clicking opens the release page and hides the badge for the rest of the session.
      await browser.context.route("https://github.com/**", (route) =>
        route.fulfill({ body: "release page" }),
      );
      const popup = browser.context.waitForEvent("page");
      await badge.click();
      await (await popup).close();
      assert.equal(await badge.count(), 0);
      assert.equal(await page.evaluate(() => sessionStorage.getItem("version-dismissed")), "true");
      const before = release.state.requests.length;
      await load({ status: 200, body: { tag_name: "v0.5.0", html_url: "https://example.invalid/r" } });
      assert.equal(release.state.requests.length, before + 1, "the check runs on every load");
      assert.equal(await badge.count(), 0);
    } finally {
      await browser.close();
    }
  });
});
