// Rules of the mask editor that need no canvas: the working size of a picture, the zoom and pan of the
// picture box, the undo history's depth, and how a saved picture takes its old place among the references.
import {
  PLAIN_PAN_ZOOM,
  pinchZoom,
  settlePanZoom,
  smoothWheel,
  wheelZoom,
  zoomAbout,
  type PanZoomLimits,
  type PanZoomOptions,
  type PanZoomView,
  type PinchStart,
  type Point,
} from "./panZoom";
import type { InputImage } from "./records";

export const WORKING_LONG_SIDE = 1920;
export const WORKING_SIZE_STEP = 16;
export const MASK_MIN_SCALE = 1;
export const MASK_MAX_SCALE = 6;
export const ALT_WHEEL_RATE = 0.002;
export const NARROW_SCREEN_QUERY = "(max-width: 1023px)";
export const NARROW_FIRST_ZOOM_FACTOR = 0.42;
export const NARROW_FIRST_ZOOM_MAX = 3;
export const MASK_TINT = "rgba(59, 130, 246, 0.58)";
export const UNDO_DEPTH = 40;
export const BRUSH_MIN = 8;
export const BRUSH_MAX = 220;
export const BRUSH_DEFAULT = 64;
export const CURSOR_ARM_PX = 5;
export const MASK_RATIO_TOLERANCE = 0.001;

export interface WorkingSize {
  width: number;
  height: number;
  scale: number;
  resized: boolean;
}

/** The picture's size for editing: at most 1920 px on the long side, then each side a multiple of 16 (at least 16). */
export function fitWorkingSize(width: number, height: number): WorkingSize {
  const longSide = Math.max(width, height);
  if (longSide <= WORKING_LONG_SIDE) return { width, height, scale: 1, resized: false };
  // floor(side x 1920 / longSide / 16) in whole numbers: the scale as a rounded fraction would put a side
  // that should land on a multiple of 16 (the long side itself, say) just below it, one step too small.
  const stepsPerLongSide = WORKING_LONG_SIDE / WORKING_SIZE_STEP;
  const fit = (side: number) => {
    const numerator = side * stepsPerLongSide;
    const steps = (numerator - (numerator % longSide)) / longSide;
    return Math.max(WORKING_SIZE_STEP, steps * WORKING_SIZE_STEP);
  };
  return { width: fit(width), height: fit(height), scale: WORKING_LONG_SIDE / longSide, resized: true };
}

/** Whether a data URL's header names image/png (any letter case), followed by ";", "," or the end. */
export function isPngDataUrl(dataUrl: string): boolean {
  return /^data:image\/png(?:[;,]|$)/i.test(dataUrl);
}

/** The picture box's view: the content is drawn with the matrix (scale, 0, 0, scale, x, y) inside the box. */
export type MaskView = PanZoomView;
export type BoxPoint = Point;
export type MaskPinchStart = PinchStart;

export const PLAIN_MASK_VIEW: MaskView = PLAIN_PAN_ZOOM;

/** The pan and zoom rules of the picture box: 1x to 6x, the zoomed picture always covering the box. */
export const MASK_PAN_ZOOM: PanZoomOptions = {
  minScale: MASK_MIN_SCALE,
  maxScale: MASK_MAX_SCALE,
  wheel: smoothWheel(ALT_WHEEL_RATE),
  pinchPans: true,
};

function limitsFor(width: number, height: number): PanZoomLimits {
  return { minScale: MASK_MIN_SCALE, maxScale: MASK_MAX_SCALE, cover: { width, height } };
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/** Scale 1..6; no offset at 1x; otherwise the zoomed picture always covers the W x H box. */
export function clampView(view: MaskView, width: number, height: number): MaskView {
  return settlePanZoom(view, limitsFor(width, height));
}

/** Zooms to `scale` keeping the content point under `point` (box coordinates) in place. */
export function zoomViewAt(
  view: MaskView,
  point: BoxPoint,
  scale: number,
  width: number,
  height: number,
): MaskView {
  return zoomAbout(view, point, scale, limitsFor(width, height));
}

/** One Alt + wheel step at a point. */
export function altWheelView(
  view: MaskView,
  point: BoxPoint,
  deltaY: number,
  width: number,
  height: number,
): MaskView {
  return wheelZoom(view, point, deltaY, MASK_PAN_ZOOM.wheel, limitsFor(width, height));
}

/** Zoom and pan together: the content under the start centroid goes under the current centroid. */
export function pinchMaskView(
  start: MaskPinchStart,
  centroid: BoxPoint,
  distance: number,
  width: number,
  height: number,
): MaskView {
  return pinchZoom(start, centroid, distance, limitsFor(width, height));
}

/** The first view: zoomed about the box's centre on narrow screens, plain otherwise. */
export function initialView(
  narrow: boolean,
  boxWidth: number,
  boxHeight: number,
  stageHeight: number,
): MaskView {
  if (!narrow || boxWidth <= 0 || boxHeight <= 0) return { ...PLAIN_MASK_VIEW };
  const scale = clamp((NARROW_FIRST_ZOOM_FACTOR * stageHeight) / boxHeight, 1, NARROW_FIRST_ZOOM_MAX);
  return zoomViewAt(PLAIN_MASK_VIEW, { x: boxWidth / 2, y: boxHeight / 2 }, scale, boxWidth, boxHeight);
}

/** Whether the view differs from the plain one (so "重置视图" has something to do). */
export function viewDiffersFromPlain(view: MaskView): boolean {
  return view.scale > 1.01 || Math.abs(view.x) > 1 || Math.abs(view.y) > 1;
}

/** The picture box: the working image's ratio, as wide as fits the available width and height. */
export function pictureBoxSize(
  available: { width: number; height: number },
  working: { width: number; height: number } | null,
): { width: number; height: number } {
  if (!working || working.width <= 0 || working.height <= 0) return { width: 520, height: 520 };
  const ratio = working.width / working.height;
  const width = Math.max(0, Math.min(available.width, available.height * ratio));
  return { width, height: width / ratio };
}

/** The brush's radius on screen: half the size, scaled from working pixels to the box and by the zoom. */
export function brushScreenRadius(
  size: number,
  boxWidth: number,
  workingWidth: number,
  scale: number,
): number {
  if (workingWidth <= 0) return 0;
  return (size / 2) * (boxWidth / workingWidth) * scale;
}

/**
 * The references after a save: the first entry with the old or the new id becomes the new picture, later
 * entries with either id are dropped; when neither is there the new picture goes first.
 */
export function replaceInputInPlace(
  list: readonly InputImage[],
  oldId: string,
  replacement: InputImage,
): InputImage[] {
  const matches = (image: InputImage) => image.id === oldId || image.id === replacement.id;
  if (!list.some(matches)) return [replacement, ...list];
  const result: InputImage[] = [];
  let placed = false;
  for (const image of list) {
    if (!matches(image)) result.push(image);
    else if (!placed) {
      result.push(replacement);
      placed = true;
    }
  }
  return result;
}
