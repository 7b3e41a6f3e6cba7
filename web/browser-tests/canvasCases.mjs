// The canvas helpers' cases for real engines. Any page can run them: install the module with
// `installCanvasModule(canvasModuleSource())` (it lands on window.__canvasImage), then run `runCanvasCases()`.
// Both page functions are self-contained, so a driver may send their source text (Function.prototype.toString)
// as a script: Playwright's page.evaluate in Chromium, WebDriver's execute-async in the WebKitGTK window.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const helperFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../src/lib/canvasImage.ts");

/** The canvas helpers as one ES module text (they import types only, so the file stands alone). */
export function canvasModuleSource() {
  const output = ts.transpileModule(readFileSync(helperFile, "utf8"), {
    compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext, isolatedModules: true },
    fileName: helperFile,
  });
  return output.outputText;
}

/** Page side: imports the module text and puts its exports on window.__canvasImage. */
export async function installCanvasModule(source) {
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  try {
    window.__canvasImage = await import(url);
    // As the page's image client does: the body behind a URL, read with the page's fetch.
    window.__canvasImage.setImageBlobReader(async (source) => (await fetch(source)).blob());
  } finally {
    URL.revokeObjectURL(url);
  }
  return Object.keys(window.__canvasImage).sort();
}

/**
 * A WebDriver execute-async script that installs the helpers and runs the cases; call it with the arguments
 * [canvasModuleSource(), names or null]. It answers the results, or {failure} when the install itself failed.
 */
export function canvasCasesWebDriverScript() {
  return `const done = arguments[arguments.length - 1];
(${installCanvasModule})(arguments[0])
  .then(() => (${runCanvasCases})(arguments[1] || undefined))
  .then(done, (error) => done({ failure: String((error && error.stack) || error) }));`;
}

/** The cases that must also pass in the WebKitGTK page: mask coverage and PNG re-encoding. */
export const MASK_AND_PNG_CASES = [
  "encodeImageAsPng re-encodes a JPEG as PNG at its natural size",
  "blobToPng converts a blob and revokes its object URL, also on failure",
  "maskBlobAsPng passes a PNG through untouched",
  "maskBlobAsPng passes an untyped body as PNG",
  "maskBlobAsPng re-encodes a JPEG mask",
  "checkMaskAgainstImage refuses a mask that is opaque everywhere",
  "checkMaskAgainstImage reads cleared, one-pixel and half-transparent masks",
  "checkMaskAgainstImage and renderMaskPreview refuse a mask of another size",
  "renderMaskPreview tints a cleared mask with alpha 148",
  "renderMaskPreview rounds the overlay alpha halves up",
  "renderMaskPreview leaves the image unchanged under an opaque mask",
];

/**
 * Page side: runs every case (or only the named ones) and answers [{name, ok, error}]. Needs the helpers on
 * window.__canvasImage. Self-contained: it may use nothing from this module's scope.
 */
export async function runCanvasCases(only) {
  const C = window.__canvasImage;
  if (!C) throw new Error("window.__canvasImage is not installed");
  const T = {
    load: "图片加载失败",
    exportFailed: "图片导出失败",
    notPainted: "请先涂抹需要编辑的区域",
    size: "遮罩尺寸与遮罩主图不一致，请重新绘制遮罩",
  };
  const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

  function check(condition, message) {
    if (!condition) throw new Error(message);
  }
  function same(actual, expected, what) {
    check(
      actual === expected,
      `${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`,
    );
  }
  async function rejectsWith(promise, text, what) {
    let failure = null;
    try {
      await promise;
    } catch (error) {
      failure = error;
    }
    check(failure !== null, `${what}: expected a failure "${text}", got success`);
    check(failure instanceof Error, `${what}: expected an Error, got ${String(failure)}`);
    same(failure.message, text, what);
  }
  // A canvas painted pixel by pixel; paint(x, y) gives [r, g, b, a].
  function paintedCanvas(width, height, paint) {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    const image = context.createImageData(width, height);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        image.data.set(paint(x, y), (y * width + x) * 4);
      }
    }
    context.putImageData(image, 0, 0);
    return canvas;
  }
  const pngUrl = (w, h, paint) => paintedCanvas(w, h, paint).toDataURL("image/png");
  const jpegUrl = (w, h, paint) => paintedCanvas(w, h, paint).toDataURL("image/jpeg", 0.9);
  const maskUrl = (w, h, alpha) => pngUrl(w, h, (x, y) => [0, 0, 0, alpha(x, y)]);
  const pattern = (x, y) => [(x * 40) % 256, (y * 60) % 256, (x * y * 13) % 256, 255];

  async function bytesOf(blobOrUrl) {
    const blob = typeof blobOrUrl === "string" ? await (await fetch(blobOrUrl)).blob() : blobOrUrl;
    return new Uint8Array(await blob.arrayBuffer());
  }
  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }
  async function isPng(blob) {
    const head = (await bytesOf(blob)).slice(0, 8);
    return PNG_SIGNATURE.every((byte, i) => head[i] === byte);
  }
  async function pixelsOf(url) {
    const image = await C.loadImageElement(url);
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    return { width: canvas.width, height: canvas.height, data };
  }
  async function blobUrlPixels(blob) {
    const url = URL.createObjectURL(blob);
    try {
      return await pixelsOf(url);
    } finally {
      URL.revokeObjectURL(url);
    }
  }
  function near(actual, expected, tolerance, what) {
    check(
      Math.abs(actual - expected) <= tolerance,
      `${what}: expected ${expected} ± ${tolerance}, got ${actual}`,
    );
  }

  const cases = [];
  const test = (name, run) => cases.push({ name, run });

  test("loadImageElement decodes a data URL with its natural size", async () => {
    const image = await C.loadImageElement(pngUrl(3, 2, pattern));
    same(image.naturalWidth, 3, "width");
    same(image.naturalHeight, 2, "height");
  });

  test("loadImageElement fails on an undecodable source", async () => {
    await rejectsWith(C.loadImageElement("data:image/png;base64,AAAA"), T.load, "broken data URL");
  });

  test("fetchImageBlob types an untyped body with the fallback", async () => {
    const bytes = await bytesOf(pngUrl(2, 2, pattern));
    const url = URL.createObjectURL(new Blob([bytes]));
    try {
      same((await (await fetch(url)).blob()).type, "", "the body itself is untyped");
      const png = await C.fetchImageBlob(url);
      same(png.type, "image/png", "default fallback");
      check(sameBytes(await bytesOf(png), bytes), "bytes kept");
      same((await C.fetchImageBlob(url, "image/jpeg")).type, "image/jpeg", "given fallback");
    } finally {
      URL.revokeObjectURL(url);
    }
  });

  test("fetchImageBlob keeps the media type of a data URL", async () => {
    same((await C.fetchImageBlob(jpegUrl(2, 2, pattern))).type, "image/jpeg", "jpeg data URL");
  });

  test("encodeImageAsPng re-encodes a JPEG as PNG at its natural size", async () => {
    const png = await C.encodeImageAsPng(jpegUrl(7, 5, pattern));
    same(png.type, "image/png", "type");
    check(await isPng(png), "PNG signature");
    const pixels = await blobUrlPixels(png);
    same(`${pixels.width}x${pixels.height}`, "7x5", "size");
  });

  test("encodeImageAsPng fails on an undecodable source", async () => {
    await rejectsWith(C.encodeImageAsPng("data:image/jpeg;base64,AAAA"), T.load, "broken JPEG");
  });

  test("blobToPng converts a blob and revokes its object URL, also on failure", async () => {
    const created = [];
    const revoked = [];
    const create = URL.createObjectURL;
    const revoke = URL.revokeObjectURL;
    URL.createObjectURL = (blob) => {
      const url = create.call(URL, blob);
      created.push(url);
      return url;
    };
    URL.revokeObjectURL = (url) => {
      revoked.push(url);
      return revoke.call(URL, url);
    };
    try {
      const jpeg = await (await fetch(jpegUrl(4, 3, pattern))).blob();
      const png = await C.blobToPng(jpeg);
      same(png.type, "image/png", "type");
      check(await isPng(png), "PNG signature");
      await rejectsWith(C.blobToPng(new Blob(["not an image"], { type: "image/png" })), T.load, "junk blob");
    } finally {
      URL.createObjectURL = create;
      URL.revokeObjectURL = revoke;
    }
    same(created.length, 2, "object URLs made");
    same(JSON.stringify(revoked), JSON.stringify(created), "every object URL revoked");
  });

  test("maskBlobAsPng passes a PNG through untouched", async () => {
    const url = maskUrl(4, 4, (x) => (x < 2 ? 0 : 255));
    const blob = await C.maskBlobAsPng(url);
    same(blob.type, "image/png", "type");
    check(sameBytes(await bytesOf(blob), await bytesOf(url)), "same bytes");
  });

  test("maskBlobAsPng passes an untyped body as PNG", async () => {
    const bytes = await bytesOf(maskUrl(3, 3, () => 0));
    const url = URL.createObjectURL(new Blob([bytes]));
    try {
      const blob = await C.maskBlobAsPng(url);
      same(blob.type, "image/png", "type");
      check(sameBytes(await bytesOf(blob), bytes), "same bytes");
    } finally {
      URL.revokeObjectURL(url);
    }
  });

  test("maskBlobAsPng re-encodes a JPEG mask", async () => {
    const url = jpegUrl(6, 4, pattern);
    const blob = await C.maskBlobAsPng(url);
    same(blob.type, "image/png", "type");
    check(await isPng(blob), "PNG signature");
    const pixels = await blobUrlPixels(blob);
    same(`${pixels.width}x${pixels.height}`, "6x4", "size");
  });

  test("canvasToBlob encodes in the asked media type", async () => {
    const canvas = paintedCanvas(5, 5, pattern);
    const png = await C.canvasToBlob(canvas);
    same(png.type, "image/png", "default type");
    check(await isPng(png), "PNG signature");
    same((await C.canvasToBlob(canvas, "image/jpeg", 0.5)).type, "image/jpeg", "jpeg");
  });

  test("canvasToBlob fails when the canvas yields no blob", async () => {
    const empty = document.createElement("canvas");
    empty.width = 0;
    empty.height = 0;
    await rejectsWith(C.canvasToBlob(empty), T.exportFailed, "zero-size canvas");
  });

  test("checkMaskAgainstImage refuses a mask that is opaque everywhere", async () => {
    const image = pngUrl(8, 6, pattern);
    await rejectsWith(
      C.checkMaskAgainstImage(
        maskUrl(8, 6, () => 255),
        image,
      ),
      T.notPainted,
      "opaque mask",
    );
  });

  test("checkMaskAgainstImage reads cleared, one-pixel and half-transparent masks", async () => {
    const image = jpegUrl(8, 6, pattern);
    same(
      await C.checkMaskAgainstImage(
        maskUrl(8, 6, () => 0),
        image,
      ),
      "full",
      "cleared everywhere",
    );
    same(
      await C.checkMaskAgainstImage(
        maskUrl(8, 6, (x, y) => (x === 3 && y === 2 ? 0 : 255)),
        image,
      ),
      "partial",
      "one cleared pixel",
    );
    same(
      await C.checkMaskAgainstImage(
        maskUrl(8, 6, () => 128),
        image,
      ),
      "partial",
      "alpha 128 everywhere",
    );
  });

  test("checkMaskAgainstImage and renderMaskPreview refuse a mask of another size", async () => {
    const image = pngUrl(8, 6, pattern);
    const narrower = maskUrl(7, 6, () => 0);
    const shorter = maskUrl(8, 5, () => 0);
    await rejectsWith(C.checkMaskAgainstImage(narrower, image), T.size, "check, narrower");
    await rejectsWith(C.checkMaskAgainstImage(shorter, image), T.size, "check, shorter");
    await rejectsWith(C.renderMaskPreview(image, narrower), T.size, "preview, narrower");
  });

  test("renderMaskPreview tints a cleared mask with alpha 148", async () => {
    const transparent = pngUrl(4, 3, () => [0, 0, 0, 0]);
    const preview = await C.renderMaskPreview(
      transparent,
      maskUrl(4, 3, () => 0),
    );
    check(preview.startsWith("data:image/png;base64,"), "a PNG data URL");
    const out = await pixelsOf(preview);
    same(`${out.width}x${out.height}`, "4x3", "size");
    for (let i = 0; i < out.data.length; i += 4) {
      same(out.data[i + 3], 148, `alpha of pixel ${i / 4}`);
      near(out.data[i], 59, 3, "red");
      near(out.data[i + 1], 130, 3, "green");
      near(out.data[i + 2], 246, 3, "blue");
    }
    // Over an opaque image the tint blends source-over.
    const grey = pngUrl(4, 3, () => [200, 200, 200, 255]);
    const tinted = await pixelsOf(
      await C.renderMaskPreview(
        grey,
        maskUrl(4, 3, () => 0),
      ),
    );
    const a = 148 / 255;
    same(tinted.data[3], 255, "opaque stays opaque");
    near(tinted.data[0], 59 * a + 200 * (1 - a), 3, "blended red");
    near(tinted.data[2], 246 * a + 200 * (1 - a), 3, "blended blue");
  });

  test("renderMaskPreview rounds the overlay alpha halves up", async () => {
    // Mask alphas 0, 128, 230, 180, 255: 255 - alpha times 0.58 is 147.9, 73.66, 14.5, 43.5 and 0.
    const alphas = [0, 128, 230, 180, 255];
    const transparent = pngUrl(5, 1, () => [0, 0, 0, 0]);
    const out = await pixelsOf(
      await C.renderMaskPreview(
        transparent,
        maskUrl(5, 1, (x) => alphas[x]),
      ),
    );
    const got = alphas.map((_, x) => out.data[x * 4 + 3]);
    same(JSON.stringify(got), JSON.stringify([148, 74, 15, 44, 0]), "overlay alphas");
  });

  test("renderMaskPreview leaves the image unchanged under an opaque mask", async () => {
    const image = pngUrl(6, 4, pattern);
    const preview = await C.renderMaskPreview(
      image,
      maskUrl(6, 4, () => 255),
    );
    check(preview.startsWith("data:image/png;base64,"), "a PNG data URL");
    const before = await pixelsOf(image);
    const after = await pixelsOf(preview);
    same(`${after.width}x${after.height}`, "6x4", "size");
    check(sameBytes(after.data, before.data), "pixels unchanged");
  });

  test("renderMaskPreview fails on an undecodable mask", async () => {
    await rejectsWith(
      C.renderMaskPreview(pngUrl(2, 2, pattern), "data:image/png;base64,AAAA"),
      T.load,
      "mask",
    );
  });

  const results = [];
  for (const { name, run } of cases) {
    if (only && !only.includes(name)) continue;
    try {
      await run();
      results.push({ name, ok: true });
    } catch (error) {
      results.push({ name, ok: false, error: String((error && error.stack) || error) });
    }
  }
  return results;
}
