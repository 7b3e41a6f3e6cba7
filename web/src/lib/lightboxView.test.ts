import { describe, expect, it } from "vitest";
import {
  BAND_PIXELS,
  doubleTapView,
  isDoubleTap,
  pictureBands,
  pinchView,
  settleView,
  steppedImageId,
  wheelView,
  zoomBadgeText,
  type LightboxView,
} from "./lightboxView";

function near(view: LightboxView, expected: LightboxView) {
  expect(view.scale).toBeCloseTo(expected.scale, 9);
  expect(view.x).toBeCloseTo(expected.x, 9);
  expect(view.y).toBeCloseTo(expected.y, 9);
}

describe("pictureBands", () => {
  it.each([
    ["a picture under one band", 400, 300, 1_000_000, [[0, 300]]],
    [
      "rows split evenly",
      1000,
      30,
      10_000,
      [
        [0, 10],
        [10, 10],
        [20, 10],
      ],
    ],
    [
      "a short last band",
      1000,
      25,
      10_000,
      [
        [0, 10],
        [10, 10],
        [20, 5],
      ],
    ],
    [
      "a row wider than a band is a band of its own",
      5000,
      2,
      1000,
      [
        [0, 1],
        [1, 1],
      ],
    ],
    ["no rows", 100, 0, 1000, []],
  ])("%s", (_name, width, height, maxPixels, expected) => {
    expect(pictureBands(width, height, maxPixels).map((band) => [band.y, band.height])).toEqual(expected);
  });

  it("covers a 3600x2800 picture in bands of at most BAND_PIXELS, each row once", () => {
    const bands = pictureBands(3600, 2800);
    expect(bands.every((band) => band.height * 3600 <= BAND_PIXELS)).toBe(true);
    expect(bands.reduce((sum, band) => sum + band.height, 0)).toBe(2800);
    bands.forEach((band, i) => expect(band.y).toBe(i === 0 ? 0 : bands[i - 1].y + bands[i - 1].height));
  });
});

describe("settleView", () => {
  it.each([
    { input: [0.5, 10, 10], view: { scale: 1, x: 0, y: 0 } },
    { input: [1, 40, -3], view: { scale: 1, x: 0, y: 0 } },
    { input: [2, 40, -3], view: { scale: 2, x: 40, y: -3 } },
    { input: [12, 5000, 5000], view: { scale: 10, x: 5000, y: 5000 } },
    { input: [Number.NaN, 1, 1], view: { scale: 1, x: 0, y: 0 } },
  ])("$input", ({ input, view }) => {
    expect(settleView(input[0], input[1], input[2])).toEqual(view);
  });
});

describe("wheelView", () => {
  it("keeps the point under the pointer in place", () => {
    const point = { x: 100, y: -50 };
    const zoomed = wheelView({ scale: 1, x: 0, y: 0 }, point, -100);
    near(zoomed, { scale: 1.15, x: 100 - 1.15 * 100, y: -50 + 1.15 * 50 });
    // The content point under the pointer: (p - t) / s stays the same.
    expect((point.x - zoomed.x) / zoomed.scale).toBeCloseTo(point.x, 9);
  });

  it("stops at 10x and snaps back to the centre at 1x", () => {
    let view: LightboxView = { scale: 1, x: 0, y: 0 };
    for (let i = 0; i < 40; i++) view = wheelView(view, { x: 30, y: 30 }, -1);
    expect(view.scale).toBe(10);
    expect(zoomBadgeText(view.scale)).toBe("1000%");
    view = { ...view, x: view.x + 200 };
    for (let i = 0; i < 40; i++) view = wheelView(view, { x: -80, y: 10 }, 1);
    expect(view).toEqual({ scale: 1, x: 0, y: 0 });
    expect(zoomBadgeText(view.scale)).toBeNull();
  });

  it("treats a zero delta as zooming out", () => {
    near(wheelView({ scale: 2.3, x: 0, y: 0 }, { x: 0, y: 0 }, 0), { scale: 2.3 / 1.15, x: 0, y: 0 });
  });
});

describe("doubleTapView and isDoubleTap", () => {
  it("zooms to 3x about the tapped point at 1x and back to 1x when zoomed", () => {
    expect(doubleTapView({ scale: 1, x: 0, y: 0 }, { x: 40, y: -10 })).toEqual({ scale: 3, x: -80, y: 20 });
    expect(doubleTapView({ scale: 3, x: -80, y: 20 }, { x: 0, y: 0 })).toEqual({ scale: 1, x: 0, y: 0 });
  });

  it.each([
    { last: null, time: 100, x: 0, y: 0, double: false },
    { last: { time: 0, x: 0, y: 0 }, time: 100, x: 0, y: 0, double: false },
    { last: { time: 1000, x: 50, y: 50 }, time: 1299, x: 79, y: 21, double: true },
    { last: { time: 1000, x: 50, y: 50 }, time: 1300, x: 50, y: 50, double: false },
    { last: { time: 1000, x: 50, y: 50 }, time: 1100, x: 80, y: 50, double: false },
  ])("$last then $time at $x,$y", ({ last, time, x, y, double }) => {
    expect(isDoubleTap(last, time, x, y)).toBe(double);
  });
});

describe("pinchView", () => {
  it("scales by the distance ratio about the starting midpoint, clamped", () => {
    const start = { distance: 100, view: { scale: 2, x: 10, y: 0 }, mid: { x: 50, y: 20 } };
    near(pinchView(start, 150), { scale: 3, x: 50 - 1.5 * 40, y: 20 - 1.5 * 20 });
    expect(pinchView(start, 20)).toEqual({ scale: 1, x: 0, y: 0 });
    expect(pinchView(start, 10_000).scale).toBe(10);
    expect(pinchView({ ...start, distance: 0 }, 50)).toEqual({ scale: 2, x: 10, y: 0 });
  });
});

describe("steppedImageId", () => {
  it.each([
    { list: ["a"], id: "a", delta: 1, next: null },
    { list: ["a", "b", "c"], id: "c", delta: 1, next: "a" },
    { list: ["a", "b", "c"], id: "a", delta: -1, next: "c" },
    { list: ["a", "b", "c"], id: "b", delta: 1, next: "c" },
  ])("$list from $id by $delta", ({ list, id, delta, next }) => {
    expect(steppedImageId(list, id, delta)).toBe(next);
  });
});
