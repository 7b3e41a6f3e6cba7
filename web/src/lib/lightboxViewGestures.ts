// The lightbox's gesture rules on top of its pan and zoom: which touches pan, pinch or zoom on a double
// tap, which clicks and single taps close the viewer, and the zoom badge shown for a while after a change.
// Points are the pointer's client coordinates; `frameOf` turns one into the viewer's frame (measured from
// the viewport's centre). Time and timers come from the host, so the rules run without a page.
import {
  DOUBLE_TAP_SCALE,
  isDoubleTap,
  MOUSE_DRAG_THRESHOLD_PX,
  PLAIN_VIEW,
  SINGLE_TAP_CLOSE_DELAY_MS,
  SINGLE_TAP_MAX_MS,
  ZOOM_BADGE_MS,
  type Tap,
} from "./lightboxView";
import type { PanZoomController, Point } from "./panZoom";

/** How long after a touch ends a click counts as the one the web view derives from it. */
export const DERIVED_CLICK_WINDOW_MS = 800;

export type LightboxGesture = "none" | "mousePan" | "touchPan" | "pinch";

export interface LightboxGestureHost {
  now(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  frameOf(client: Point): Point;
}

export interface LightboxGestureState {
  gesture: LightboxGesture;
  /** Whether the zoom badge shows (it goes a while after the last change). */
  badge: boolean;
}

export interface TouchInput {
  /** The touches still on the screen, in client coordinates. */
  touches: readonly Point[];
  onPicture: boolean;
  /** On the previous or next button, which take their own taps. */
  onNav: boolean;
}

export class LightboxGestures {
  private state: LightboxGestureState = { gesture: "none", badge: false };
  private readonly listeners = new Set<() => void>();
  private lastTap: Tap | null = null;
  private pinchedThisTouch = false;
  private touchOnPicture = false;
  private touchOnNav = false;
  private touchWasDoubleTap = false;
  private touchStartedAt = 0;
  private touchEndedAt = 0;
  private mouseStart: Point | null = null;
  private mouseDragged = false;
  private ignoreNextClick = false;
  private menuDismissPending = false;
  private touchDismissedMenu = false;
  private closeTimer: unknown = null;
  private badgeTimer: unknown = null;
  private close: () => void = () => {};

  constructor(
    private readonly panZoom: PanZoomController,
    private readonly host: LightboxGestureHost,
  ) {}

  /** What a single tap or a click that closes the viewer calls. */
  setClose(close: () => void): void {
    this.close = close;
  }

  get snapshot(): LightboxGestureState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Starts the badge's watch of the view; answers the function that stops it and the timers. */
  attach(): () => void {
    const stopViewing = this.panZoom.subscribe((view) => this.showBadge(view.scale > 1));
    return () => {
      stopViewing();
      this.cancelBadgeTimer();
      this.cancelCloseTimer();
    };
  }

  private update(change: Partial<LightboxGestureState>): void {
    const next = { ...this.state, ...change };
    if (next.gesture === this.state.gesture && next.badge === this.state.badge) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  private showBadge(zoomed: boolean): void {
    this.cancelBadgeTimer();
    if (zoomed) {
      this.badgeTimer = this.host.setTimer(() => {
        this.badgeTimer = null;
        this.update({ badge: false });
      }, ZOOM_BADGE_MS);
    }
    this.update({ badge: zoomed });
  }

  private cancelBadgeTimer(): void {
    if (this.badgeTimer !== null) this.host.clearTimer(this.badgeTimer);
    this.badgeTimer = null;
  }

  private cancelCloseTimer(): void {
    if (this.closeTimer !== null) this.host.clearTimer(this.closeTimer);
    this.closeTimer = null;
  }

  private get zoomed(): boolean {
    return this.panZoom.view.scale > 1;
  }

  wheel(client: Point, deltaY: number): void {
    this.panZoom.wheel(this.host.frameOf(client), deltaY);
  }

  /** The image context menu was dismissed over the viewer: its click is not one for the viewer. */
  dismissNextClick(): void {
    this.ignoreNextClick = true;
    this.menuDismissPending = true;
  }

  /** A touch began; answers whether the page's own handling (zoom, scroll, click) must be cancelled. */
  touchStart({ touches, onPicture, onNav }: TouchInput): boolean {
    this.cancelCloseTimer();
    if (touches.length >= 2) {
      this.pinchedThisTouch = true;
      this.lastTap = null;
      this.panZoom.startPinch(this.host.frameOf(touches[0]), this.host.frameOf(touches[1]));
      this.update({ gesture: "pinch" });
      return true;
    }
    if (touches.length !== 1) return false;
    const touch = touches[0];
    const now = this.host.now();
    this.touchStartedAt = now;
    this.touchOnPicture = onPicture;
    this.touchOnNav = onNav;
    this.touchWasDoubleTap = false;
    this.touchDismissedMenu = this.menuDismissPending;
    this.menuDismissPending = false;
    if (onNav) return false;
    if (isDoubleTap(this.lastTap, now, touch.x, touch.y)) {
      this.touchWasDoubleTap = true;
      this.panZoom.toggleZoom(this.host.frameOf(touch), DOUBLE_TAP_SCALE);
      this.lastTap = null;
      return true;
    }
    this.lastTap = { time: now, x: touch.x, y: touch.y };
    if (this.zoomed && onPicture) {
      this.panZoom.startPan(touch);
      this.update({ gesture: "touchPan" });
      return true;
    }
    return false;
  }

  /** The touches moved; answers whether they pinched or panned (and the page must not scroll). */
  touchMove(touches: readonly Point[]): boolean {
    if (this.panZoom.pinching && touches.length >= 2) {
      return this.panZoom.movePinch(this.host.frameOf(touches[0]), this.host.frameOf(touches[1]));
    }
    if (this.panZoom.panning && touches.length === 1) return this.panZoom.movePan(touches[0]);
    return false;
  }

  /** Touches ended (or were cancelled) with `left` still on the screen. */
  touchEnd(left: number, cancelled: boolean): void {
    if (left < 2) this.panZoom.endPinch();
    if (left > 0) {
      this.update({ gesture: this.panZoom.panning ? "touchPan" : "none" });
      return;
    }
    this.panZoom.endPan();
    this.update({ gesture: "none" });
    const now = this.host.now();
    this.touchEndedAt = now;
    if (this.pinchedThisTouch) {
      this.pinchedThisTouch = false;
      this.lastTap = null;
      return;
    }
    if (cancelled) return;
    const short = now - this.touchStartedAt < SINGLE_TAP_MAX_MS;
    // A double tap is a zoom, never the single tap that closes the viewer.
    if (!short || this.touchOnNav || this.touchDismissedMenu || this.touchWasDoubleTap) return;
    if (!this.zoomed || !this.touchOnPicture) {
      this.cancelCloseTimer();
      this.closeTimer = this.host.setTimer(() => {
        this.closeTimer = null;
        this.close();
      }, SINGLE_TAP_CLOSE_DELAY_MS);
    }
  }

  private derivedFromTouch(): boolean {
    return this.host.now() - this.touchEndedAt < DERIVED_CLICK_WINDOW_MS;
  }

  /** A mouse button went down; answers whether it began a pan (and the page must not select). */
  mouseDown(button: number, client: Point): boolean {
    if (button !== 0 || this.derivedFromTouch()) return false;
    this.mouseDragged = false;
    if (!this.zoomed) return false;
    this.mouseStart = client;
    this.panZoom.startPan(client);
    this.update({ gesture: "mousePan" });
    return true;
  }

  /** The mouse moved anywhere in the window during a mouse pan. */
  mouseMove(client: Point): void {
    const start = this.mouseStart;
    if (!start || !this.panZoom.panning) return;
    const dx = client.x - start.x;
    const dy = client.y - start.y;
    if (Math.abs(dx) > MOUSE_DRAG_THRESHOLD_PX || Math.abs(dy) > MOUSE_DRAG_THRESHOLD_PX)
      this.mouseDragged = true;
    this.panZoom.movePan(client);
  }

  mouseUp(): void {
    this.mouseStart = null;
    this.panZoom.endPan();
    this.update({ gesture: "none" });
  }

  /** A click; answers whether it must go no further (the one that dismissed the context menu). */
  click(onPicture: boolean): boolean {
    if (this.ignoreNextClick) {
      this.ignoreNextClick = false;
      return true;
    }
    // Clicks the web view derives from touches: the touch rules have decided already.
    if (this.derivedFromTouch()) return false;
    if (this.mouseDragged) {
      this.mouseDragged = false;
      return false;
    }
    if (onPicture && this.zoomed) return false;
    this.close();
    return false;
  }

  doubleClick(): void {
    if (this.zoomed) this.panZoom.show(PLAIN_VIEW);
  }
}
