import { describe, expect, it } from "vitest";
import {
  PanZoomController,
  settlePanZoom,
  smoothWheel,
  stepWheel,
  type PanZoomOptions,
  type PanZoomView,
  type Point,
  type Size,
} from "./panZoom";

const free: PanZoomOptions = { minScale: 1, maxScale: 10, wheel: stepWheel(2), pinchPans: false };
const covering: PanZoomOptions = { minScale: 1, maxScale: 6, wheel: smoothWheel(0.002), pinchPans: true };

type Gesture =
  | ["wheel", Point, number]
  | ["zoomAt", Point, number]
  | ["toggle", Point, number]
  | ["panFrom", Point]
  | ["panTo", Point]
  | ["endPan"]
  | ["pinchFrom", Point, Point]
  | ["pinchTo", Point, Point]
  | ["endPinch"]
  | ["cover", Size | null]
  | ["reset"];

function play(options: PanZoomOptions, gestures: Gesture[], cover: Size | null = null): PanZoomView {
  const controller = new PanZoomController(options);
  if (cover) controller.setCover(cover);
  for (const gesture of gestures) {
    switch (gesture[0]) {
      case "wheel":
        controller.wheel(gesture[1], gesture[2]);
        break;
      case "zoomAt":
        controller.zoomAt(gesture[1], gesture[2]);
        break;
      case "toggle":
        controller.toggleZoom(gesture[1], gesture[2]);
        break;
      case "panFrom":
        controller.startPan(gesture[1]);
        break;
      case "panTo":
        controller.movePan(gesture[1]);
        break;
      case "endPan":
        controller.endPan();
        break;
      case "pinchFrom":
        controller.startPinch(gesture[1], gesture[2]);
        break;
      case "pinchTo":
        controller.movePinch(gesture[1], gesture[2]);
        break;
      case "endPinch":
        controller.endPinch();
        break;
      case "cover":
        controller.setCover(gesture[1]);
        break;
      case "reset":
        controller.reset();
        break;
    }
  }
  return controller.view;
}

const box = { width: 400, height: 300 };

describe("gestures and the view they leave", () => {
  it.each<{ name: string; options: PanZoomOptions; cover?: Size; gestures: Gesture[]; view: PanZoomView }>([
    { name: "nothing", options: free, gestures: [], view: { scale: 1, x: 0, y: 0 } },
    {
      name: "a wheel step in keeps the point under the pointer",
      options: free,
      gestures: [["wheel", { x: 100, y: -50 }, -1]],
      view: { scale: 2, x: -100, y: 50 },
    },
    {
      name: "a wheel step out from 2x returns to plain",
      options: free,
      gestures: [
        ["wheel", { x: 100, y: -50 }, -1],
        ["wheel", { x: 0, y: 0 }, 1],
      ],
      view: { scale: 1, x: 0, y: 0 },
    },
    {
      name: "the wheel stops at the largest scale",
      options: free,
      gestures: Array.from({ length: 6 }, (): Gesture => ["wheel", { x: 0, y: 0 }, -1]),
      view: { scale: 10, x: 0, y: 0 },
    },
    {
      name: "a zero wheel delta zooms out",
      options: free,
      gestures: [
        ["zoomAt", { x: 0, y: 0 }, 8],
        ["wheel", { x: 0, y: 0 }, 0],
      ],
      view: { scale: 4, x: 0, y: 0 },
    },
    {
      name: "a smooth wheel zooms by exp(-rate x delta)",
      options: covering,
      cover: box,
      gestures: [["wheel", { x: 0, y: 0 }, -500]],
      view: { scale: Math.E, x: 0, y: 0 },
    },
    {
      name: "a scale that is not a number falls to plain",
      options: free,
      gestures: [["zoomAt", { x: 5, y: 5 }, Number.NaN]],
      view: { scale: 1, x: 0, y: 0 },
    },
    {
      name: "toggle zooms about the point at 1x",
      options: free,
      gestures: [["toggle", { x: 40, y: -10 }, 3]],
      view: { scale: 3, x: -80, y: 20 },
    },
    {
      name: "toggle returns to plain when zoomed",
      options: free,
      gestures: [
        ["toggle", { x: 40, y: -10 }, 3],
        ["toggle", { x: 0, y: 0 }, 3],
      ],
      view: { scale: 1, x: 0, y: 0 },
    },
    {
      name: "a pan at 1x stays plain",
      options: free,
      gestures: [
        ["panFrom", { x: 0, y: 0 }],
        ["panTo", { x: 50, y: 50 }],
      ],
      view: { scale: 1, x: 0, y: 0 },
    },
    {
      name: "a free pan follows the pointer's travel without bounds",
      options: free,
      gestures: [
        ["zoomAt", { x: 0, y: 0 }, 2],
        ["panFrom", { x: 10, y: 10 }],
        ["panTo", { x: 30, y: -5 }],
        ["panTo", { x: 5010, y: 10 }],
      ],
      view: { scale: 2, x: 5000, y: 0 },
    },
    {
      name: "a move after the pan ended changes nothing",
      options: free,
      gestures: [
        ["zoomAt", { x: 0, y: 0 }, 2],
        ["panFrom", { x: 0, y: 0 }],
        ["panTo", { x: 10, y: 0 }],
        ["endPan"],
        ["panTo", { x: 90, y: 90 }],
      ],
      view: { scale: 2, x: 10, y: 0 },
    },
    {
      name: "a covering pan stops where the picture's edge meets the frame's",
      options: covering,
      cover: box,
      gestures: [
        ["zoomAt", { x: 0, y: 0 }, 2],
        ["panFrom", { x: 0, y: 0 }],
        ["panTo", { x: 100, y: -900 }],
      ],
      view: { scale: 2, x: 0, y: -300 },
    },
    {
      name: "a zoom near the corner is pushed back to cover the frame",
      options: covering,
      cover: box,
      gestures: [["zoomAt", { x: 400, y: 300 }, 9]],
      view: { scale: 6, x: -2000, y: -1500 },
    },
    {
      name: "a pinch that spreads to twice the distance doubles about its fixed start",
      options: free,
      gestures: [
        ["pinchFrom", { x: -50, y: 0 }, { x: 50, y: 0 }],
        ["pinchTo", { x: -100, y: 40 }, { x: 100, y: 40 }],
      ],
      view: { scale: 2, x: 0, y: 0 },
    },
    {
      name: "a panning pinch also carries the content with the fingers' midpoint",
      options: covering,
      cover: box,
      gestures: [
        ["pinchFrom", { x: 150, y: 150 }, { x: 250, y: 150 }],
        ["pinchTo", { x: 80, y: 150 }, { x: 280, y: 150 }],
      ],
      view: { scale: 2, x: -220, y: -150 },
    },
    {
      name: "a pinch that begins with the fingers together keeps the scale",
      options: free,
      gestures: [
        ["zoomAt", { x: 0, y: 0 }, 2],
        ["pinchFrom", { x: 0, y: 0 }, { x: 0, y: 0 }],
        ["pinchTo", { x: -10, y: 0 }, { x: 10, y: 0 }],
      ],
      view: { scale: 2, x: 0, y: 0 },
    },
    {
      name: "a pinch replaces a pan in progress",
      options: free,
      gestures: [
        ["zoomAt", { x: 0, y: 0 }, 2],
        ["panFrom", { x: 0, y: 0 }],
        ["pinchFrom", { x: -10, y: 0 }, { x: 10, y: 0 }],
        ["panTo", { x: 500, y: 500 }],
      ],
      view: { scale: 2, x: 0, y: 0 },
    },
    {
      name: "a smaller cover frame settles the view again",
      options: covering,
      cover: box,
      gestures: [
        ["zoomAt", { x: 400, y: 300 }, 2],
        ["cover", { width: 100, height: 100 }],
      ],
      view: { scale: 2, x: -100, y: -100 },
    },
    {
      name: "reset returns to plain and ends the pan",
      options: free,
      gestures: [
        ["zoomAt", { x: 0, y: 0 }, 4],
        ["panFrom", { x: 0, y: 0 }],
        ["reset"],
        ["zoomAt", { x: 0, y: 0 }, 2],
        ["panTo", { x: 50, y: 0 }],
      ],
      view: { scale: 2, x: 0, y: 0 },
    },
  ])("$name", ({ options, cover, gestures, view }) => {
    const result = play(options, gestures, cover ?? null);
    expect(result.scale).toBeCloseTo(view.scale, 9);
    expect(result.x).toBeCloseTo(view.x, 9);
    expect(result.y).toBeCloseTo(view.y, 9);
  });
});

describe("PanZoomController", () => {
  it("tells its listeners after every change, an unchanged one included, until they stop", () => {
    const controller = new PanZoomController(free);
    const seen: number[] = [];
    const stop = controller.subscribe((view) => seen.push(view.scale));
    for (let i = 0; i < 5; i++) controller.wheel({ x: 0, y: 0 }, -1);
    stop();
    controller.wheel({ x: 0, y: 0 }, 1);
    expect(seen).toEqual([2, 4, 8, 10, 10]);
  });

  it("answers whether a move belonged to a gesture in progress", () => {
    const controller = new PanZoomController(free);
    expect(controller.movePan({ x: 1, y: 1 })).toBe(false);
    expect(controller.movePinch({ x: 0, y: 0 }, { x: 1, y: 1 })).toBe(false);
    controller.startPan({ x: 0, y: 0 });
    expect([controller.panning, controller.movePan({ x: 1, y: 1 })]).toEqual([true, true]);
    controller.startPinch({ x: 0, y: 0 }, { x: 2, y: 0 });
    expect([controller.panning, controller.pinching]).toEqual([false, true]);
    controller.cancelGestures();
    expect([controller.panning, controller.pinching]).toEqual([false, false]);
  });

  it("keeps its view object until a change, so a view can read it as a snapshot", () => {
    const controller = new PanZoomController(free);
    const first = controller.view;
    expect(controller.view).toBe(first);
    controller.zoomAt({ x: 0, y: 0 }, 2);
    expect(controller.view).not.toBe(first);
  });
});

describe("settlePanZoom", () => {
  it.each([
    { view: { scale: 1, x: 50, y: -20 }, cover: box, settled: { scale: 1, x: 0, y: 0 } },
    { view: { scale: 0.5, x: 50, y: -20 }, cover: null, settled: { scale: 1, x: 0, y: 0 } },
    { view: { scale: 2, x: 50, y: -900 }, cover: box, settled: { scale: 2, x: 0, y: -300 } },
    { view: { scale: 2, x: 50, y: -900 }, cover: null, settled: { scale: 2, x: 50, y: -900 } },
    { view: { scale: 9, x: -5000, y: 10 }, cover: box, settled: { scale: 6, x: -2000, y: 0 } },
  ])("$view within $cover", ({ view, cover, settled }) => {
    expect(settlePanZoom(view, { minScale: 1, maxScale: 6, cover })).toEqual(settled);
  });
});
