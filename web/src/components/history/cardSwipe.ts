// Swiping a history card sideways to select it or let it go: how far the card follows the finger, when the
// swipe is armed (far enough to count), the toggle when an armed swipe lifts, and the click the lift makes,
// which is swallowed. No React: the card reads `snapshot` and listens with `subscribe`.
import { SnapshotStore } from "../../lib/snapshotStore";

/** How far a finger goes sideways before the card follows it. */
export const SWIPE_START_PX = 10;
/** How far the card follows. */
export const SWIPE_MAX_OFFSET_PX = 60;
/** How far a swipe goes to count. */
export const SWIPE_ARM_PX = 40;
/** How long the indicator stays after the finger lifts. */
export const SWIPE_ARMED_RESET_MS = 220;
/** How long after a counted swipe a click is swallowed. */
export const SWIPE_CLICK_SUPPRESS_MS = 350;

export interface SwipePoint {
  x: number;
  y: number;
}

export interface CardSwipeSnapshot {
  /** How far the card is moved sideways. */
  offset: number;
  /** Whether a finger is down on the card. */
  touching: boolean;
  /** Whether the swipe counts (or, just after the lift, counted). */
  armed: boolean;
  /** Whether the card was selected when the finger came down: the swipe then lets it go. */
  selectedAtStart: boolean;
}

/** What the indicator behind the card shows; null when it is hidden. */
export type SwipeIndicator = "idle" | "select" | "deselect" | null;

export function swipeIndicator({
  offset,
  touching,
  armed,
  selectedAtStart,
}: CardSwipeSnapshot): SwipeIndicator {
  if (!touching && offset === 0 && !armed) return null;
  if (Math.abs(offset) < SWIPE_ARM_PX && !armed) return "idle";
  return selectedAtStart ? "deselect" : "select";
}

function clampOffset(dx: number): number {
  return Math.max(-SWIPE_MAX_OFFSET_PX, Math.min(SWIPE_MAX_OFFSET_PX, dx));
}

export class CardSwipe extends SnapshotStore<CardSwipeSnapshot> {
  private start: SwipePoint | null = null;
  private swiping = false;
  private armedReset: ReturnType<typeof setTimeout> | null = null;
  private clickDeadline = 0;

  constructor() {
    super({ offset: 0, touching: false, armed: false, selectedAtStart: false });
  }

  /** Whether a click that comes now follows a counted swipe and is to be swallowed. */
  get clickSuppressed(): boolean {
    return Date.now() < this.clickDeadline;
  }

  private dropArmedReset(): void {
    if (this.armedReset !== null) clearTimeout(this.armedReset);
    this.armedReset = null;
  }

  /** A finger comes down at `point` (null when the event carries none) on a card selected or not. */
  touchStart(point: SwipePoint | null, selected: boolean): void {
    this.dropArmedReset();
    this.start = point;
    this.swiping = false;
    this.update({ selectedAtStart: selected, armed: false, touching: true });
  }

  touchMove(point: SwipePoint | null): void {
    const start = this.start;
    if (!start || !point) return;
    const dx = point.x - start.x;
    const dy = point.y - start.y;
    if (Math.abs(dx) > Math.abs(dy) && Math.abs(dx) > SWIPE_START_PX) {
      this.swiping = true;
      this.update({ offset: clampOffset(dx), armed: Math.abs(dx) >= SWIPE_ARM_PX });
    }
  }

  /**
   * The finger lifts at `point` (null when the event carries none); answers whether the swipe counted, so that
   * the card toggles its selection and the page's own handling of the lift is prevented.
   */
  touchEnd(point: SwipePoint | null): boolean {
    const start = this.start;
    if (!start) {
      this.update({ touching: false, offset: 0 });
      return false;
    }
    const dx = (point ? point.x : start.x) - start.x;
    this.start = null;
    const committed = this.swiping && Math.abs(dx) > SWIPE_ARM_PX;
    this.swiping = false;
    this.update({ touching: false, offset: 0, armed: committed });
    this.dropArmedReset();
    this.armedReset = setTimeout(() => {
      this.armedReset = null;
      this.update({ armed: false });
    }, SWIPE_ARMED_RESET_MS);
    if (committed) this.clickDeadline = Date.now() + SWIPE_CLICK_SUPPRESS_MS;
    return committed;
  }

  touchCancel(): void {
    this.start = null;
    this.swiping = false;
    this.update({ touching: false, offset: 0, armed: false });
  }

  /** The card goes: drops the pending reset. */
  dispose(): void {
    this.dropArmedReset();
  }
}
