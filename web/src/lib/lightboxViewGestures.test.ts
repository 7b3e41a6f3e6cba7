import { describe, expect, it } from "vitest";
import { LIGHTBOX_PAN_ZOOM } from "./lightboxView";
import { LightboxGestures } from "./lightboxViewGestures";
import { PanZoomController, type Point } from "./panZoom";

/** The gestures on a 1000 x 800 viewport with a hand-driven clock and timers. */
function setUp() {
  let now = 10_000;
  let timers: { at: number; run: () => void }[] = [];
  const panZoom = new PanZoomController(LIGHTBOX_PAN_ZOOM);
  const gestures = new LightboxGestures(panZoom, {
    now: () => now,
    setTimer: (run, ms) => {
      const timer = { at: now + ms, run };
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer) => {
      timers = timers.filter((entry) => entry !== timer);
    },
    frameOf: (client) => ({ x: client.x - 500, y: client.y - 400 }),
  });
  let closed = 0;
  gestures.setClose(() => closed++);
  const detach = gestures.attach();
  const advance = (ms: number) => {
    now += ms;
    for (const timer of timers.filter((entry) => entry.at <= now)) {
      timers = timers.filter((entry) => entry !== timer);
      timer.run();
    }
  };
  const touch = (touches: Point[], place: { onPicture?: boolean; onNav?: boolean } = {}) =>
    gestures.touchStart({ touches, onPicture: place.onPicture ?? true, onNav: place.onNav ?? false });
  const tap = (point: Point, place?: { onPicture?: boolean; onNav?: boolean }) => {
    touch([point], place);
    advance(50);
    gestures.touchEnd(0, false);
  };
  return { gestures, panZoom, advance, touch, tap, detach, closed: () => closed, timers: () => timers };
}

describe("touch", () => {
  it.each([
    { name: "a single tap at 1x closes after the delay", taps: [{}], closed: 1, scale: 1 },
    { name: "a second tap within 300 ms zooms instead", taps: [{}, { after: 100 }], closed: 0, scale: 3 },
    {
      name: "a second tap after 300 ms is another single tap",
      taps: [{}, { after: 400 }],
      closed: 2,
      scale: 1,
    },
    {
      name: "a tap on the previous or next button never closes",
      taps: [{ onNav: true }],
      closed: 0,
      scale: 1,
    },
    {
      name: "a second tap far away is no double tap",
      taps: [{}, { after: 100, x: 100 }],
      closed: 1,
      scale: 1,
    },
  ])("$name", ({ taps, closed, scale }) => {
    const { tap, advance, panZoom, closed: closes } = setUp();
    for (const step of taps as { after?: number; x?: number; onNav?: boolean }[]) {
      if (step.after) advance(step.after - 50);
      tap({ x: 500 + (step.x ?? 0), y: 400 }, { onNav: step.onNav });
    }
    advance(1000);
    expect(closes()).toBe(closed);
    expect(panZoom.view.scale).toBe(scale);
  });

  it("a double tap zooms 3x about the tapped point and a pinch that ends never closes", () => {
    const { tap, touch, gestures, panZoom, advance, closed } = setUp();
    tap({ x: 540, y: 390 });
    advance(50);
    tap({ x: 540, y: 390 });
    expect(panZoom.view).toEqual({ scale: 3, x: -80, y: 20 });
    advance(400);
    expect(
      touch([
        { x: 400, y: 400 },
        { x: 600, y: 400 },
      ]),
    ).toBe(true);
    expect(gestures.snapshot.gesture).toBe("pinch");
    expect(
      gestures.touchMove([
        { x: 350, y: 400 },
        { x: 650, y: 400 },
      ]),
    ).toBe(true);
    expect(panZoom.view.scale).toBeCloseTo(4.5, 9);
    gestures.touchEnd(1, false);
    gestures.touchEnd(0, false);
    advance(1000);
    expect([closed(), gestures.snapshot.gesture]).toEqual([0, "none"]);
  });

  it("pans a zoomed picture with one finger and a tap on it keeps it open; one beside it closes", () => {
    const { touch, tap, gestures, panZoom, advance, closed } = setUp();
    panZoom.zoomAt({ x: 0, y: 0 }, 2);
    expect(touch([{ x: 500, y: 400 }])).toBe(true);
    expect(gestures.snapshot.gesture).toBe("touchPan");
    gestures.touchMove([{ x: 530, y: 380 }]);
    gestures.touchEnd(0, false);
    expect(panZoom.view).toEqual({ scale: 2, x: 30, y: -20 });
    advance(1000);
    tap({ x: 100, y: 100 });
    advance(1000);
    expect(closed()).toBe(0);
    tap({ x: 300, y: 100 }, { onPicture: false });
    advance(1000);
    expect(closed()).toBe(1);
  });
});

describe("mouse", () => {
  it("a click closes at 1x; zoomed, a click on the picture or at the end of a drag does not", () => {
    const { gestures, panZoom, closed } = setUp();
    gestures.click(true);
    expect(closed()).toBe(1);
    panZoom.zoomAt({ x: 0, y: 0 }, 2);
    expect(gestures.mouseDown(0, { x: 10, y: 10 })).toBe(true);
    gestures.mouseMove({ x: 60, y: 10 });
    gestures.mouseUp();
    gestures.click(false);
    expect(panZoom.view).toEqual({ scale: 2, x: 50, y: 0 });
    gestures.click(true);
    expect(closed()).toBe(1);
    gestures.click(false);
    expect(closed()).toBe(2);
  });

  it("ignores other buttons and the mouse events a touch leaves behind", () => {
    const { gestures, panZoom, tap, advance } = setUp();
    panZoom.zoomAt({ x: 0, y: 0 }, 2);
    expect(gestures.mouseDown(2, { x: 0, y: 0 })).toBe(false);
    tap({ x: 0, y: 0 });
    expect(gestures.mouseDown(0, { x: 0, y: 0 })).toBe(false);
    advance(800);
    expect(gestures.mouseDown(0, { x: 0, y: 0 })).toBe(true);
  });

  it("swallows the click that dismissed the context menu, and the tap that did", () => {
    const { gestures, tap, advance, closed } = setUp();
    gestures.dismissNextClick();
    expect(gestures.click(false)).toBe(true);
    tap({ x: 0, y: 0 });
    advance(1000);
    expect(closed()).toBe(0);
    expect(gestures.click(false)).toBe(false);
  });

  it("a double-click returns a zoomed view to 1x", () => {
    const { gestures, panZoom } = setUp();
    panZoom.zoomAt({ x: 100, y: 0 }, 4);
    gestures.doubleClick();
    expect(panZoom.view).toEqual({ scale: 1, x: 0, y: 0 });
  });
});

describe("zoom badge", () => {
  it("shows after each zoomed change for 1.5 s, goes at 1x, and stops with its timers on detach", () => {
    const { gestures, panZoom, advance, detach, timers } = setUp();
    gestures.wheel({ x: 500, y: 400 }, -1);
    expect(gestures.snapshot.badge).toBe(true);
    advance(1000);
    gestures.wheel({ x: 500, y: 400 }, -1);
    advance(1000);
    expect(gestures.snapshot.badge).toBe(true);
    advance(500);
    expect(gestures.snapshot.badge).toBe(false);
    gestures.wheel({ x: 500, y: 400 }, -1);
    panZoom.reset();
    expect(gestures.snapshot.badge).toBe(false);
    gestures.wheel({ x: 500, y: 400 }, -1);
    detach();
    expect(timers()).toEqual([]);
  });
});
