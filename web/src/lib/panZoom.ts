// Pan and zoom of a picture shown in a frame, shared by the lightbox and the mask editor. A view is a
// scale and a translation: a content point c is shown at (x, y) + scale * c, measured from the frame's
// origin (its centre for the lightbox, its top-left corner for the mask editor). Points handed in are in
// that same frame; the views convert the pointer's client coordinates before calling.
//
// The rules are plain functions of a view and the limits; `PanZoomController` holds one view and the
// gesture in progress (a drag pan or a two-finger pinch) and tells its listeners after every change.

export interface PanZoomView {
  scale: number;
  x: number;
  y: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface PanZoomLimits {
  minScale: number;
  maxScale: number;
  /** A frame the zoomed content must keep covering; without one, panning is unbounded. */
  cover?: Size | null;
}

/** How far one wheel event zooms: the new scale from the old one and the event's vertical delta. */
export type WheelRule = (scale: number, deltaY: number) => number;

export const PLAIN_PAN_ZOOM: PanZoomView = { scale: 1, x: 0, y: 0 };

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/** The scale within the limits; a scale that is not a number falls to the smallest. */
export function limitScale(scale: number, limits: PanZoomLimits): number {
  if (!Number.isFinite(scale)) return limits.minScale;
  return clamp(scale, limits.minScale, limits.maxScale);
}

/**
 * The one rule every change passes: the scale within the limits, no translation at 1x, and with a cover
 * frame the content's edges never come inside it.
 */
export function settlePanZoom(view: PanZoomView, limits: PanZoomLimits): PanZoomView {
  const scale = limitScale(view.scale, limits);
  if (scale === 1) return { ...PLAIN_PAN_ZOOM };
  const cover = limits.cover;
  if (!cover) return { scale, x: view.x, y: view.y };
  return {
    scale,
    x: clamp(view.x, cover.width * (1 - scale), 0),
    y: clamp(view.y, cover.height * (1 - scale), 0),
  };
}

/** Zooms to `scale` keeping the content point under `point` where it is. */
export function zoomAbout(
  view: PanZoomView,
  point: Point,
  scale: number,
  limits: PanZoomLimits,
): PanZoomView {
  const contentX = (point.x - view.x) / view.scale;
  const contentY = (point.y - view.y) / view.scale;
  const target = limitScale(scale, limits);
  return settlePanZoom(
    { scale: target, x: point.x - contentX * target, y: point.y - contentY * target },
    limits,
  );
}

/** One wheel event at a point, zoomed by the rule. */
export function wheelZoom(
  view: PanZoomView,
  point: Point,
  deltaY: number,
  rule: WheelRule,
  limits: PanZoomLimits,
): PanZoomView {
  return zoomAbout(view, point, rule(view.scale, deltaY), limits);
}

/** A wheel that zooms by a fixed factor per event: in for a negative delta, out otherwise. */
export function stepWheel(factor: number): WheelRule {
  return (scale, deltaY) => (deltaY < 0 ? scale * factor : scale / factor);
}

/** A wheel that zooms in proportion to the delta: exp(-rate x deltaY) per event. */
export function smoothWheel(rate: number): WheelRule {
  return (scale, deltaY) => scale * Math.exp(-rate * deltaY);
}

/** Back to 1x when zoomed, else to `scale` about the point. */
export function toggleZoom(
  view: PanZoomView,
  point: Point,
  scale: number,
  limits: PanZoomLimits,
): PanZoomView {
  if (view.scale > 1) return { ...PLAIN_PAN_ZOOM };
  return zoomAbout(view, point, scale, limits);
}

export interface PanStart {
  point: Point;
  view: PanZoomView;
}

/** A drag pan: the start view moved by the pointer's travel since the start. */
export function dragPan(start: PanStart, point: Point, limits: PanZoomLimits): PanZoomView {
  return settlePanZoom(
    {
      scale: start.view.scale,
      x: start.view.x + point.x - start.point.x,
      y: start.view.y + point.y - start.point.y,
    },
    limits,
  );
}

export interface PinchStart {
  view: PanZoomView;
  centroid: Point;
  distance: number;
}

export function pinchStart(view: PanZoomView, a: Point, b: Point): PinchStart {
  return { view, centroid: midpoint(a, b), distance: distance(a, b) };
}

/**
 * A pinch: the start scale times the ratio of the fingers' distances, and the content under the start
 * centroid put under `centroid` (the start centroid itself for a pinch that zooms without panning).
 */
export function pinchZoom(
  start: PinchStart,
  centroid: Point,
  fingerDistance: number,
  limits: PanZoomLimits,
): PanZoomView {
  const ratio = start.distance > 0 ? fingerDistance / start.distance : 1;
  const scale = limitScale(start.view.scale * ratio, limits);
  const contentX = (start.centroid.x - start.view.x) / start.view.scale;
  const contentY = (start.centroid.y - start.view.y) / start.view.scale;
  return settlePanZoom({ scale, x: centroid.x - contentX * scale, y: centroid.y - contentY * scale }, limits);
}

export function midpoint(a: Point, b: Point): Point {
  return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}

export function distance(a: Point, b: Point): number {
  return Math.hypot(a.x - b.x, a.y - b.y);
}

export interface PanZoomOptions {
  minScale: number;
  maxScale: number;
  wheel: WheelRule;
  /** Whether a pinch also pans with the fingers' midpoint, or zooms about where it started. */
  pinchPans: boolean;
}

export type PanZoomListener = (view: PanZoomView) => void;

/**
 * One view and the gesture in progress. Every change is settled by the limits and reported to the
 * listeners, also when the settled view is the same as before (a wheel at the largest scale, say).
 */
export class PanZoomController {
  private current: PanZoomView = { ...PLAIN_PAN_ZOOM };
  private cover: Size | null = null;
  private pan: PanStart | null = null;
  private pinch: PinchStart | null = null;
  private readonly listeners = new Set<PanZoomListener>();

  constructor(private readonly options: PanZoomOptions) {}

  get view(): PanZoomView {
    return this.current;
  }

  get limits(): PanZoomLimits {
    return { minScale: this.options.minScale, maxScale: this.options.maxScale, cover: this.cover };
  }

  get panning(): boolean {
    return this.pan !== null;
  }

  get pinching(): boolean {
    return this.pinch !== null;
  }

  /** Listens to every change; answers the function that stops it. */
  subscribe = (listener: PanZoomListener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Shows a view, settled by the limits. */
  show(view: PanZoomView): void {
    this.current = settlePanZoom(view, this.limits);
    for (const listener of [...this.listeners]) listener(this.current);
  }

  /** The frame the content must cover (none: unbounded); the view is settled again within it. */
  setCover(cover: Size | null): void {
    this.cover = cover;
    this.show(this.current);
  }

  /** Back to the plain view, dropping any gesture. */
  reset(): void {
    this.cancelGestures();
    this.show(PLAIN_PAN_ZOOM);
  }

  cancelGestures(): void {
    this.pan = null;
    this.pinch = null;
  }

  wheel(point: Point, deltaY: number): void {
    this.show(wheelZoom(this.current, point, deltaY, this.options.wheel, this.limits));
  }

  zoomAt(point: Point, scale: number): void {
    this.show(zoomAbout(this.current, point, scale, this.limits));
  }

  toggleZoom(point: Point, scale: number): void {
    this.show(toggleZoom(this.current, point, scale, this.limits));
  }

  startPan(point: Point): void {
    this.pinch = null;
    this.pan = { point, view: this.current };
  }

  /** Follows the pan in progress; answers false when there is none. */
  movePan(point: Point): boolean {
    if (!this.pan) return false;
    this.show(dragPan(this.pan, point, this.limits));
    return true;
  }

  endPan(): void {
    this.pan = null;
  }

  startPinch(a: Point, b: Point): void {
    this.pan = null;
    this.pinch = pinchStart(this.current, a, b);
  }

  /** Follows the pinch in progress with the two fingers' points; answers false when there is none. */
  movePinch(a: Point, b: Point): boolean {
    const start = this.pinch;
    if (!start) return false;
    const centroid = this.options.pinchPans ? midpoint(a, b) : start.centroid;
    this.show(pinchZoom(start, centroid, distance(a, b), this.limits));
    return true;
  }

  endPinch(): void {
    this.pinch = null;
  }
}
