// The lightbox's zoom and pan rules. A view is a scale from 1 to 10 and a translation in CSS pixels; the
// picture is drawn translated and then scaled about its centre, so points are measured from the viewport's
// centre. Every change passes through `settleView`.
import {
  limitScale,
  PLAIN_PAN_ZOOM,
  pinchZoom,
  settlePanZoom,
  stepWheel,
  toggleZoom,
  wheelZoom,
  type PanZoomLimits,
  type PanZoomOptions,
  type PanZoomView,
  type Point,
} from "./panZoom";

export type LightboxView = PanZoomView;
export type { Point };

export const MIN_SCALE = 1;
export const MAX_SCALE = 10;
export const WHEEL_FACTOR = 1.15;
export const DOUBLE_TAP_SCALE = 3;
export const DOUBLE_TAP_MS = 300;
export const DOUBLE_TAP_DISTANCE_PX = 30;
export const SINGLE_TAP_MAX_MS = 300;
export const SINGLE_TAP_CLOSE_DELAY_MS = 310;
export const MOUSE_DRAG_THRESHOLD_PX = 3;
export const ZOOM_BADGE_MS = 1500;

/** The window event by which the image context menu tells the viewer to swallow the next click. */
export const DISMISS_LIGHTBOX_CLICK_EVENT = "image-context-menu-dismiss-lightbox-click";

export const PLAIN_VIEW: LightboxView = PLAIN_PAN_ZOOM;

/** The viewer's pan and zoom rules: 1x to 10x, unbounded panning, a pinch zooming about where it began. */
export const LIGHTBOX_PAN_ZOOM: PanZoomOptions = {
  minScale: MIN_SCALE,
  maxScale: MAX_SCALE,
  wheel: stepWheel(WHEEL_FACTOR),
  pinchPans: false,
};

const LIMITS: PanZoomLimits = { minScale: MIN_SCALE, maxScale: MAX_SCALE };

export function clampScale(scale: number): number {
  return limitScale(scale, LIMITS);
}

/** The one rule of every change: the scale clamped to 1..10, and no translation at 1x (panning is unbounded). */
export function settleView(scale: number, x: number, y: number): LightboxView {
  return settlePanZoom({ scale, x, y }, LIMITS);
}

/** One wheel event at a point: in by 1.15 for a negative vertical delta, out by 1.15 otherwise. */
export function wheelView(view: LightboxView, point: Point, deltaY: number): LightboxView {
  return wheelZoom(view, point, deltaY, LIGHTBOX_PAN_ZOOM.wheel, LIMITS);
}

/** A double tap at a point (relative to the centre): back to 1x when zoomed, else 3x keeping the point under the finger. */
export function doubleTapView(view: LightboxView, point: Point): LightboxView {
  return toggleZoom(view, point, DOUBLE_TAP_SCALE, LIMITS);
}

export interface PinchStart {
  distance: number;
  view: LightboxView;
  /** The fingers' midpoint at the start, relative to the viewport's centre. */
  mid: Point;
}

/** The view while pinching: the start scale times the distance ratio, about the fixed starting midpoint. */
export function pinchView(start: PinchStart, distance: number): LightboxView {
  return pinchZoom(
    { view: start.view, centroid: start.mid, distance: start.distance },
    start.mid,
    distance,
    LIMITS,
  );
}

export interface Tap {
  time: number;
  x: number;
  y: number;
}

export function isDoubleTap(last: Tap | null, time: number, x: number, y: number): boolean {
  if (!last || last.time === 0) return false;
  return (
    time - last.time < DOUBLE_TAP_MS &&
    Math.abs(x - last.x) < DOUBLE_TAP_DISTANCE_PX &&
    Math.abs(y - last.y) < DOUBLE_TAP_DISTANCE_PX
  );
}

/** The id `delta` places from `id` in the list, wrapping both ways; null for lists of one or none. */
export function steppedImageId(list: readonly string[], id: string, delta: number): string | null {
  const count = list.length;
  if (count <= 1) return null;
  const position = list.indexOf(id) + delta;
  return list[((position % count) + count) % count];
}

/** The zoom badge's text, or none at 100 %. */
export function zoomBadgeText(scale: number): string | null {
  const percent = Math.round(scale * 100);
  return percent === 100 ? null : `${percent}%`;
}

/** The most pixels of a decoded picture drawn onto the viewer's canvas in one animation frame. */
export const BAND_PIXELS = 1 << 21;

/**
 * The rows of a picture in bands of at most `maxPixels` pixels (at least one row each), top to bottom: a large
 * picture is drawn a band a frame, since drawing it whole would hold the page's frames up.
 */
export function pictureBands(
  width: number,
  height: number,
  maxPixels = BAND_PIXELS,
): { y: number; height: number }[] {
  const rows = Math.max(1, Math.floor(maxPixels / Math.max(1, width)));
  const bands: { y: number; height: number }[] = [];
  for (let y = 0; y < height; y += rows) bands.push({ y, height: Math.min(rows, height - y) });
  return bands;
}
