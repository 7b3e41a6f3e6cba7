import { describe, expect, it } from "vitest";
import { FLING_STEP_PX, FlingWatch } from "./fling";

const SCREEN = 800;

/** Feeds renders of [offset, scrolling] to a new watch; answers what it said of each. */
function watch(renders: [number, boolean][]): boolean[] {
  const fling = new FlingWatch();
  return renders.map(([offset, scrolling]) => fling.observe(offset, scrolling, SCREEN));
}

describe("telling a fling", () => {
  const big = FLING_STEP_PX;
  it.each<[string, [number, boolean][], boolean[]]>([
    [
      "a large step under a screen starts a fling",
      [
        [0, false],
        [big, true],
        [2 * big, true],
      ],
      [false, true, true],
    ],
    [
      "a jump of a screen or more is none",
      [
        [0, false],
        [SCREEN, true],
        [SCREEN, false],
      ],
      [false, false, false],
    ],
    [
      "a jump during a fling ends it",
      [
        [0, false],
        [big, true],
        [big + 5000, true],
      ],
      [false, true, false],
    ],
    [
      "small steps are none, and one ends a fling",
      [
        [0, false],
        [big - 1, true],
        [2 * big, true],
        [2 * big + 10, true],
      ],
      [false, false, true, false],
    ],
    [
      "the rest ends it",
      [
        [0, false],
        [big, true],
        [big, true],
        [big, false],
      ],
      [false, true, true, false],
    ],
    [
      "upwards as downwards",
      [
        [9000, false],
        [9000 - big, true],
        [9000 - 2 * big, true],
      ],
      [false, true, true],
    ],
  ])("%s", (_, renders, said) => {
    expect(watch(renders)).toEqual(said);
  });
});

describe("asking without observing", () => {
  it("answers what observe would, and leaves the watch as it was", () => {
    const big = FLING_STEP_PX;
    const steps: [number, boolean][] = [
      [0, false],
      [big, true],
      [big, true],
      [2 * big, true],
      [2 * big + 10, true],
      [SCREEN * 3, true],
      [SCREEN * 3 + big, true],
      [SCREEN * 3 + big, false],
    ];
    const fling = new FlingWatch();
    const said = steps.map(([offset, scrolling]) => {
      // Observed, this offset would be a jump and end the fling.
      fling.flungAt(offset + SCREEN + big, scrolling, SCREEN);
      const asked = fling.flungAt(offset, scrolling, SCREEN);
      expect(fling.observe(offset, scrolling, SCREEN)).toBe(asked);
      return asked;
    });
    expect(said).toEqual([false, true, true, true, false, false, true, false]);
    expect(said).toEqual(watch(steps));
  });
});
