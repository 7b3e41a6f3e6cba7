// Telling a fling from a jump or a slow scroll, from the scroll offsets the history grid renders at. While the
// page is flung, cards that come into the document show as outlines, which cost a fraction of a frame to put in
// and paint; once the page rests (the virtualizer's scrolling flag drops, 150 ms after the last scroll) they
// are put in whole. A card already whole stays whole while it stays in the document.

/** A scroll step between two renders, in px, that counts towards a fling. */
export const FLING_STEP_PX = 120;
/** Steps that large in a row, without a rest between them, that make a fling; a single one is a jump. */
export const FLING_STEPS = 2;

export class FlingWatch {
  private offset: number | null = null;
  private steps = 0;
  private shownWhole = new Set<string>();
  private wholeBefore = new Set<string>();

  /** Takes the scroll offset of a render and whether the page is scrolling; answers whether it is flung. */
  observe(offset: number, scrolling: boolean): boolean {
    if (!scrolling) this.steps = 0;
    else if (this.offset !== null && offset !== this.offset) {
      this.steps = Math.abs(offset - this.offset) >= FLING_STEP_PX ? this.steps + 1 : 0;
    }
    this.offset = offset;
    return this.steps >= FLING_STEPS;
  }

  /** Starts the cards of a render: from now on `showsWhole` answers for them. */
  beginCards(): void {
    this.wholeBefore = this.shownWhole;
    this.shownWhole = new Set();
  }

  /** Whether the card of task `id` shows whole in this render: outlined only while flung, and only when new. */
  showsWhole(id: string, flinging: boolean): boolean {
    const whole = !flinging || this.wholeBefore.has(id);
    if (whole) this.shownWhole.add(id);
    return whole;
  }
}
