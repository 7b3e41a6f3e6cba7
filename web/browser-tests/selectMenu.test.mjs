// The select menu's placement in Chromium, where layout is real: a fixture page (built here with the
// app's own Vite plugins) holds one menu near the bottom of a scrolling panel and one in the open page.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { openFixturePage } from "./support/chromium.mjs";

let fixture;
let baseUrl;
let context;

before(async () => {
  fixture = await openFixturePage("selectMenuPage", { viewport: { width: 1000, height: 900 } });
  ({ baseUrl, context } = fixture);
});

after(async () => {
  await fixture?.close();
});

/** The trigger's and the open list's rectangles inside the wrapper with this id. */
function measure(id) {
  const box = (element) => {
    const rect = element.getBoundingClientRect();
    return { top: rect.top, bottom: rect.bottom, left: rect.left, width: rect.width, height: rect.height };
  };
  const root = document.getElementById(id);
  const trigger = root.querySelector("[data-select-trigger]");
  const list = root.querySelector('[role="listbox"]');
  return {
    trigger: box(trigger),
    list: list && {
      ...box(list),
      placement: list.dataset.placement,
      maxHeight: parseFloat(list.style.maxHeight),
      scrolls: list.scrollHeight > list.clientHeight,
    },
    panel: box(document.getElementById("panel")),
  };
}

const near = (actual, expected, message) =>
  assert.ok(Math.abs(actual - expected) <= 1, `${message}: ${actual} vs ${expected}`);

test("select menu placement in Chromium", async (t) => {
  const page = await context.newPage();
  await page.goto(baseUrl);
  await page.waitForSelector("#outer [data-select-trigger]");

  await t.test(
    "in the open page it opens below, as wide as the trigger, 6 px away, capped at 240 px",
    async () => {
      await page.click("#outer [data-select-trigger]");
      // The opening animation scales the list; measure its resting state.
      await page.waitForFunction(
        () => document.querySelector("#outer [role=listbox]")?.getAnimations().length === 0,
      );
      const { trigger, list } = await page.evaluate(measure, "outer");
      assert.equal(list.placement, "bottom");
      assert.equal(list.maxHeight, 240);
      near(list.height, 240, "height");
      assert.ok(list.scrolls, "twelve options scroll inside the list");
      near(list.top, trigger.bottom + 6, "gap below the trigger");
      near(list.left, trigger.left, "left edge");
      near(list.width, trigger.width, "width");
    },
  );

  await t.test("near the bottom of a scrolling panel it opens upward inside the panel", async () => {
    await page.click("#inner [data-select-trigger]");
    await page.waitForFunction(
      () => document.querySelector("#inner [role=listbox]")?.getAnimations().length === 0,
    );
    const { trigger, list, panel } = await page.evaluate(measure, "inner");
    assert.equal(await page.locator("#outer [role=listbox]").count(), 0, "the first menu closed");
    assert.equal(list.placement, "top");
    near(
      list.maxHeight,
      Math.min(240, Math.floor(trigger.top - panel.top - 8)),
      "height from the room above in the panel",
    );
    near(list.bottom, trigger.top - 6, "gap above the trigger");
    assert.ok(list.top >= panel.top, "the list stays inside the panel");
  });

  await t.test("scrolling the panel keeps the list attached and measures it again", async () => {
    await page.evaluate(() => {
      document.getElementById("panel").scrollTop = 150;
    });
    await page.waitForFunction(
      () => document.querySelector("#inner [role=listbox]")?.dataset.placement === "bottom",
    );
    await page.waitForFunction(
      () => document.querySelector("#inner [role=listbox]")?.getAnimations().length === 0,
    );
    const { trigger, list, panel } = await page.evaluate(measure, "inner");
    near(
      list.maxHeight,
      Math.min(240, Math.floor(panel.bottom - trigger.bottom - 8)),
      "height from the room below in the panel",
    );
    near(list.top, trigger.bottom + 6, "gap below the trigger");
    assert.ok(list.bottom <= panel.bottom, "the list ends inside the panel");
  });

  await page.close();
});
