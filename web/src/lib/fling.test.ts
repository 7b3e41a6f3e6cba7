import { describe, expect, it } from "vitest";
import { FLING_STEP_PX, FlingWatch } from "./fling";

/** Feeds renders of [offset, scrolling] to a new watch; answers what it said of each. */
function watch(renders: [number, boolean][]): boolean[] {
  const fling = new FlingWatch();
  return renders.map(([offset, scrolling]) => fling.observe(offset, scrolling));
}

describe("telling a fling", () => {
  const big = FLING_STEP_PX;
  it.each<[string, [number, boolean][], boolean[]]>([
    [
      "a jump is no fling",
      [
        [0, false],
        [5000, true],
        [5000, false],
      ],
      [false, false, false],
    ],
    [
      "two large steps in a row are",
      [
        [0, false],
        [big, true],
        [2 * big, true],
        [3 * big, true],
      ],
      [false, false, true, true],
    ],
    [
      "a small step breaks the run",
      [
        [0, false],
        [big, true],
        [big + 10, true],
        [2 * big + 10, true],
      ],
      [false, false, false, false],
    ],
    [
      "the rest ends it, and the next large step starts a new count",
      [
        [0, false],
        [big, true],
        [2 * big, true],
        [2 * big, false],
        [3 * big, true],
      ],
      [false, false, true, false, false],
    ],
    [
      "upwards as downwards",
      [
        [9000, false],
        [9000 - big, true],
        [9000 - 2 * big, true],
      ],
      [false, false, true],
    ],
    [
      "a render at the same offset keeps the fling",
      [
        [0, false],
        [big, true],
        [2 * big, true],
        [2 * big, true],
      ],
      [false, false, true, true],
    ],
  ])("%s", (_, renders, said) => {
    expect(watch(renders)).toEqual(said);
  });
});

describe("which cards show whole", () => {
  it("outlines only the cards that come in during a fling; a whole card stays whole while it stays", () => {
    const fling = new FlingWatch();
    fling.beginCards();
    expect(["a", "b"].map((id) => fling.showsWhole(id, false))).toEqual([true, true]);
    fling.beginCards();
    expect(["b", "c"].map((id) => fling.showsWhole(id, true))).toEqual([true, false]);
    // "b" is whole still; "a" left the document and comes back during the fling as an outline.
    fling.beginCards();
    expect(["a", "b", "c"].map((id) => fling.showsWhole(id, true))).toEqual([false, true, false]);
    fling.beginCards();
    expect(["a", "b", "c"].map((id) => fling.showsWhole(id, false))).toEqual([true, true, true]);
  });
});
