// The strip's reordering without React or a document: tiles laid out in one row, each 52 px wide at a step
// of 60 px, and sequences of mouse drags and finger moves played against the controller.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { InputImage } from "../../lib/records";
import { ReferenceStripDrag, type ReferenceStripDragSnapshot, type TileRect } from "./referenceStripDrag";

const STEP = 60;
const WIDTH = 52;

function tileRect(index: number): TileRect {
  return { left: index * STEP, width: WIDTH };
}
/** A client x in the left or right half of tile i. */
const leftOf = (i: number) => i * STEP + 10;
const rightOf = (i: number) => i * STEP + 40;

type Step =
  | ["dragStart", number]
  | ["dragOver", number, number]
  | ["drop", number | null]
  | ["dragEnd"]
  | ["leave"]
  | ["release"]
  | ["touchStart", number, number, number]
  | ["touchMove", number, number]
  | ["touchEnd"]
  | ["touchCancel"];

function setUp(count: number, mask: boolean) {
  const references: InputImage[] = Array.from({ length: count }, (_, i) => ({
    id: `img-${i}`,
    dataUrl: `data:image/png;base64,${i}`,
  }));
  const moves: [number, number][] = [];
  const releases: (() => void)[] = [];
  let dragImageRemoved = 0;
  const drag = new ReferenceStripDrag({
    firstTileRect: () => (count > 0 ? tileRect(0) : null),
    slotAt: (x, y) => {
      if (y < 0 || y > WIDTH) return null;
      const index = Math.floor(x / STEP);
      if (index < 0 || index >= count || x - index * STEP > WIDTH) return null;
      return x < index * STEP + WIDTH / 2 ? index : index + 1;
    },
    ghostUrl: (image) => `ghost:${image.id}`,
    moveImage: (from, to) => moves.push([from, to]),
    onNextRelease: (release) => {
      releases.push(release);
      return () => releases.splice(releases.indexOf(release), 1);
    },
    removeDragImage: () => dragImageRemoved++,
  });
  drag.setTiles(references, mask ? references[0].id : undefined);
  const answers: unknown[] = [];
  const play = (steps: Step[]) => {
    for (const step of steps) {
      switch (step[0]) {
        case "dragStart":
          answers.push(drag.dragStart(step[1]));
          break;
        case "dragOver":
          drag.dragOver(step[1], tileRect(step[1]), step[2]);
          break;
        case "drop":
          drag.drop(step[1]);
          break;
        case "dragEnd":
          drag.reset();
          break;
        case "leave":
          drag.hideHint();
          break;
        case "release":
          for (const release of [...releases]) release();
          break;
        case "touchStart":
          drag.touchStart(step[1], step[2], step[3]);
          break;
        case "touchMove":
          answers.push(drag.touchMove(step[1], step[2]));
          break;
        case "touchEnd":
          answers.push(drag.touchEnd());
          break;
        case "touchCancel":
          drag.touchCancel();
          break;
      }
    }
  };
  return { drag, moves, releases, answers, play, dragImageRemoved: () => dragImageRemoved };
}

const idle: ReferenceStripDragSnapshot = {
  draggedIndex: null,
  dropSlot: null,
  touchGhost: null,
  maskHintImageId: null,
};

afterEach(() => {
  vi.useRealTimers();
});

describe("sequences of drags and finger moves", () => {
  const cases: {
    name: string;
    count: number;
    mask?: boolean;
    steps: Step[];
    moves: [number, number][];
    state?: Partial<ReferenceStripDragSnapshot>;
    answers?: unknown[];
  }[] = [
    {
      name: "a mouse drag over the last tile's right half moves the tile to the end",
      count: 4,
      steps: [
        ["dragStart", 0],
        ["dragOver", 3, rightOf(3)],
        ["drop", 0],
      ],
      moves: [[0, 4]],
      answers: [true],
    },
    {
      name: "a mouse drag to the left half of a tile lands before it",
      count: 4,
      steps: [
        ["dragStart", 3],
        ["dragOver", 1, leftOf(1)],
        ["drop", 3],
      ],
      moves: [[3, 1]],
    },
    {
      name: "a drop into the gaps on either side of the dragged tile moves nothing",
      count: 4,
      steps: [
        ["dragStart", 1],
        ["dragOver", 2, leftOf(2)],
        ["drop", 1],
        ["dragStart", 1],
        ["dragOver", 0, rightOf(0)],
        ["drop", 1],
      ],
      moves: [],
    },
    {
      name: "a drag over its own tile shows no slot",
      count: 3,
      steps: [
        ["dragStart", 1],
        ["dragOver", 1, rightOf(1)],
      ],
      moves: [],
      state: { draggedIndex: 1, dropSlot: null },
    },
    {
      name: "a drag shows the slot it would land in while it is over the tiles",
      count: 3,
      steps: [
        ["dragStart", 0],
        ["dragOver", 2, leftOf(2)],
      ],
      moves: [],
      state: { draggedIndex: 0, dropSlot: 2 },
    },
    {
      name: "a drag that ends without a drop moves nothing and shows nothing",
      count: 3,
      steps: [["dragStart", 0], ["dragOver", 2, rightOf(2)], ["dragEnd"]],
      moves: [],
      state: idle,
    },
    {
      name: "with a mask nothing lands before the mask tile: its left half shows the hint, its right half lands after it",
      count: 3,
      mask: true,
      steps: [
        ["dragStart", 2],
        ["dragOver", 0, leftOf(0)],
      ],
      moves: [],
      state: { draggedIndex: 2, dropSlot: null, maskHintImageId: "img-0" },
    },
    {
      name: "with a mask a drag over the mask tile's right half lands just after it, and the hint goes",
      count: 3,
      mask: true,
      steps: [
        ["dragStart", 2],
        ["dragOver", 0, leftOf(0)],
        ["dragOver", 0, rightOf(0)],
        ["drop", 2],
      ],
      moves: [[2, 1]],
      state: idle,
    },
    {
      name: "the mask tile does not drag; its hint stays up over a mouse leave until the button is released",
      count: 3,
      mask: true,
      steps: [["dragStart", 0], ["leave"]],
      moves: [],
      state: { draggedIndex: null, maskHintImageId: "img-0" },
      answers: [false],
    },
    {
      name: "the held hint goes at the release",
      count: 3,
      mask: true,
      steps: [["dragStart", 0], ["release"], ["dragOver", 1, rightOf(1)]],
      moves: [],
      state: idle,
    },
    {
      name: "a finger drags a tile with a ghost under it and drops it past the last tile",
      count: 4,
      steps: [["touchStart", 0, 10, 10], ["touchMove", rightOf(3), 20], ["touchEnd"]],
      moves: [[0, 4]],
      state: idle,
      answers: [true, true],
    },
    {
      name: "while a finger drags, the tile is lifted and the ghost follows the finger",
      count: 4,
      steps: [
        ["touchStart", 1, 70, 10],
        ["touchMove", leftOf(3), 30],
      ],
      moves: [],
      state: { draggedIndex: 1, dropSlot: 3, touchGhost: { url: "ghost:img-1", x: leftOf(3), y: 30 } },
    },
    {
      name: "a finger lifted where it started, or off the tiles, moves nothing and lets the page handle the lift",
      count: 3,
      steps: [
        ["touchStart", 1, 70, 10],
        ["touchMove", 75, 10],
        ["touchEnd"],
        ["touchStart", 1, 70, 10],
        ["touchMove", 75, 200],
        ["touchEnd"],
      ],
      moves: [],
      state: idle,
      answers: [true, false, true, false],
    },
    {
      name: "a cancelled touch drag moves nothing",
      count: 3,
      steps: [["touchStart", 0, 10, 10], ["touchMove", rightOf(2), 10], ["touchCancel"]],
      moves: [],
      state: idle,
    },
    {
      name: "a finger on the mask tile holds the hint up once it moved more than 6 px, and drags nothing",
      count: 3,
      mask: true,
      steps: [
        ["touchStart", 0, 10, 10],
        ["touchMove", 16, 16],
        ["touchMove", 17, 10],
      ],
      moves: [],
      state: { draggedIndex: null, dropSlot: null, touchGhost: null, maskHintImageId: "img-0" },
      answers: [false, true],
    },
    {
      name: "the mask tile's hint goes when the finger lifts",
      count: 3,
      mask: true,
      steps: [["touchStart", 0, 10, 10], ["touchMove", 10, 30], ["touchEnd"]],
      moves: [],
      state: idle,
      answers: [true, false],
    },
    {
      name: "with a mask a finger cannot drop a tile before the mask tile",
      count: 3,
      mask: true,
      steps: [["touchStart", 2, 130, 10], ["touchMove", leftOf(0), 10], ["touchEnd"]],
      moves: [],
      state: idle,
      answers: [true, false],
    },
  ];

  it.each(cases)("$name", ({ count, mask, steps, moves, state, answers }) => {
    const strip = setUp(count, mask ?? false);
    strip.play(steps);
    expect(strip.moves).toEqual(moves);
    if (state) expect(strip.drag.snapshot).toMatchObject(state);
    if (answers) expect(strip.answers).toEqual(answers);
  });
});

describe("clicks after a finger's drag", () => {
  it("ignores the click the lift makes and no later one; a cancel ignores none", async () => {
    vi.useFakeTimers();
    const strip = setUp(3, false);
    strip.play([
      ["touchStart", 0, 10, 10],
      ["touchMove", rightOf(2), 10],
    ]);
    expect(strip.drag.clickSuppressed).toBe(true);
    strip.play([["touchEnd"]]);
    expect(strip.drag.clickSuppressed).toBe(true);
    await vi.runAllTimersAsync();
    expect(strip.drag.clickSuppressed).toBe(false);
    strip.play([["touchStart", 0, 10, 10], ["touchMove", rightOf(2), 10], ["touchCancel"]]);
    expect(strip.drag.clickSuppressed).toBe(false);
  });

  it("a tap that never moved leaves clicks alone", () => {
    const strip = setUp(3, false);
    strip.play([["touchStart", 1, 70, 10], ["touchEnd"]]);
    expect(strip.drag.clickSuppressed).toBe(false);
  });
});

describe("listeners", () => {
  it("tells subscribers of each change, and not of a step that changes nothing", () => {
    const strip = setUp(3, false);
    const heard = vi.fn();
    strip.drag.subscribe(heard);
    strip.play([["dragStart", 0]]);
    expect(heard).toHaveBeenCalledTimes(1);
    strip.play([["dragOver", 0, rightOf(0)], ["leave"]]);
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("stops waiting for a release when the strip goes, and removes the drag image at each reset", () => {
    const strip = setUp(3, true);
    strip.play([["dragStart", 0]]);
    expect(strip.releases).toHaveLength(1);
    strip.drag.dispose();
    expect(strip.releases).toHaveLength(0);
    const before = strip.dragImageRemoved();
    strip.play([["dragStart", 1], ["dragEnd"]]);
    expect(strip.dragImageRemoved()).toBe(before + 1);
  });
});
