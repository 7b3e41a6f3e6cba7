// Telling a fling from a jump or a slow scroll, from the scroll offsets the history grid sees (each scroll change
// and each committed render). While the page is flung (large steps, each less than a screen), cards that come into the
// document show as outlines, which cost a fraction of a frame to move in and paint; once the page rests (the
// virtualizer's scrolling flag drops, 150 ms after the last scroll) they are put in whole.

/**
 * A scroll step between two offsets the grid sees, in px, from which the page counts as flung: from this size up to less than
 * a screen's height. A step of a screen or more is a jump, which brings whole cards at once.
 */
export const FLING_STEP_PX = 120;

export class FlingWatch {
  private offset: number | null = null;
  private flung = false;

  /**
   * Takes a scroll offset the grid sees, whether the page is scrolling and the screen's height; answers whether
   * the page is flung: while each step is a fling step; a smaller step, a jump or the rest ends it. An offset seen
   * again changes nothing.
   */
  observe(offset: number, scrolling: boolean, screen: number): boolean {
    this.flung = this.flungAt(offset, scrolling, screen);
    this.offset = offset;
    return this.flung;
  }

  /** What `observe` would answer for these values, without taking them (a render asks this; its commit observes). */
  flungAt(offset: number, scrolling: boolean, screen: number): boolean {
    if (!scrolling) return false;
    if (this.offset === null || offset === this.offset) return this.flung;
    const step = Math.abs(offset - this.offset);
    return step >= FLING_STEP_PX && step < screen;
  }
}
