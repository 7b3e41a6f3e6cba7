import { describe, expect, it } from "vitest";
import {
  altWheelView,
  brushScreenRadius,
  clampView,
  fitWorkingSize,
  initialView,
  isPngDataUrl,
  pictureBoxSize,
  pinchMaskView,
  replaceInputInPlace,
  viewDiffersFromPlain,
  zoomViewAt,
} from "./maskEditorModel";

describe("fitWorkingSize", () => {
  it.each([
    { size: [4000, 3000], fit: [1920, 1440], resized: true },
    { size: [3000, 1000], fit: [1920, 640], resized: true },
    { size: [3840, 2160], fit: [1920, 1072], resized: true },
    { size: [40000, 100], fit: [1920, 16], resized: true },
    { size: [1000, 777], fit: [1000, 777], resized: false },
    { size: [1920, 1080], fit: [1920, 1080], resized: false },
    { size: [1921, 1921], fit: [1920, 1920], resized: true },
    // Sides whose exact scaled length is a multiple of 16, which a rounded scale factor puts just below it.
    { size: [2148, 1000], fit: [1920, 880], resized: true },
    { size: [1000, 2148], fit: [880, 1920], resized: true },
    { size: [2162, 2162], fit: [1920, 1920], resized: true },
    { size: [4296, 2148], fit: [1920, 960], resized: true },
    { size: [2400, 2160], fit: [1920, 1728], resized: true },
  ])("$size", ({ size, fit, resized }) => {
    const working = fitWorkingSize(size[0], size[1]);
    expect([working.width, working.height, working.resized]).toEqual([...fit, resized]);
    if (!resized) expect(working.scale).toBe(1);
  });

  it("makes every long side from 1921 to 20000 exactly 1920, in either orientation", () => {
    const wrong: string[] = [];
    for (let long = 1921; long <= 20000; long += 1) {
      const short = Math.ceil(long / 2);
      const wide = fitWorkingSize(long, short);
      const tall = fitWorkingSize(short, long);
      if (wide.width !== 1920 || tall.height !== 1920 || wide.height !== tall.width)
        wrong.push(`${long}: ${wide.width}x${wide.height}`);
    }
    expect(wrong).toEqual([]);
  });

  it("never makes a side larger than its exact scaled length, nor 16 or more below it", () => {
    for (const [width, height] of [
      [1921, 1000],
      [2148, 1000],
      [3001, 1999],
      [19999, 7777],
    ]) {
      const working = fitWorkingSize(width, height);
      // Exact comparison in whole numbers: side x 1920 against the working side x the long side.
      for (const [side, fitted] of [
        [width, working.width],
        [height, working.height],
      ]) {
        const exact = BigInt(side) * 1920n;
        const long = BigInt(Math.max(width, height));
        expect(BigInt(fitted) * long <= exact).toBe(true);
        expect(exact - BigInt(fitted) * long < 16n * long).toBe(true);
        expect(fitted % 16).toBe(0);
      }
    }
  });
});

describe("isPngDataUrl", () => {
  it.each([
    ["data:image/png;base64,AAAA", true],
    ["DATA:IMAGE/PNG;base64,AAAA", true],
    ["data:image/png,raw", true],
    ["data:image/png", true],
    ["data:image/pngx;base64,AAAA", false],
    ["data:image/jpeg;base64,AAAA", false],
    ["blob:image/png", false],
  ])("%s", (url, png) => {
    expect(isPngDataUrl(url)).toBe(png);
  });
});

describe("views", () => {
  const W = 400;
  const H = 300;

  it("cannot be panned at 1x and never shows empty space when zoomed", () => {
    expect(clampView({ scale: 1, x: 50, y: -20 }, W, H)).toEqual({ scale: 1, x: 0, y: 0 });
    expect(clampView({ scale: 0.5, x: 50, y: -20 }, W, H)).toEqual({ scale: 1, x: 0, y: 0 });
    expect(clampView({ scale: 2, x: 50, y: -900 }, W, H)).toEqual({ scale: 2, x: 0, y: -300 });
    expect(clampView({ scale: 9, x: -5000, y: 10 }, W, H)).toEqual({ scale: 6, x: -2000, y: 0 });
  });

  it("zooms about a point keeping the content under it", () => {
    const view = zoomViewAt({ scale: 1, x: 0, y: 0 }, { x: 100, y: 100 }, 2, W, H);
    expect(view).toEqual({ scale: 2, x: -100, y: -100 });
    // e^(-0.002 * -500) = e: the Alt wheel multiplies the scale by e for a delta of -500.
    expect(altWheelView(view, { x: 100, y: 100 }, -500, W, H).scale).toBeCloseTo(2 * Math.E, 9);
    expect(altWheelView(view, { x: 100, y: 100 }, 5000, W, H)).toEqual({ scale: 1, x: 0, y: 0 });
  });

  it("pinches: zoom by the distance ratio and pan with the centroid", () => {
    const start = { view: { scale: 1, x: 0, y: 0 }, centroid: { x: 200, y: 150 }, distance: 100 };
    expect(pinchMaskView(start, { x: 200, y: 150 }, 200, W, H)).toEqual({ scale: 2, x: -200, y: -150 });
    expect(pinchMaskView(start, { x: 180, y: 150 }, 200, W, H)).toEqual({ scale: 2, x: -220, y: -150 });
    expect(pinchMaskView({ ...start, distance: 0 }, { x: 250, y: 150 }, 10, W, H)).toEqual({
      scale: 1,
      x: 0,
      y: 0,
    });
  });

  it.each([
    { narrow: false, box: [400, 300], stage: 800, view: { scale: 1, x: 0, y: 0 } },
    { narrow: true, box: [0, 0], stage: 800, view: { scale: 1, x: 0, y: 0 } },
    { narrow: true, box: [400, 300], stage: 1000, view: { scale: 1.4, x: -80, y: -60 } },
    { narrow: true, box: [400, 300], stage: 5000, view: { scale: 3, x: -400, y: -300 } },
    { narrow: true, box: [400, 300], stage: 300, view: { scale: 1, x: 0, y: 0 } },
  ])("initial view on a narrow screen $narrow, box $box, stage $stage", ({ narrow, box, stage, view }) => {
    const result = initialView(narrow, box[0], box[1], stage);
    expect(result.scale).toBeCloseTo(view.scale, 9);
    expect(result.x).toBeCloseTo(view.x, 9);
    expect(result.y).toBeCloseTo(view.y, 9);
  });

  it.each([
    [{ scale: 1, x: 0, y: 0 }, false],
    [{ scale: 1.01, x: 1, y: -1 }, false],
    [{ scale: 1.02, x: 0, y: 0 }, true],
    [{ scale: 1, x: 1.5, y: 0 }, true],
  ])("%o differs from plain: %s", (view, differs) => {
    expect(viewDiffersFromPlain(view)).toBe(differs);
  });

  it("sizes the picture box by the working ratio within the stage", () => {
    expect(pictureBoxSize({ width: 1000, height: 500 }, null)).toEqual({ width: 520, height: 520 });
    expect(pictureBoxSize({ width: 1000, height: 500 }, { width: 1920, height: 1080 })).toEqual({
      width: 500 * (16 / 9),
      height: 500,
    });
    expect(pictureBoxSize({ width: 300, height: 500 }, { width: 1000, height: 1000 })).toEqual({
      width: 300,
      height: 300,
    });
  });

  it("scales the brush radius to the screen", () => {
    expect(brushScreenRadius(64, 960, 1920, 1)).toBe(16);
    expect(brushScreenRadius(64, 960, 1920, 3)).toBe(48);
    expect(brushScreenRadius(64, 960, 0, 3)).toBe(0);
  });
});

describe("replaceInputInPlace", () => {
  const image = (id: string) => ({ id, dataUrl: `url-${id}` });
  const fresh = { id: "new", dataUrl: "url-new" };
  it.each([
    { list: ["a", "old", "b"], result: ["a", "new", "b"] },
    { list: ["a", "new", "old"], result: ["a", "new"] },
    { list: ["old", "a", "old"], result: ["new", "a"] },
    { list: ["a", "b"], result: ["new", "a", "b"] },
    { list: [], result: ["new"] },
  ])("$list", ({ list, result }) => {
    const replaced = replaceInputInPlace(list.map(image), "old", fresh);
    expect(replaced.map((entry) => entry.id)).toEqual(result);
    expect(replaced.find((entry) => entry.id === "new")).toBe(fresh);
  });
});
