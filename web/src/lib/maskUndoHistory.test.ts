import { describe, expect, it } from "vitest";
import { changedRect, decodePixels, encodePixels, MaskUndoHistory, type PixelPatch } from "./maskUndoHistory";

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
}

/** One stroke: the snapshot before it, the painting, and its settling, as the editor does. */
function stroke(history: MaskUndoHistory, picture: Picture, points: [number, number, number[]][]): void {
  history.push(picture.read(), picture.width, picture.height);
  for (const [x, y, rgba] of points) picture.paint(x, y, rgba);
  history.settle(picture.read());
}

function undo(history: MaskUndoHistory, picture: Picture): boolean {
  const patch = history.stepBack(picture.read(), picture.width);
  if (patch) picture.put(patch);
  return patch !== null;
}

function redo(history: MaskUndoHistory, picture: Picture): boolean {
  const patch = history.stepForward(picture.read(), picture.width);
  if (patch) picture.put(patch);
  return patch !== null;
}

describe("MaskUndoHistory", () => {
  it("undo and redo give back every pixel exactly, partial alpha and colour included", () => {
    const picture = new Picture(7, 5);
    picture.paint(6, 4, [12, 34, 56, 78]); // a drawn-in draft mask may hold any colour
    const states = [picture.read()];
    const h = new MaskUndoHistory();
    stroke(h, picture, [[1, 1, CLEAR], [2, 1, [255, 255, 255, 128]], [3, 2, CLEAR]]);
    states.push(picture.read());
    stroke(h, picture, [[0, 4, CLEAR], [6, 0, [1, 2, 3, 4]]]);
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
    const h = new MaskUndoHistory();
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
    const h = new MaskUndoHistory();
    stroke(h, picture, [[0, 0, WHITE]]); // the eraser over white
    expect(h.undoCount).toBe(1);
    const before = picture.read();
    expect(undo(h, picture)).toBe(true);
    expect(picture.data).toEqual(before);
    expect(h.redoCount).toBe(1);
  });

  it("takes back a cancelled stroke whole, without filling redo", () => {
    const picture = new Picture(3, 3);
    const h = new MaskUndoHistory();
    const before = picture.read();
    h.push(picture.read(), 3, 3);
    picture.paint(1, 1, CLEAR);
    expect(h.undoCount).toBe(1);
    expect(h.dropLast()).toEqual(before);
    expect([h.undoCount, h.redoCount]).toEqual([0, 0]);
  });

  it("undoes a stroke not yet settled", () => {
    const picture = new Picture(3, 3);
    const h = new MaskUndoHistory();
    const before = picture.read();
    h.push(picture.read(), 3, 3);
    picture.paint(2, 2, CLEAR);
    const after = picture.read();
    expect(undo(h, picture)).toBe(true);
    expect(picture.data).toEqual(before);
    expect(redo(h, picture)).toBe(true);
    expect(picture.data).toEqual(after);
  });

  it("holds 40 strokes across a 1920 x 1920 mask in a small part of one full copy", () => {
    const size = 1920;
    const picture = new Picture(size, size);
    const h = new MaskUndoHistory();
    for (let i = 0; i < 40; i++) {
      // A 64 px wide stroke right across the mask, one band after another.
      h.push(picture.read(), size, size);
      const top = i * 48;
      for (let y = top; y < top + 64 && y < size; y++) picture.data.fill(0, y * size * 4, (y + 1) * size * 4);
      h.settle(picture.read());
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
