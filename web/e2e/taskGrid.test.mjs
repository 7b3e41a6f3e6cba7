// The history grid in Chromium, where layout, scrolling and the wheel are real: a fixture page (built
// here with the app's own Vite plugins) holds the filter bar and a grid of twelve tasks.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const fixtureDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "taskGridPage");
const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
const near = (actual, expected, message) => assert.ok(Math.abs(actual - expected) <= 1, `${message}: ${actual} vs ${expected}`);
const MEDIA_TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8" };

let workDir;
let server;
let baseUrl;
let context;

before(async () => {
  workDir = await mkdtemp(path.join(tmpdir(), "vardelle-grid-"));
  const outDir = path.join(workDir, "dist");
  await build({
    root: fixtureDir,
    configFile: false,
    logLevel: "silent",
    base: "./",
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true, target: "es2022" },
  });
  server = createServer(async (req, res) => {
    const pathname = new URL(req.url, "http://127.0.0.1").pathname;
    let file = path.join(outDir, path.normalize(pathname).replace(/^([/\\])+/, ""));
    if (!file.startsWith(outDir) || !existsSync(file) || pathname.endsWith("/")) file = path.join(outDir, "index.html");
    res.writeHead(200, { "content-type": MEDIA_TYPES[path.extname(file)] ?? "application/octet-stream" });
    res.end(await readFile(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  baseUrl = `http://127.0.0.1:${server.address().port}/`;
  context = await chromium.launchPersistentContext(path.join(workDir, "profile"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1100, height: 700 },
  });
});

after(async () => {
  await context?.close();
  server?.closeAllConnections?.();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  if (workDir) await rm(workDir, { recursive: true, force: true });
});


const cardBoxes = () =>
  Array.from(document.querySelectorAll(".task-card-wrapper")).map((wrapper) => {
    const rect = wrapper.getBoundingClientRect();
    return { id: wrapper.dataset.taskId, left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
  });
const selection = () => window.appStore.getState().selectedTaskIds;

test("task grid selection in Chromium", async (t) => {
  const page = await context.newPage();
  await page.goto(baseUrl);
  await page.waitForSelector(".task-card-wrapper");
  const boxes = await page.evaluate(cardBoxes);

  await t.test("three columns of 160 px cards, 1 rem apart", () => {
    assert.deepEqual(boxes.slice(0, 4).map((box) => box.id), ["t1", "t2", "t3", "t4"]);
    assert.equal(boxes[0].top, boxes[2].top);
    assert.equal(boxes[0].bottom - boxes[0].top, 160);
    assert.equal(boxes[1].left - boxes[0].right, 16);
    assert.equal(boxes[3].top - boxes[0].bottom, 16);
    assert.equal(boxes[3].left, boxes[0].left);
  });

  await t.test("a rectangle from the empty margin selects the cards it covers", async () => {
    await page.mouse.move(6, boxes[0].top + 20);
    await page.mouse.down();
    assert.equal(await page.evaluate(() => document.body.classList.contains("drag-selecting")), true);
    await page.mouse.move(boxes[1].left + 30, boxes[0].top + 60, { steps: 5 });
    assert.deepEqual(await page.evaluate(selection), ["t1", "t2"]);
    const drawn = await page.evaluate(() => {
      const rect = document.querySelector("[data-selection-rectangle]").getBoundingClientRect();
      return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
    });
    near(drawn.left, 6, "left");
    near(drawn.top, boxes[0].top + 20, "top");
    near(drawn.width, boxes[1].left + 24, "width");
    near(drawn.height, 40, "height");
  });

  await t.test("the Ctrl wheel during a drag is cancelled (the listener is not passive) and shows the hint", async () => {
    // The driver's wheel carries no held button, so the wheel a user turns mid-drag is sent from the page.
    const cancelled = await page.evaluate(() => {
      const wheel = new WheelEvent("wheel", { deltaY: 300, buttons: 1, ctrlKey: true, bubbles: true, cancelable: true });
      document.querySelector(".task-card-wrapper").dispatchEvent(wheel);
      return wheel.defaultPrevented;
    });
    assert.equal(cancelled, true);
    assert.equal(await page.evaluate(() => window.appStore.getState().toast?.message), "松开 Ctrl 键使用滚轮，或拖至边缘自动滚动");
  });

  await t.test("near the bottom edge the page scrolls by 15 px steps and the rectangle grows with it", async () => {
    await page.mouse.move(boxes[1].left + 30, 700 - 10, { steps: 3 });
    await page.waitForFunction(() => window.scrollY >= 150);
    await page.mouse.move(boxes[1].left + 30, 400, { steps: 2 });
    const stopped = await page.evaluate(() => window.scrollY);
    await page.waitForTimeout(150);
    assert.equal(await page.evaluate(() => window.scrollY), stopped, "scrolling stopped outside the margin");
    assert.equal(stopped % 15, 0);
    const covered = await page.evaluate(selection);
    const expected = (await page.evaluate(cardBoxes))
      .filter((box) => box.left < boxes[1].left + 30 && box.top < 400 && box.bottom > boxes[0].top + 20 - stopped)
      .map((box) => box.id);
    assert.deepEqual(covered, expected);
    await page.mouse.up();
    assert.equal(await page.evaluate(() => document.body.classList.contains("drag-selecting")), false);
    assert.equal(await page.locator("[data-selection-rectangle]").count(), 0);
  });

  await page.close();
});
