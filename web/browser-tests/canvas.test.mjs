// The canvas image helpers in Chromium, on a blank page served from loopback.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { closeServer, launchChromium, listenOnLoopback } from "./support/chromium.mjs";
import {
  MASK_AND_PNG_CASES,
  canvasModuleSource,
  installCanvasModule,
  runCanvasCases,
} from "./canvasCases.mjs";

let server;
let baseUrl;
let profileDir;
let context;

before(async () => {
  ({ server, baseUrl } = await listenOnLoopback((_req, res) => {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end("<!doctype html><meta charset=utf-8><title>canvas helpers</title>");
  }));
  profileDir = await mkdtemp(path.join(tmpdir(), "vardelle-canvas-"));
  context = await launchChromium(profileDir);
});

after(async () => {
  await context?.close();
  await closeServer(server);
  if (profileDir) await rm(profileDir, { recursive: true, force: true });
});

test("canvas helpers in Chromium", async (t) => {
  const page = await context.newPage();
  await page.goto(baseUrl);
  const exported = await page.evaluate(installCanvasModule, canvasModuleSource());
  for (const name of ["loadImageElement", "checkMaskAgainstImage", "renderMaskPreview", "maskTargetFirst"]) {
    assert.ok(exported.includes(name), `module exports ${name}`);
  }
  const results = await page.evaluate(runCanvasCases);
  const names = results.map((r) => r.name);
  for (const name of MASK_AND_PNG_CASES) assert.ok(names.includes(name), `case "${name}" exists`);
  for (const result of results) {
    await t.test(result.name, () => assert.ok(result.ok, result.error));
  }
  const subset = await page.evaluate(runCanvasCases, MASK_AND_PNG_CASES);
  assert.deepEqual(
    subset.map((r) => r.name),
    MASK_AND_PNG_CASES,
  );
  await page.close();
});
