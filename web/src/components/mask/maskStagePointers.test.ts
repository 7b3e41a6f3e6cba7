import { describe, expect, it } from "vitest";
import { MASK_PAN_ZOOM } from "../../lib/maskEditorModel";
import { PanZoomController, type Point } from "../../lib/panZoom";
import type { MaskPainter } from "./maskPainter";
import { MaskStagePointers, type MaskPointerInput } from "./maskStagePointers";

/** The pointers over a 100 x 100 box at the stage's origin, showing a 200 x 200 working image. */
function setUp(active = true) {
  const calls: string[] = [];
  let stroking = false;
  const painter = {
    beginStroke: (point: Point) => {
      stroking = true;
      calls.push(`begin ${point.x},${point.y}`);
    },
    extendStroke: (point: Point) => {
      if (stroking) calls.push(`extend ${point.x},${point.y}`);
    },
    endStroke: () => {
      if (stroking) calls.push("end");
      stroking = false;
    },
    cancelStroke: () => {
      if (stroking) calls.push("cancel");
      stroking = false;
    },
  } as unknown as MaskPainter;
  const panZoom = new PanZoomController(MASK_PAN_ZOOM);
  panZoom.setCover({ width: 100, height: 100 });
  let presses = 0;
  const pointers = new MaskStagePointers(panZoom, painter, {
    active: () => active,
    boxPoint: (client) => client,
    stagePoint: (client) => client,
    workingPoint: (client) => ({ x: client.x * 2, y: client.y * 2 }),
    pressed: () => presses++,
  });
  const input = (pointerId: number, x: number, y: number, more: Partial<MaskPointerInput> = {}) => ({
    pointerId,
    pointerType: "mouse",
    button: 0,
    altKey: false,
    x,
    y,
    ...more,
  });
  return { pointers, panZoom, calls, input, presses: () => presses };
}

describe("pointers on the picture", () => {
  it("a press, moves and a release paint one stroke in working pixels", () => {
    const { pointers, calls, input, presses } = setUp();
    expect(pointers.pointerDown(input(1, 10, 5))).toBe(true);
    pointers.pointerMove(input(1, 20, 5));
    pointers.pointerEnd(1);
    pointers.pointerMove(input(1, 30, 5));
    expect(calls).toEqual(["begin 20,10", "extend 40,10", "end"]);
    expect(presses()).toBe(1);
  });

  it.each([
    { name: "another mouse button", active: true, more: { button: 2 } },
    { name: "any press while loading or saving", active: false, more: {} },
  ])("ignores $name", ({ active, more }) => {
    const { pointers, calls, input, presses } = setUp(active);
    expect(pointers.pointerDown(input(1, 10, 5, more))).toBe(false);
    pointers.pointerMove(input(1, 20, 5, more));
    expect([calls, presses()]).toEqual([[], 0]);
  });

  it("a finger's press counts whatever its button", () => {
    const { pointers, calls, input } = setUp();
    expect(pointers.pointerDown(input(1, 10, 5, { pointerType: "touch", button: -1 }))).toBe(true);
    expect(calls).toEqual(["begin 20,10"]);
  });

  it("a second finger takes the stroke back and pinches; the finger left paints nothing", () => {
    const { pointers, panZoom, calls, input } = setUp();
    const touch = { pointerType: "touch" };
    pointers.pointerDown(input(1, 40, 50, touch));
    pointers.pointerMove(input(1, 45, 50, touch));
    pointers.pointerDown(input(2, 65, 50, touch));
    pointers.pointerMove(input(2, 85, 50, touch));
    expect(panZoom.view.scale).toBeCloseTo(2, 9);
    pointers.pointerEnd(2);
    pointers.pointerMove(input(1, 20, 20, touch));
    pointers.pointerEnd(1);
    expect(calls).toEqual(["begin 80,100", "extend 90,100", "cancel"]);
    expect(panZoom.pinching).toBe(false);
  });

  it("with Alt a press pans the view and paints nothing; the cursor shows the hand meanwhile", () => {
    const { pointers, panZoom, calls, input } = setUp();
    panZoom.zoomAt({ x: 0, y: 0 }, 2);
    pointers.pointerDown(input(1, 50, 50, { altKey: true }));
    expect(pointers.snapshot.altPanning).toBe(true);
    pointers.pointerMove(input(1, 30, 40));
    pointers.pointerEnd(1);
    expect(panZoom.view).toEqual({ scale: 2, x: -20, y: -10 });
    expect([calls, pointers.snapshot.altPanning]).toEqual([[], false]);
  });

  it("the wheel zooms about the pointer only with Alt and only when active", () => {
    const zoomed = setUp();
    expect(zoomed.pointers.wheel(false, { x: 0, y: 0 }, -500)).toBe(false);
    expect(zoomed.panZoom.view.scale).toBe(1);
    expect(zoomed.pointers.wheel(true, { x: 0, y: 0 }, -500)).toBe(true);
    expect(zoomed.panZoom.view.scale).toBe(Math.E);
    const idle = setUp(false);
    expect(idle.pointers.wheel(true, { x: 0, y: 0 }, -500)).toBe(false);
  });

  it("a mouse or pen hovering is followed for the brush cursor, a finger is not", () => {
    const { pointers, input } = setUp();
    pointers.pointerMove(input(1, 12, 34, { pointerType: "pen" }));
    expect(pointers.snapshot.hoverPoint).toEqual({ x: 12, y: 34 });
    pointers.pointerLeave("touch");
    expect(pointers.snapshot.hoverPoint).toEqual({ x: 12, y: 34 });
    pointers.pointerLeave("pen");
    expect(pointers.snapshot.hoverPoint).toBeNull();
    pointers.pointerMove(input(2, 1, 1, { pointerType: "touch" }));
    expect(pointers.snapshot.hoverPoint).toBeNull();
  });

  it("a reset forgets the pointers of the opening before", () => {
    const { pointers, calls, input } = setUp();
    pointers.pointerDown(input(1, 10, 10, { pointerType: "touch" }));
    pointers.reset();
    pointers.pointerDown(input(2, 20, 20, { pointerType: "touch" }));
    expect(calls).toEqual(["begin 20,20", "begin 40,40"]);
  });
});
