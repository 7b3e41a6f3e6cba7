import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { contextOf, installFakeCanvas } from "../../test/fakeCanvas";
import { fillWhite, MaskPainter } from "./maskPainter";

let restoreCanvas: () => void;
beforeEach(() => {
  restoreCanvas = installFakeCanvas();
});
afterEach(() => restoreCanvas());

/** A painter on a 100 x 100 white mask with frames run by hand. */
function setUp() {
  const mask = document.createElement("canvas");
  const tint = document.createElement("canvas");
  for (const canvas of [mask, tint]) canvas.width = canvas.height = 100;
  let frames: (() => void)[] = [];
  const painter = new MaskPainter(
    { mask: () => mask, tint: () => tint },
    {
      request: (run) => frames.push(run),
      cancel: () => {
        frames = [];
      },
    },
  );
  fillWhite(mask.getContext("2d")!);
  painter.resetHistory();
  const runFrames = () => {
    const due = frames;
    frames = [];
    for (const run of due) run();
    return due.length;
  };
  return { painter, mask: () => contextOf(mask).content, tint: () => contextOf(tint).content, runFrames };
}

describe("strokes", () => {
  it("a brush stroke clears the mask along its path; the eraser paints it back at its size", () => {
    const { painter, mask } = setUp();
    painter.beginStroke({ x: 10, y: 10 });
    painter.extendStroke({ x: 20, y: 30 });
    painter.endStroke();
    painter.setTool("eraser");
    painter.setBrushSize(10);
    painter.beginStroke({ x: 5, y: 5 });
    painter.endStroke();
    expect(mask()).toEqual([
      "fill #ffffff",
      "fill[destination-out] arc 10,10 r32",
      "stroke[destination-out] w64 M10,10 L20,30",
      "fill[source-over] arc 5,5 r5",
    ]);
    expect(painter.snapshot).toMatchObject({ tool: "eraser", brushSize: 10, undoCount: 2, redoCount: 0 });
  });

  it("moves without a stroke in progress paint nothing", () => {
    const { painter, mask } = setUp();
    painter.extendStroke({ x: 1, y: 1 });
    painter.beginStroke({ x: 10, y: 10 });
    painter.endStroke();
    painter.extendStroke({ x: 50, y: 50 });
    expect(mask()).toEqual(["fill #ffffff", "fill[destination-out] arc 10,10 r32"]);
  });

  it("a cancelled stroke leaves neither paint nor an undo step", () => {
    const { painter, mask } = setUp();
    painter.beginStroke({ x: 10, y: 10 });
    painter.extendStroke({ x: 20, y: 20 });
    painter.cancelStroke();
    expect(mask()).toEqual(["fill #ffffff"]);
    expect([painter.snapshot.undoCount, painter.stroking]).toEqual([0, false]);
  });

  it("tints once per frame however many changes asked, blue where the mask is cleared", () => {
    const { painter, tint, runFrames } = setUp();
    runFrames();
    painter.beginStroke({ x: 10, y: 10 });
    painter.extendStroke({ x: 20, y: 20 });
    painter.extendStroke({ x: 30, y: 20 });
    painter.endStroke();
    expect(runFrames()).toBe(1);
    expect(tint()).toEqual(["fill rgba(59, 130, 246, 0.58)", "draw[destination-out] canvas 0,0"]);
    painter.beginStroke({ x: 1, y: 1 });
    painter.forget();
    expect(runFrames()).toBe(0);
  });
});

describe("undo, redo and clear", () => {
  it("steps back and forth through strokes and a clear; a new stroke empties redo", () => {
    const { painter, mask } = setUp();
    const dab = (x: number) => {
      painter.beginStroke({ x, y: x });
      painter.endStroke();
    };
    dab(10);
    dab(20);
    painter.clear();
    expect(mask()).toEqual(["fill #ffffff"]);
    painter.undo();
    expect(mask()).toHaveLength(3);
    painter.undo();
    expect(mask()).toEqual(["fill #ffffff", "fill[destination-out] arc 10,10 r32"]);
    painter.redo();
    expect(mask()).toHaveLength(3);
    expect(painter.snapshot).toMatchObject({ undoCount: 2, redoCount: 1 });
    dab(30);
    expect(painter.snapshot).toMatchObject({ undoCount: 3, redoCount: 0 });
  });

  it("keeps 40 steps at most", () => {
    const { painter } = setUp();
    for (let i = 0; i < 45; i++) {
      painter.beginStroke({ x: i, y: i });
      painter.endStroke();
    }
    expect(painter.snapshot.undoCount).toBe(40);
  });

  it("does not undo or redo during a stroke", () => {
    const { painter, mask } = setUp();
    painter.beginStroke({ x: 10, y: 10 });
    painter.endStroke();
    painter.beginStroke({ x: 20, y: 20 });
    painter.undo();
    painter.redo();
    expect(mask()).toHaveLength(3);
  });

  it("forgetting an opening empties the history and tells the view", () => {
    const { painter } = setUp();
    let told = 0;
    painter.subscribe(() => told++);
    painter.beginStroke({ x: 10, y: 10 });
    painter.endStroke();
    painter.forget();
    expect([painter.snapshot.undoCount, painter.snapshot.redoCount]).toEqual([0, 0]);
    expect(told).toBeGreaterThanOrEqual(2);
  });
});
