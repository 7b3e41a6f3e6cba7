// The prompt editor in Chromium, where editing is real: typing "@" opens the picker, Enter puts a chip and
// the caret after it, Backspace removes a chip as one unit, and the editor grows up to its share of the window.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { openFixturePage } from "./support/chromium.mjs";

const TOKEN = (n) => `\u2063@图${n}\u2064`;

let fixture;
let baseUrl;
let context;

before(async () => {
  // The page's stylesheet names web fonts; nothing leaves the machine.
  fixture = await openFixturePage("promptEditorPage", {
    viewport: { width: 1000, height: 900 },
    offline: true,
  });
  ({ baseUrl, context } = fixture);
});

after(async () => {
  await fixture?.close();
});

const storedPrompt = (page) => page.evaluate(() => window.__store.getState().prompt);

test("prompt editor editing in Chromium", async (t) => {
  const page = await context.newPage();
  await page.goto(baseUrl);
  const editor = page.locator("[data-prompt-editor]");
  await editor.waitFor();

  await t.test("typing @ lists the images, Enter puts the chip and the caret after it", async () => {
    await editor.click();
    await page.keyboard.type("a @");
    await page.waitForSelector("[data-mention-picker]");
    assert.deepEqual(await page.locator("[data-mention-picker] [role=option]").allTextContents(), [
      "@图1",
      "@图2",
    ]);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".mention-tag");
    assert.equal(await storedPrompt(page), `a ${TOKEN(2)}`);
    assert.equal(await page.locator("[data-mention-picker]").count(), 0);
    await page.keyboard.type("b");
    assert.equal(await storedPrompt(page), `a ${TOKEN(2)}b`);
  });

  await t.test("Backspace removes the chip as one unit", async () => {
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => document.querySelectorAll(".mention-tag").length === 0);
    assert.equal(await storedPrompt(page), "a b");
  });

  await t.test("Enter before a chip breaks the line in front of it", async () => {
    await page.evaluate((token) => window.__store.getState().setPrompt(`x${token}`), TOKEN(1));
    await page.waitForSelector(".mention-tag");
    await editor.focus();
    await page.evaluate(() => {
      const text = document.querySelector("[data-prompt-editor]").firstChild;
      getSelection().collapse(text, 1);
    });
    await page.keyboard.press("Enter");
    assert.equal(await storedPrompt(page), `x\n${TOKEN(1)}`);
    assert.equal(await page.locator(".mention-tag").count(), 1);
  });

  await t.test("grows with its lines up to 40 % of the window less 140 px, then scrolls", async () => {
    await page.evaluate(() => window.__store.getState().setPrompt(""));
    await page.waitForFunction(() => document.querySelector("[data-prompt-editor]").style.height === "42px");
    await page.evaluate(() => window.__store.getState().setPrompt("line\n".repeat(3) + "line"));
    await page.waitForTimeout(250);
    const medium = await editor.evaluate((element) => element.getBoundingClientRect().height);
    assert.ok(medium > 42 && medium < 220, `four lines: ${medium}`);
    await page.evaluate(() => window.__store.getState().setPrompt("line\n".repeat(30)));
    await page.waitForTimeout(250);
    const tall = await editor.evaluate((element) => ({
      height: element.getBoundingClientRect().height,
      overflow: element.style.overflowY,
    }));
    assert.deepEqual(tall, { height: 220, overflow: "auto" });
  });

  await page.close();
});
