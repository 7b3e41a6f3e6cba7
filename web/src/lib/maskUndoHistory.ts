// The mask editor's undo and redo. A step keeps only the rectangle of pixels that its change touched, as it
// was before (undo) or after (redo) the change, and keeps those pixels run-length encoded (a mask is mostly
// long runs of one pixel value), so that forty steps on a 1920 x 1920 mask hold a few megabytes rather than
// forty full copies of 14.7 MB each. Pixels are RGBA bytes, four per pixel, rows top to bottom; every pixel
// comes back exactly as it was.

export const UNDO_STEPS = 40;

/** A rectangle of pixels; an empty one (no width or height) stands for a change that changed nothing. */
export interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Pixels put back by an undo or a redo: the rectangle and its RGBA bytes. */
export interface PixelPatch {
  rect: PixelRect;
  pixels: Uint8ClampedArray;
}

type Encoded = { runs: Uint32Array } | { raw: Uint32Array };

interface Step {
  rect: PixelRect;
  pixels: Encoded;
}

function words(pixels: Uint8ClampedArray): Uint32Array {
  return new Uint32Array(pixels.buffer, pixels.byteOffset, pixels.byteLength >> 2);
}

/** Pairs of (run length, pixel value); the pixels as they are when that would not be smaller. */
export function encodePixels(pixels: Uint32Array): Encoded {
  const runs: number[] = [];
  let at = 0;
  while (at < pixels.length) {
    const value = pixels[at];
    let end = at + 1;
    while (end < pixels.length && pixels[end] === value) end++;
    runs.push(end - at, value);
    at = end;
    if (runs.length >= pixels.length) return { raw: pixels.slice() };
  }
  return { runs: Uint32Array.from(runs) };
}

export function decodePixels(encoded: Encoded, count: number): Uint32Array {
  if ("raw" in encoded) return encoded.raw.slice();
  const out = new Uint32Array(count);
  let at = 0;
  for (let i = 0; i < encoded.runs.length; i += 2) {
    out.fill(encoded.runs[i + 1], at, at + encoded.runs[i]);
    at += encoded.runs[i];
  }
  return out;
}

function encodedBytes(encoded: Encoded): number {
  return ("raw" in encoded ? encoded.raw : encoded.runs).byteLength;
}

/** The smallest rectangle holding every pixel where the two full pictures differ. */
export function changedRect(
  before: Uint32Array,
  after: Uint32Array,
  width: number,
  height: number,
): PixelRect {
  let top = -1;
  let bottom = -1;
  let left = width;
  let right = -1;
  for (let y = 0; y < height; y++) {
    const row = y * width;
    let first = -1;
    for (let x = 0; x < width; x++) {
      if (before[row + x] !== after[row + x]) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    let last = first;
    for (let x = width - 1; x > last; x--) {
      if (before[row + x] !== after[row + x]) {
        last = x;
        break;
      }
    }
    if (top < 0) top = y;
    bottom = y;
    if (first < left) left = first;
    if (last > right) right = last;
  }
  if (top < 0) return { x: 0, y: 0, width: 0, height: 0 };
  return { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

function crop(pixels: Uint32Array, width: number, rect: PixelRect): Uint32Array {
  const out = new Uint32Array(rect.width * rect.height);
  for (let y = 0; y < rect.height; y++) {
    const from = (rect.y + y) * width + rect.x;
    out.set(pixels.subarray(from, from + rect.width), y * rect.width);
  }
  return out;
}

function paste(into: Uint32Array, width: number, pixels: Uint32Array, rect: PixelRect): void {
  for (let y = 0; y < rect.height; y++) {
    into.set(pixels.subarray(y * rect.width, (y + 1) * rect.width), (rect.y + y) * width + rect.x);
  }
}

function patchOf(step: Step): PixelPatch {
  const pixels = decodePixels(step.pixels, step.rect.width * step.rect.height);
  return { rect: step.rect, pixels: new Uint8ClampedArray(pixels.buffer) };
}

/**
 * Undo steps, at most `depth` of them (the oldest dropped first), and the redo steps that undo gives back; a
 * new step empties redo. The history keeps one copy of the whole picture as it stands (`reset` when the
 * picture is loaded), so that a change needs only the pixels of the area it touched: `push` when it begins,
 * `settle` with that area's pixels when it is done.
 */
export class MaskUndoHistory {
  private undoSteps: Step[] = [];
  private redoSteps: Step[] = [];
  private pending = false;
  private base = new Uint32Array(0);
  private width = 0;
  private height = 0;

  constructor(private readonly depth = UNDO_STEPS) {}

  get undoCount(): number {
    return this.undoSteps.length + (this.pending ? 1 : 0);
  }

  get redoCount(): number {
    return this.redoSteps.length;
  }

  /** Bytes held by the steps (the copy of the whole picture not counted). */
  get byteSize(): number {
    let bytes = 0;
    for (const step of [...this.undoSteps, ...this.redoSteps]) bytes += encodedBytes(step.pixels);
    return bytes;
  }

  /** A new picture of width x height pixels: both stacks are emptied and a copy of it is kept. */
  reset(pixels: Uint8ClampedArray, width: number, height: number): void {
    this.undoSteps = [];
    this.redoSteps = [];
    this.pending = false;
    this.base = words(pixels).slice();
    this.width = width;
    this.height = height;
  }

  /** A change begins: it counts as an undo step from now on, and redo is emptied. */
  push(): void {
    this.settle({ x: 0, y: 0, width: 0, height: 0 }, new Uint8ClampedArray(0));
    this.redoSteps = [];
    this.pending = true;
    while (this.undoCount > this.depth) this.undoSteps.shift();
  }

  /** The change is done; `pixels` are those of `area` now (nothing outside it changed). */
  settle(area: PixelRect, pixels: Uint8ClampedArray): void {
    if (!this.pending) return;
    this.pending = false;
    const inArea = words(pixels);
    const before = crop(this.base, this.width, area);
    const local = changedRect(before, inArea, area.width, area.height);
    const rect = { x: area.x + local.x, y: area.y + local.y, width: local.width, height: local.height };
    this.undoSteps.push({ rect, pixels: encodePixels(crop(this.base, this.width, rect)) });
    paste(this.base, this.width, crop(inArea, area.width, local), rect);
  }

  /** Takes back the change begun last (a cancelled stroke): answers the pixels of `area` before it. */
  dropLast(area: PixelRect): PixelPatch | null {
    if (!this.pending) return null;
    this.pending = false;
    return { rect: area, pixels: new Uint8ClampedArray(crop(this.base, this.width, area).buffer) };
  }

  /** Undo: the step's pixels go to redo as they stand; answers what to put back. */
  stepBack(): PixelPatch | null {
    if (this.pending) return null;
    const step = this.undoSteps.pop();
    if (!step) return null;
    this.redoSteps.push(this.swap(step));
    return patchOf(step);
  }

  stepForward(): PixelPatch | null {
    if (this.pending) return null;
    const step = this.redoSteps.pop();
    if (!step) return null;
    this.undoSteps.push(this.swap(step));
    while (this.undoSteps.length > this.depth) this.undoSteps.shift();
    return patchOf(step);
  }

  // The step's rectangle as it stands, and the step's own pixels written into the copy of the picture.
  private swap(step: Step): Step {
    const current: Step = { rect: step.rect, pixels: encodePixels(crop(this.base, this.width, step.rect)) };
    paste(this.base, this.width, decodePixels(step.pixels, step.rect.width * step.rect.height), step.rect);
    return current;
  }

  clear(): void {
    this.undoSteps = [];
    this.redoSteps = [];
    this.pending = false;
    this.base = new Uint32Array(0);
    this.width = 0;
    this.height = 0;
  }
}
