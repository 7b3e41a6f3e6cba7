// The lightbox in Chromium, where layout is real: the picture fits 85 % of the viewport, the mask tint lies
// exactly over it, and wheel zoom keeps the point under the pointer in place.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { openFixturePage } from "./support/chromium.mjs";

const VIEWPORT = { width: 1200, height: 800 };

let fixture;
let baseUrl;
let context;

before(async () => {
  fixture = await openFixturePage("lightboxPage", { viewport: VIEWPORT });
  ({ baseUrl, context } = fixture);
});

after(async () => {
  await fixture?.close();
});

/** Page side: a wide picture and a mask draft on it, then the viewer opened on the picture. */
function openWithMask() {
  const canvas = document.createElement("canvas");
  canvas.width = 1600;
  canvas.height = 900;
  const context = canvas.getContext("2d");
  context.fillStyle = "#16a34a";
  context.fillRect(0, 0, 1600, 900);
  const picture = canvas.toDataURL("image/png");
  context.clearRect(0, 0, 1600, 900);
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, 800, 900);
  const mask = canvas.toDataURL("image/png");
  const { useAppStore, rememberFullImage } = window.__app;
  rememberFullImage("wide", picture);
  useAppStore.setState({ maskDraft: { targetImageId: "wide", maskDataUrl: mask, updatedAt: 1 } });
  useAppStore.getState().setLightboxImageId("wide");
}

function boxes() {
  const rect = (element) => {
    const box = element.getBoundingClientRect();
    return { left: box.left, top: box.top, width: box.width, height: box.height };
  };
  return {
    picture: rect(document.querySelector("[data-lightbox-picture] img[data-image-id]")),
    mask:
      document.querySelector("[data-lightbox-mask]") && rect(document.querySelector("[data-lightbox-mask]")),
  };
}

/** Page side: from now on, every text the zoom badge shows while it is on screen goes into `__badgeTexts`. */
function recordBadgeTexts() {
  window.__badgeTexts = [];
  const note = () => {
    const badge = document.querySelector("[data-zoom-badge]");
    if (!badge || badge.getClientRects().length === 0) return;
    if (window.__badgeTexts.at(-1) !== badge.textContent) window.__badgeTexts.push(badge.textContent);
  };
  new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });
}

const near = (actual, expected, message, tolerance = 1) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${message}: ${actual} vs ${expected}`);

test("lightbox layout in Chromium", async (t) => {
  const page = await context.newPage();
  await page.goto(baseUrl);
  await page.waitForFunction(() => window.__app !== undefined);
  await page.evaluate(openWithMask);
  await page.waitForSelector("[data-lightbox-mask]");
  // Let the opening animations settle before measuring.
  await page.waitForFunction(() =>
    document.getAnimations().every((animation) => animation.playState !== "running"),
  );

  await t.test("the picture fits 85 % of the viewport with its ratio, the tint exactly over it", async () => {
    const { picture, mask } = await page.evaluate(boxes);
    near(picture.width, VIEWPORT.width * 0.85, "width");
    near(picture.height, (VIEWPORT.width * 0.85 * 900) / 1600, "height");
    near(picture.left + picture.width / 2, VIEWPORT.width / 2, "centred horizontally");
    near(picture.top + picture.height / 2, VIEWPORT.height / 2, "centred vertically");
    for (const side of ["left", "top", "width", "height"]) near(mask[side], picture[side], `tint ${side}`);
  });

  await t.test("wheel zoom keeps the point under the pointer in place", async () => {
    const before = await page.evaluate(boxes);
    const pointer = {
      x: before.picture.left + before.picture.width * 0.25,
      y: before.picture.top + before.picture.height * 0.75,
    };
    const fraction = {
      x: (pointer.x - before.picture.left) / before.picture.width,
      y: (pointer.y - before.picture.top) / before.picture.height,
    };
    // The badge hides itself 1.5 s after the last step, so what it showed is noted as it changes, in the page,
    // rather than read afterwards at a moment that could already be too late on a slow machine.
    await page.evaluate(recordBadgeTexts);
    await page.mouse.move(pointer.x, pointer.y);
    for (let i = 0; i < 3; i++) await page.mouse.wheel(0, -100);
    // The third step is handled once the badge has shown its scale; the transform then eases in.
    await page.waitForFunction(() => window.__badgeTexts.includes("152%"));
    await page.waitForFunction(() =>
      document.getAnimations().every((animation) => animation.playState !== "running"),
    );
    const after = await page.evaluate(boxes);
    near(after.picture.width / before.picture.width, 1.15 ** 3, "scale", 0.01);
    near(
      after.picture.left + fraction.x * after.picture.width,
      pointer.x,
      "pointer x stays on the same picture point",
      1.5,
    );
    near(
      after.picture.top + fraction.y * after.picture.height,
      pointer.y,
      "pointer y stays on the same picture point",
      1.5,
    );
    assert.equal(await page.evaluate(() => window.__badgeTexts.at(-1)), "152%");
  });

  await page.close();
});
