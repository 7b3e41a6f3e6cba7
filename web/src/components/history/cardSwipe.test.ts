// Swipes played against the card's controller, without React or a document: a finger comes down at x 100,
// y 50 and moves sideways or up and down.
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  CardSwipe,
  SWIPE_ARMED_RESET_MS,
  SWIPE_CLICK_SUPPRESS_MS,
  swipeIndicator,
  type SwipeIndicator,
  type SwipePoint,
} from "./cardSwipe";

type Step =
  ["down", SwipePoint | null, boolean] | ["move", SwipePoint | null] | ["up", SwipePoint | null] | ["cancel"];

interface Seen {
  offset: number;
  indicator: SwipeIndicator;
}

/** Plays `steps`, answering what each showed after it and what each lift answered. */
function play(swipe: CardSwipe, steps: Step[]) {
  const seen: Seen[] = [];
  const lifts: boolean[] = [];
  for (const step of steps) {
    if (step[0] === "down") swipe.touchStart(step[1], step[2]);
    else if (step[0] === "move") swipe.touchMove(step[1]);
    else if (step[0] === "up") lifts.push(swipe.touchEnd(step[1]));
    else swipe.touchCancel();
    seen.push({ offset: swipe.snapshot.offset, indicator: swipeIndicator(swipe.snapshot) });
  }
  return { seen, lifts };
}

const at = (x: number, y = 50): SwipePoint => ({ x, y });

afterEach(() => vi.useRealTimers());

describe("a card's swipe", () => {
  it.each([
    {
      name: "a 50 px swipe selects an unselected card",
      steps: [
        ["down", at(100), false],
        ["move", at(150)],
        ["up", at(150)],
      ],
      seen: [
        [0, "idle"],
        [50, "select"],
        [0, "select"],
      ],
      lifts: [true],
    },
    {
      name: "a swipe to the left deselects a selected card",
      steps: [
        ["down", at(100), true],
        ["move", at(50)],
        ["up", at(50)],
      ],
      seen: [
        [0, "idle"],
        [-50, "deselect"],
        [0, "deselect"],
      ],
      lifts: [true],
    },
    {
      name: "exactly 40 px arms the swipe but does not count at the lift",
      steps: [
        ["down", at(100), false],
        ["move", at(140)],
        ["up", at(140)],
      ],
      seen: [
        [0, "idle"],
        [40, "select"],
        [0, null],
      ],
      lifts: [false],
    },
    {
      name: "the card follows no further than 60 px",
      steps: [
        ["down", at(100), false],
        ["move", at(300)],
        ["move", at(-200)],
      ],
      seen: [
        [0, "idle"],
        [60, "select"],
        [-60, "select"],
      ],
      lifts: [],
    },
    {
      name: "the card stays put under 10 px and for mostly vertical moves",
      steps: [
        ["down", at(100), false],
        ["move", at(110)],
        ["move", at(150, 130)],
        ["up", at(150, 130)],
      ],
      seen: [
        [0, "idle"],
        [0, "idle"],
        [0, "idle"],
        [0, null],
      ],
      lifts: [false],
    },
    {
      name: "a swipe back under the threshold before the lift does not count",
      steps: [
        ["down", at(100), false],
        ["move", at(160)],
        ["move", at(120)],
        ["up", at(120)],
      ],
      seen: [
        [0, "idle"],
        [60, "select"],
        [20, "idle"],
        [0, null],
      ],
      lifts: [false],
    },
    {
      name: "a lift that carries no point counts as a lift where the finger came down",
      steps: [
        ["down", at(100), false],
        ["move", at(160)],
        ["up", null],
      ],
      seen: [
        [0, "idle"],
        [60, "select"],
        [0, null],
      ],
      lifts: [false],
    },
    {
      name: "a touch without a point moves nothing, and its lift counts for nothing",
      steps: [
        ["down", null, false],
        ["move", at(160)],
        ["up", at(160)],
      ],
      seen: [
        [0, "idle"],
        [0, "idle"],
        [0, null],
      ],
      lifts: [false],
    },
    {
      name: "a cancel puts everything back",
      steps: [["down", at(100), true], ["move", at(160)], ["cancel"], ["move", at(200)]],
      seen: [
        [0, "idle"],
        [60, "deselect"],
        [0, null],
        [0, null],
      ],
      lifts: [],
    },
  ] as { name: string; steps: Step[]; seen: [number, SwipeIndicator][]; lifts: boolean[] }[])(
    "$name",
    ({ steps, seen, lifts }) => {
      const swipe = new CardSwipe();
      const played = play(swipe, steps);
      expect(played.seen.map(({ offset, indicator }) => [offset, indicator])).toEqual(seen);
      expect(played.lifts).toEqual(lifts);
      swipe.dispose();
    },
  );

  it("keeps the indicator up for a moment after a counted lift, and tells its listeners", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const swipe = new CardSwipe();
    const listener = vi.fn();
    swipe.subscribe(listener);
    play(swipe, [
      ["down", at(100), false],
      ["move", at(150)],
      ["up", at(150)],
    ]);
    const calls = listener.mock.calls.length;
    vi.advanceTimersByTime(SWIPE_ARMED_RESET_MS - 1);
    expect(swipeIndicator(swipe.snapshot)).toBe("select");
    vi.advanceTimersByTime(1);
    expect(swipeIndicator(swipe.snapshot)).toBeNull();
    expect(listener).toHaveBeenCalledTimes(calls + 1);
    // A move that changes nothing tells no one.
    swipe.touchMove(at(300));
    expect(listener).toHaveBeenCalledTimes(calls + 1);
  });

  it("drops the pending reset when a new finger comes down or the card goes", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const swipe = new CardSwipe();
    play(swipe, [
      ["down", at(100), false],
      ["move", at(150)],
      ["up", at(150)],
    ]);
    expect(vi.getTimerCount()).toBe(1);
    swipe.touchStart(at(100), true);
    expect(vi.getTimerCount()).toBe(0);
    play(swipe, [
      ["move", at(150)],
      ["up", at(150)],
    ]);
    swipe.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("swallows clicks for a moment after a counted swipe only", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const swipe = new CardSwipe();
    play(swipe, [
      ["down", at(100), false],
      ["move", at(140)],
      ["up", at(140)],
    ]);
    expect(swipe.clickSuppressed).toBe(false);
    play(swipe, [
      ["down", at(100), false],
      ["move", at(150)],
      ["up", at(150)],
    ]);
    expect(swipe.clickSuppressed).toBe(true);
    vi.advanceTimersByTime(SWIPE_CLICK_SUPPRESS_MS - 1);
    expect(swipe.clickSuppressed).toBe(true);
    vi.advanceTimersByTime(1);
    expect(swipe.clickSuppressed).toBe(false);
    swipe.dispose();
  });
});
