// The mask editor in Chromium, where canvases hold real pixels and the picture box has a real layout: a
// large JPEG becomes a 1920 x 1440 working PNG, a mouse stroke clears the mask under the pointer and tints
// it, and saving stores the working picture with a mask of its exact size.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { openFixturePage } from "./support/chromium.mjs";

let fixture;
let baseUrl;
let context;

before(async () => {
  fixture = await openFixturePage("maskEditorPage", { viewport: { width: 1280, height: 820 } });
  ({ baseUrl, context } = fixture);
});

after(async () => {
  await fixture?.close();
});

/** Page side: opens the editor on a stored 4000 x 3000 JPEG; answers its id. */
async function openOnLargeJpeg() {
  const canvas = document.createElement("canvas");
  canvas.width = 4000;
  canvas.height = 3000;
  const context = canvas.getContext("2d");
  const gradient = context.createLinearGradient(0, 0, 4000, 3000);
  gradient.addColorStop(0, "#f97316");
  gradient.addColorStop(1, "#0ea5e9");
  context.fillStyle = gradient;
  context.fillRect(0, 0, 4000, 3000);
  const dataUrl = canvas.toDataURL("image/jpeg", 0.7);
  const { useAppStore, store } = window.__app;
  const row = await store({ dataUrl, source: "upload" });
  useAppStore.setState({ inputImages: [{ id: row.id, dataUrl }] });
  useAppStore.getState().setMaskEditorImageId(row.id);
  return row.id;
}

/** Page side: the alpha of the mask and tint canvases at working-image pixels. */
function alphaAt(points) {
  const read = (selector, x, y) =>
    document.querySelector(selector).getContext("2d", { willReadFrequently: true }).getImageData(x, y, 1, 1)
      .data[3];
  return points.map(([x, y]) => ({
    mask: read("[data-mask-canvas]", x, y),
    tint: read("[data-tint-canvas]", x, y),
  }));
}

/** Page side: a stored PNG's size and the alpha at one pixel. */
async function decode({ dataUrl, x, y }) {
  const image = new Image();
  await new Promise((resolve, reject) => {
    image.onload = resolve;
    image.onerror = reject;
    image.src = dataUrl;
  });
  const canvas = document.createElement("canvas");
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  context.drawImage(image, 0, 0);
  return {
    width: image.naturalWidth,
    height: image.naturalHeight,
    alpha: context.getImageData(x, y, 1, 1).data[3],
  };
}

test("mask editor in Chromium", async (t) => {
  const page = await context.newPage();
  await page.goto(baseUrl);
  await page.waitForFunction(() => window.__app !== undefined);
  const originalId = await page.evaluate(openOnLargeJpeg);
  await page.waitForFunction(() => document.querySelector('[title="画笔"]')?.disabled === false, null, {
    timeout: 20_000,
  });

  await t.test("a 4000 x 3000 JPEG becomes a 1920 x 1440 working picture in a box of its ratio", async () => {
    const toasts = await page.evaluate(() =>
      window.__app.toasts.map((toast) => `${toast.type}:${toast.message}`),
    );
    assert.deepEqual(toasts, ["info:已为遮罩编辑按官方要求调整图片尺寸：\n4000×3000 → 1920×1440"]);
    const sizes = await page.evaluate(() => {
      const mask = document.querySelector("[data-mask-canvas]");
      const box = document.querySelector("[data-picture-box]").getBoundingClientRect();
      return { width: mask.width, height: mask.height, box: { width: box.width, height: box.height } };
    });
    assert.deepEqual([sizes.width, sizes.height], [1920, 1440]);
    assert.ok(sizes.box.width > 300, `the box has room: ${sizes.box.width}`);
    assert.ok(
      Math.abs(sizes.box.width / sizes.box.height - 4 / 3) < 0.01,
      "the box keeps the picture's ratio",
    );
  });

  await t.test("a mouse stroke clears the mask under the pointer and the tint shows only there", async () => {
    const rect = await page.evaluate(() => {
      const box = document.querySelector("[data-mask-canvas]").getBoundingClientRect();
      return { left: box.left, top: box.top, width: box.width, height: box.height };
    });
    const toScreen = (x, y) => [rect.left + (x / 1920) * rect.width, rect.top + (y / 1440) * rect.height];
    await page.mouse.move(...toScreen(600, 700));
    await page.mouse.down();
    await page.mouse.move(...toScreen(900, 700), { steps: 8 });
    await page.mouse.up();
    await page.waitForFunction(
      () =>
        document
          .querySelector("[data-tint-canvas]")
          .getContext("2d", { willReadFrequently: true })
          .getImageData(750, 700, 1, 1).data[3] > 0,
    );
    const [painted, start, corner] = await page.evaluate(alphaAt, [
      [750, 700],
      [600, 700],
      [50, 50],
    ]);
    assert.equal(painted.mask, 0, "the stroke's middle is cleared");
    assert.equal(start.mask, 0, "the first dab is cleared");
    assert.equal(corner.mask, 255, "elsewhere the mask keeps the picture");
    assert.ok(Math.abs(painted.tint - 148) <= 2, `tint alpha ${painted.tint}`);
    assert.equal(corner.tint, 0);
    assert.equal(await page.evaluate(() => document.querySelector('[title="撤销"]').disabled), false);
  });

  await t.test(
    "the brush-size slider stands upright: its top gives 220, its bottom 8, and an upward drag grows it",
    async () => {
      const size = () =>
        page.evaluate(() => Number(document.querySelector('[title="调节笔刷大小"]').textContent));
      const sizeBecomes = (wanted) =>
        page.waitForFunction(
          (n) => Number(document.querySelector('[title="调节笔刷大小"]').textContent) === n,
          wanted,
        );
      await page.click('[title="调节笔刷大小"]');
      const slider = page.locator("[data-brush-size-popover] input");
      await slider.waitFor();
      // The popover scales in; its box counts once it has its full height.
      await page.waitForFunction(
        () =>
          document.querySelector("[data-brush-size-popover] input").getBoundingClientRect().height === 160,
      );
      const box = await slider.evaluate((element) => element.getBoundingClientRect().toJSON());
      const x = box.left + box.width / 2;
      await page.mouse.click(x, box.top + 1);
      await sizeBecomes(220);
      await page.mouse.click(x, box.bottom - 1);
      await sizeBecomes(8);
      await page.mouse.move(x, box.bottom - 1);
      await page.mouse.down();
      await page.mouse.move(x, box.top + box.height * 0.4, { steps: 6 });
      const middle = await size();
      assert.ok(middle > 100 && middle < 180, `four tenths down the slider gives ${middle}`);
      await page.mouse.up();
      await page.keyboard.press("ArrowUp");
      await sizeBecomes(middle + 1);
    },
  );

  await t.test("saving stores the working PNG and a mask draft of its size on the new id", async () => {
    await page.getByText("保存", { exact: true }).click();
    await page.waitForFunction(() => window.__app.useAppStore.getState().maskEditorImageId === null);
    const state = await page.evaluate(() => {
      const { inputImages, maskDraft } = window.__app.useAppStore.getState();
      return { ids: inputImages.map((image) => image.id), picture: inputImages[0].dataUrl, maskDraft };
    });
    assert.equal(state.ids.length, 1);
    assert.notEqual(state.ids[0], originalId, "a resized picture gets a new id");
    assert.equal(state.maskDraft.targetImageId, state.ids[0]);
    assert.ok(state.picture.startsWith("data:image/png;base64,"));
    const picture = await page.evaluate(decode, { dataUrl: state.picture, x: 10, y: 10 });
    assert.deepEqual([picture.width, picture.height, picture.alpha], [1920, 1440, 255]);
    const maskPainted = await page.evaluate(decode, { dataUrl: state.maskDraft.maskDataUrl, x: 750, y: 700 });
    const maskKept = await page.evaluate(decode, { dataUrl: state.maskDraft.maskDataUrl, x: 50, y: 50 });
    assert.deepEqual(
      [maskPainted.width, maskPainted.height, maskPainted.alpha, maskKept.alpha],
      [1920, 1440, 0, 255],
    );
  });

  await page.close();
});
