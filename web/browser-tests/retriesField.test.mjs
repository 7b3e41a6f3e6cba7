// The retries number field under real typing in Chromium, where a half-typed number ("-", "1e") reaches the
// page as an empty value flagged as bad input: such text must stay as typed and store nothing.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { openFixturePage } from "./support/chromium.mjs";

let fixture;
let baseUrl;
let context;

before(async () => {
  fixture = await openFixturePage("retriesFieldPage", {
    viewport: { width: 1000, height: 700 },
    offline: true,
  });
  ({ baseUrl, context } = fixture);
});

after(async () => {
  await fixture?.close();
});

const FIELD = 'input[type="number"]';

// Each case starts from a stored value, selects the field's text, types, then leaves the field.
const CASES = [
  { from: 1, typed: "-2", whileTyping: ["", "-2"], writes: [0], stored: 0, shownAfter: "0" },
  { from: 2, typed: "1e", whileTyping: ["1", ""], writes: [1], stored: 1, shownAfter: "1" },
  { from: 1, typed: "3", whileTyping: ["3"], writes: [3], stored: 3, shownAfter: "3" },
  { from: 1, typed: "5", whileTyping: ["5"], writes: [3], stored: 3, shownAfter: "3" },
  { from: 1, typed: "", whileTyping: [], writes: [0], stored: 0, shownAfter: "0" },
];

test("typing into the retries field in Chromium", async (t) => {
  const page = await context.newPage();
  await page.goto(baseUrl);
  const field = page.locator(FIELD);
  await field.waitFor();

  for (const { from, typed, whileTyping, writes, stored, shownAfter } of CASES) {
    await t.test(`${JSON.stringify(typed)} typed over ${from} stores ${stored}`, async () => {
      await page.evaluate((value) => {
        window.__store.getState().setSettings({ apiMaxRetries: value });
        window.__retriesWrites = [];
      }, from);
      await page.waitForFunction(
        ([selector, value]) => document.querySelector(selector).value === String(value),
        [FIELD, from],
      );
      await field.click();
      await page.keyboard.press("Control+A");
      if (typed === "") await page.keyboard.press("Backspace");
      const shown = [];
      for (const key of typed) {
        await page.keyboard.type(key);
        shown.push(await field.inputValue());
      }
      assert.deepEqual(shown, whileTyping, "what the field shows after each key");
      await page.click("#elsewhere");
      assert.equal(await field.inputValue(), shownAfter);
      const result = await page.evaluate(() => ({
        writes: window.__retriesWrites,
        stored: window.__store.getState().settings.apiMaxRetries,
      }));
      // Every write is final and true to the text; a half-typed start never wrote 0.
      assert.equal(result.stored, stored);
      assert.deepEqual([...new Set(result.writes)], writes);
    });
  }

  await page.close();
});
