// The history grid in Chromium, where layout, scrolling and the wheel are real: a fixture page (built
// here with the app's own Vite plugins) holds the filter bar and a grid of twelve tasks.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { openFixturePage } from "./support/chromium.mjs";

const near = (actual, expected, message) =>
  assert.ok(Math.abs(actual - expected) <= 1, `${message}: ${actual} vs ${expected}`);

let fixture;
let baseUrl;
let context;

before(async () => {
  fixture = await openFixturePage("taskGridPage", { viewport: { width: 1100, height: 700 } });
  ({ baseUrl, context } = fixture);
});

after(async () => {
  await fixture?.close();
});

const cardBoxes = () =>
  Array.from(document.querySelectorAll(".task-card-wrapper")).map((wrapper) => {
    const rect = wrapper.getBoundingClientRect();
    return {
      id: wrapper.dataset.taskId,
      left: rect.left,
      top: rect.top,
      right: rect.right,
      bottom: rect.bottom,
    };
  });
const selection = () => window.appStore.getState().selectedTaskIds;

test("task grid selection in Chromium", async (t) => {
  const page = await context.newPage();
  await page.goto(baseUrl);
  await page.waitForSelector(".task-card-wrapper");
  const boxes = await page.evaluate(cardBoxes);

  await t.test("three columns of 160 px cards, 1 rem apart", () => {
    assert.deepEqual(
      boxes.slice(0, 4).map((box) => box.id),
      ["t1", "t2", "t3", "t4"],
    );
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

  await t.test(
    "the Ctrl wheel during a drag is cancelled (the listener is not passive) and shows the hint",
    async () => {
      // The driver's wheel carries no held button, so the wheel a user turns mid-drag is sent from the page.
      const cancelled = await page.evaluate(() => {
        const wheel = new WheelEvent("wheel", {
          deltaY: 300,
          buttons: 1,
          ctrlKey: true,
          bubbles: true,
          cancelable: true,
        });
        document.querySelector(".task-card-wrapper").dispatchEvent(wheel);
        return wheel.defaultPrevented;
      });
      assert.equal(cancelled, true);
      assert.equal(
        await page.evaluate(() => window.appStore.getState().toast?.message),
        "松开 Ctrl 键使用滚轮，或拖至边缘自动滚动",
      );
    },
  );

  await t.test(
    "near the bottom edge the page scrolls by 15 px steps and the rectangle grows with it",
    async () => {
      await page.mouse.move(boxes[1].left + 30, 700 - 10, { steps: 3 });
      await page.waitForFunction(() => window.scrollY >= 150);
      await page.mouse.move(boxes[1].left + 30, 400, { steps: 2 });
      const stopped = await page.evaluate(() => window.scrollY);
      await page.waitForTimeout(150);
      assert.equal(
        await page.evaluate(() => window.scrollY),
        stopped,
        "scrolling stopped outside the margin",
      );
      assert.equal(stopped % 15, 0);
      const covered = await page.evaluate(selection);
      const expected = (await page.evaluate(cardBoxes))
        .filter(
          (box) => box.left < boxes[1].left + 30 && box.top < 400 && box.bottom > boxes[0].top + 20 - stopped,
        )
        .map((box) => box.id);
      assert.deepEqual(covered, expected);
      await page.mouse.up();
      assert.equal(await page.evaluate(() => document.body.classList.contains("drag-selecting")), false);
      assert.equal(await page.locator("[data-selection-rectangle]").count(), 0);
    },
  );

  await page.close();
});
