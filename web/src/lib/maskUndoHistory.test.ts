import { describe, expect, it } from "vitest";
import {
  changedRect,
  decodePixels,
  encodePixels,
  MaskUndoHistory,
  type PixelPatch,
  type PixelRect,
} from "./maskUndoHistory";

// A small mask as the editor holds it: RGBA bytes; opaque white is kept, transparent black is to edit.
const WHITE = [255, 255, 255, 255];
const CLEAR = [0, 0, 0, 0];

class Picture {
  data: Uint8ClampedArray;
  constructor(
    readonly width: number,
    readonly height: number,
  ) {
    this.data = new Uint8ClampedArray(width * height * 4);
    for (let i = 0; i < width * height; i++) this.data.set(WHITE, i * 4);
  }
  /** A copy, as a read of the canvas gives. */
  read(): Uint8ClampedArray {
    return this.data.slice();
  }
  paint(x: number, y: number, rgba: number[]): void {
    this.data.set(rgba, (y * this.width + x) * 4);
  }
  put({ rect, pixels }: PixelPatch): void {
    for (let row = 0; row < rect.height; row++) {
      const from = row * rect.width * 4;
      this.data.set(pixels.subarray(from, from + rect.width * 4), ((rect.y + row) * this.width + rect.x) * 4);
    }
  }

  /** The pixels of a rectangle, as a read of part of the canvas gives. */
  readArea(area: PixelRect): Uint8ClampedArray {
    const out = new Uint8ClampedArray(area.width * area.height * 4);
    for (let row = 0; row < area.height; row++) {
      const from = ((area.y + row) * this.width + area.x) * 4;
      out.set(this.data.subarray(from, from + area.width * 4), row * area.width * 4);
    }
    return out;
  }
}

function started(picture: Picture): MaskUndoHistory {
  const history = new MaskUndoHistory();
  history.reset(picture.read(), picture.width, picture.height);
  return history;
}

/**
 * One stroke as the editor makes it: the step begins, the points are painted, and the step settles with the
 * pixels of the area painted (the points' bounding box, grown by `margin` as the brush's reach).
 */
function stroke(
  history: MaskUndoHistory,
  picture: Picture,
  points: [number, number, number[]][],
  margin = 1,
): void {
  history.push();
  for (const [x, y, rgba] of points) picture.paint(x, y, rgba);
  if (points.length === 0)
    return history.settle({ x: 0, y: 0, width: 0, height: 0 }, new Uint8ClampedArray(0));
  const xs = points.map(([x]) => x);
  const ys = points.map(([, y]) => y);
  const x = Math.max(0, Math.min(...xs) - margin);
  const y = Math.max(0, Math.min(...ys) - margin);
  const area = {
    x,
    y,
    width: Math.min(picture.width, Math.max(...xs) + margin + 1) - x,
    height: Math.min(picture.height, Math.max(...ys) + margin + 1) - y,
  };
  history.settle(area, picture.readArea(area));
}

function undo(history: MaskUndoHistory, picture: Picture): boolean {
  const patch = history.stepBack();
  if (patch) picture.put(patch);
  return patch !== null;
}

function redo(history: MaskUndoHistory, picture: Picture): boolean {
  const patch = history.stepForward();
  if (patch) picture.put(patch);
  return patch !== null;
}

describe("MaskUndoHistory", () => {
  it("undo and redo give back every pixel exactly, partial alpha and colour included", () => {
    const picture = new Picture(7, 5);
    picture.paint(6, 4, [12, 34, 56, 78]); // a drawn-in draft mask may hold any colour
    const states = [picture.read()];
    const h = started(picture);
    stroke(h, picture, [
      [1, 1, CLEAR],
      [2, 1, [255, 255, 255, 128]],
      [3, 2, CLEAR],
    ]);
    states.push(picture.read());
    stroke(h, picture, [
      [0, 4, CLEAR],
      [6, 0, [1, 2, 3, 4]],
    ]);
    states.push(picture.read());
    stroke(h, picture, [[2, 1, WHITE]]); // the eraser over part of the first stroke
    states.push(picture.read());

    for (let i = states.length - 2; i >= 0; i--) {
      expect(undo(h, picture)).toBe(true);
      expect(picture.data).toEqual(states[i]);
    }
    expect(undo(h, picture)).toBe(false);
    for (let i = 1; i < states.length; i++) {
      expect(redo(h, picture)).toBe(true);
      expect(picture.data).toEqual(states[i]);
    }
    expect(redo(h, picture)).toBe(false);
  });

  it("keeps 40 steps, the oldest dropped first; a new step after an undo empties redo", () => {
    const picture = new Picture(50, 2);
    const h = started(picture);
    const states = [picture.read()];
    for (let i = 0; i < 41; i++) {
      stroke(h, picture, [[i, i % 2, CLEAR]]);
      states.push(picture.read());
    }
    expect(h.undoCount).toBe(40);
    let undos = 0;
    while (undo(h, picture)) undos++;
    expect(undos).toBe(40);
    expect(picture.data).toEqual(states[1]); // the first stroke's own step was dropped
    expect(redo(h, picture)).toBe(true);
    expect(picture.data).toEqual(states[2]);
    stroke(h, picture, [[49, 1, CLEAR]]);
    expect(h.redoCount).toBe(0);
  });

  it("a step that changed nothing still counts, and undoing it changes nothing", () => {
    const picture = new Picture(4, 4);
    const h = started(picture);
    stroke(h, picture, [[0, 0, WHITE]]); // the eraser over white
    expect(h.undoCount).toBe(1);
    const before = picture.read();
    expect(undo(h, picture)).toBe(true);
    expect(picture.data).toEqual(before);
    expect(h.redoCount).toBe(1);
  });

  it("takes back a cancelled stroke, without filling redo", () => {
    const picture = new Picture(3, 3);
    const h = started(picture);
    const before = picture.read();
    h.push();
    picture.paint(1, 1, CLEAR);
    picture.paint(2, 1, CLEAR);
    expect(h.undoCount).toBe(1);
    const patch = h.dropLast({ x: 1, y: 0, width: 2, height: 3 });
    expect(patch).not.toBeNull();
    picture.put(patch!);
    expect(picture.data).toEqual(before);
    expect([h.undoCount, h.redoCount]).toEqual([0, 0]);
    // Later strokes start from the picture as it was.
    stroke(h, picture, [[0, 0, CLEAR]]);
    expect(undo(h, picture)).toBe(true);
    expect(picture.data).toEqual(before);
  });

  it("holds 40 strokes across a 1920 x 1920 mask in a small part of one full copy", () => {
    const size = 1920;
    const picture = new Picture(size, size);
    const h = started(picture);
    for (let i = 0; i < 40; i++) {
      // A 64 px wide stroke right across the mask, one band after another, read back with its margin.
      h.push();
      const top = i * 48;
      for (let y = top; y < top + 64 && y < size; y++) picture.data.fill(0, y * size * 4, (y + 1) * size * 4);
      const area = {
        x: 0,
        y: Math.max(0, top - 2),
        width: size,
        height: Math.min(size, top + 66) - Math.max(0, top - 2),
      };
      h.settle(area, picture.readArea(area));
    }
    expect(h.undoCount).toBe(40);
    expect(h.byteSize).toBeLessThan(size * size * 4 * 0.05);
    while (undo(h, picture));
    expect(picture.data.every((value) => value === 255)).toBe(true);
  });
});

describe("pixel runs", () => {
  it.each([
    { name: "one run", pixels: [7, 7, 7, 7], encoded: "runs" },
    { name: "runs", pixels: [1, 1, 1, 2, 2, 2, 2, 3], encoded: "runs" },
    { name: "runs no shorter than the pixels", pixels: [1, 1, 2, 2, 2, 3], encoded: "raw" },
    { name: "no runs", pixels: [1, 2, 3, 4], encoded: "raw" },
    { name: "empty", pixels: [], encoded: "runs" },
  ])("$name", ({ pixels, encoded }) => {
    const words = Uint32Array.from(pixels);
    const packed = encodePixels(words);
    expect(encoded in packed).toBe(true);
    expect(Array.from(decodePixels(packed, words.length))).toEqual(pixels);
  });

  it("finds the rectangle of the changed pixels", () => {
    const before = new Uint32Array(6 * 4);
    const after = before.slice();
    after[1 * 6 + 4] = 9;
    after[2 * 6 + 1] = 9;
    expect(changedRect(before, after, 6, 4)).toEqual({ x: 1, y: 1, width: 4, height: 2 });
    expect(changedRect(before, before, 6, 4)).toEqual({ x: 0, y: 0, width: 0, height: 0 });
  });
});
