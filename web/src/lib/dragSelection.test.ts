import { afterEach, describe, expect, it } from "vitest";
import {
  canStartDragSelection,
  edgeScrollDirection,
  isApplePlatform,
  selectionForRectangle,
  selectionModifierHeld,
  wheelHintText,
  type CardBox,
} from "./dragSelection";

// Three cards in a row, 100 px wide with 10 px gaps.
const CARDS: CardBox[] = ["a", "b", "c"].map((id, index) => ({
  id,
  box: { left: index * 110, right: index * 110 + 100, top: 0, bottom: 100 },
}));

function drag(x1: number, y1: number, x2: number, y2: number) {
  return { startPageX: x1, startPageY: y1, currentPageX: x2, currentPageY: y2 };
}

describe("selectionForRectangle", () => {
  it.each([
    {
      name: "covers three, one already selected",
      baseline: ["b"],
      rect: drag(5, 5, 300, 50),
      result: ["a", "c"],
    },
    { name: "shrunk back to the first card", baseline: ["b"], rect: drag(5, 5, 50, 50), result: ["b", "a"] },
    { name: "drawn right to left", baseline: [], rect: drag(300, 50, 150, 5), result: ["b", "c"] },
    { name: "touching edges do not count", baseline: [], rect: drag(100, 0, 110, 100), result: [] },
    {
      name: "nothing covered keeps the baseline",
      baseline: ["x", "a"],
      rect: drag(0, 200, 50, 250),
      result: ["x", "a"],
    },
    {
      name: "hidden selected ids stay",
      baseline: ["hidden"],
      rect: drag(5, 5, 50, 50),
      result: ["hidden", "a"],
    },
  ])("$name", ({ baseline, rect, result }) => {
    expect(selectionForRectangle(baseline, rect, CARDS)).toEqual(result);
  });
});

describe("where a drag may begin", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("only on the surface, outside marked regions and controls", () => {
    document.body.innerHTML = `
      <main data-drag-select-surface>
        <div id="free"><span id="text">t</span></div>
        <div data-no-drag-select><span id="bar">x</span></div>
        <div data-input-bar><span id="composer">x</span></div>
        <div data-lightbox-root><span id="lightbox">x</span></div>
        <button><span id="in-button">x</span></button>
        <a href="#"><span id="in-link">x</span></a>
        <input id="input" /><textarea id="textarea"></textarea><select id="select"></select>
      </main>
      <div id="outside"></div>`;
    const allowed = (id: string) => canStartDragSelection(document.getElementById(id));
    expect(["free", "text"].map(allowed)).toEqual([true, true]);
    expect(
      ["bar", "composer", "lightbox", "in-button", "in-link", "input", "textarea", "select", "outside"].map(
        allowed,
      ),
    ).toEqual(Array(9).fill(false));
    expect(canStartDragSelection(null)).toBe(false);
  });
});

describe("platform rules", () => {
  it.each([
    ["MacIntel", true],
    ["iPhone", true],
    ["iPad", true],
    ["iPod touch", true],
    ["Win32", false],
    ["Linux x86_64", false],
    ["", false],
  ])("%s is Apple: %s", (platform, apple) => {
    expect(isApplePlatform(platform)).toBe(apple);
  });

  it("uses Meta on Apple platforms and Ctrl elsewhere, with the matching hint", () => {
    expect(selectionModifierHeld({ metaKey: true, ctrlKey: false }, true)).toBe(true);
    expect(selectionModifierHeld({ metaKey: false, ctrlKey: true }, true)).toBe(false);
    expect(selectionModifierHeld({ metaKey: true, ctrlKey: false }, false)).toBe(false);
    expect(selectionModifierHeld({ metaKey: false, ctrlKey: true }, false)).toBe(true);
    expect(wheelHintText(true)).toBe("松开 ⌘ 键使用滚轮，或拖至边缘自动滚动");
    expect(wheelHintText(false)).toBe("松开 Ctrl 键使用滚轮，或拖至边缘自动滚动");
  });

  it.each([
    [39, -1],
    [40, 0],
    [500, 0],
    [760, 0],
    [761, 1],
  ])("pointer at y=%i in an 800 px window scrolls %i", (y, direction) => {
    expect(edgeScrollDirection(y, 800)).toBe(direction);
  });
});
