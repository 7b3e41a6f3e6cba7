// Reordering the reference strip's tiles by dragging them, with the mouse (the page's drag and drop) or a
// finger (touch events): which tile is lifted, the slot it would land in, the ghost under the finger, and
// the hint shown when the mask tile is grabbed (it must stay first, so it never moves and nothing lands
// before it). Slots are gaps between tiles: slot i is before tile i, slot count after the last one.
// No React: the view reads `snapshot` and listens with `subscribe`; the host measures the tiles and moves
// the images.
import type { InputImage } from "../../lib/records";
import { SnapshotStore } from "../../lib/snapshotStore";

/** How far a finger on the mask tile goes before the hint is held up. */
export const TOUCH_HOLD_DISTANCE = 6;

export interface TileRect {
  left: number;
  width: number;
}

export interface TouchGhost {
  url: string;
  x: number;
  y: number;
}

export interface ReferenceStripDragSnapshot {
  /** The tile being dragged (shown faded). */
  draggedIndex: number | null;
  /** Where the dragged tile would land; null when nowhere, or where it would not move. */
  dropSlot: number | null;
  /** The picture under a dragging finger. */
  touchGhost: TouchGhost | null;
  /** The mask tile whose "must stay first" hint is up. */
  maskHintImageId: string | null;
}

export interface ReferenceStripDragHost {
  /** The first tile's box, to tell a drop before the mask tile. */
  firstTileRect(): TileRect | null;
  /** The slot under a finger at this client point, from the tile there; null off the tiles. */
  slotAt(x: number, y: number): number | null;
  /** The picture the touch ghost shows for a tile. */
  ghostUrl(image: InputImage): string;
  moveImage(from: number, to: number): void;
  /** Calls `release` once at the next mouse, pointer or drag release anywhere; answers how to stop listening. */
  onNextRelease(release: () => void): () => void;
  /** Drops the desktop drag's own drag image, if one is shown. */
  removeDragImage(): void;
}

interface TouchRecord {
  index: number;
  startX: number;
  startY: number;
}

/** Whether x is in the left half of the box: a drop there lands before the tile, else after it. */
export function isLeftHalf(rect: TileRect, x: number): boolean {
  return x < rect.left + rect.width / 2;
}

export class ReferenceStripDrag extends SnapshotStore<ReferenceStripDragSnapshot> {
  private references: readonly InputImage[] = [];
  private maskTargetId: string | undefined;
  private sourceIndex: number | null = null;
  private touch: TouchRecord | null = null;
  private clickHeld = false;
  private hintHeld = false;
  private stopRelease: (() => void) | null = null;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  constructor(private readonly host: ReferenceStripDragHost) {
    super({ draggedIndex: null, dropSlot: null, touchGhost: null, maskHintImageId: null });
  }

  /** Whether a click that follows now comes from a finger's drag and is to be ignored. */
  get clickSuppressed(): boolean {
    return this.clickHeld;
  }

  /** The tiles as they are now shown; gestures read them at the time of each event. */
  setTiles(references: readonly InputImage[], maskTargetId: string | undefined): void {
    this.references = references;
    this.maskTargetId = maskTargetId;
  }

  private isMask(image: InputImage): boolean {
    return image.id === this.maskTargetId;
  }

  // The mask hint: shown while the pointer is over a grabbed mask tile, or held up until the next release.
  private showHint(id: string): void {
    this.update({ maskHintImageId: id });
  }

  /** The pointer left a tile: a hint not held goes. */
  hideHint = (): void => {
    if (!this.hintHeld) this.update({ maskHintImageId: null });
  };

  private holdHint(id: string): void {
    if (this.hintHeld) {
      this.update({ maskHintImageId: id });
      return;
    }
    this.hintHeld = true;
    this.update({ maskHintImageId: id });
    this.stopRelease = this.host.onNextRelease(() => {
      this.stopRelease = null;
      this.hintHeld = false;
      this.update({ maskHintImageId: null });
    });
  }

  private releaseHint(): void {
    this.hintHeld = false;
    const stop = this.stopRelease;
    this.stopRelease = null;
    stop?.();
    this.update({ maskHintImageId: null });
  }

  private updateDropSlot(slot: number | null, x: number): void {
    const source = this.sourceIndex;
    const target = this.maskTargetId;
    const count = this.references.length;
    if (source !== null && target !== undefined) {
      const first = this.host.firstTileRect();
      if (slot === 0 || (first !== null && isLeftHalf(first, x))) {
        this.showHint(target);
        this.update({ dropSlot: null });
        return;
      }
    }
    if (source !== null) this.hideHint();
    if (slot === null) {
      this.update({ dropSlot: null });
      return;
    }
    const clamped = Math.min(count, Math.max(target !== undefined ? 1 : 0, slot));
    const stays = source !== null && (clamped === source || clamped === source + 1);
    this.update({ dropSlot: stays ? null : clamped });
  }

  /** Ends any drag: nothing lifted, no slot, no ghost, no drag image, the hint down unless held. */
  reset = (): void => {
    this.sourceIndex = null;
    this.touch = null;
    this.update({ draggedIndex: null, dropSlot: null, touchGhost: null });
    this.host.removeDragImage();
    this.hideHint();
  };

  // The page's drag and drop.

  /** A drag starts on tile `index`; answers false when it may not (the mask tile stays where it is). */
  dragStart(index: number): boolean {
    const image = this.references[index];
    if (image && this.isMask(image)) {
      this.holdHint(image.id);
      return false;
    }
    this.hideHint();
    this.sourceIndex = index;
    this.update({ draggedIndex: index });
    return true;
  }

  /** The drag is over tile `index`, whose box is `rect`, at client x. */
  dragOver(index: number, rect: TileRect | null, x: number): void {
    const source = this.sourceIndex;
    if (source === null || source === index || !rect) return;
    this.updateDropSlot(isLeftHalf(rect, x) ? index : index + 1, x);
  }

  /** A drop; `carried` is the tile index the drag's data carries, used when the drag began elsewhere. */
  drop(carried: number | null): void {
    const from = this.sourceIndex ?? carried;
    const to = this.snapshot.dropSlot;
    if (from !== null && to !== null) this.host.moveImage(from, to);
    this.reset();
  }

  // Fingers.

  touchStart(index: number, x: number, y: number): void {
    const image = this.references[index];
    if (!image) return;
    if (!this.isMask(image)) {
      this.sourceIndex = index;
      this.update({ touchGhost: null });
    }
    this.touch = { index, startX: x, startY: y };
  }

  /** A finger moves; answers whether the page must not scroll for it. */
  touchMove(x: number, y: number): boolean {
    const record = this.touch;
    if (!record) return false;
    const image = this.references[record.index];
    if (!image) return false;
    if (this.isMask(image)) {
      const far =
        Math.abs(x - record.startX) > TOUCH_HOLD_DISTANCE ||
        Math.abs(y - record.startY) > TOUCH_HOLD_DISTANCE;
      if (far) this.holdHint(image.id);
      return far;
    }
    this.update({ maskHintImageId: null });
    this.clickHeld = true;
    this.update({ draggedIndex: record.index, touchGhost: { url: this.host.ghostUrl(image), x, y } });
    this.updateDropSlot(this.host.slotAt(x, y), x);
    return true;
  }

  /** The finger lifts; answers whether it dropped a tile (and the page's own handling is to be prevented). */
  touchEnd(): boolean {
    const record = this.touch;
    const slot = this.snapshot.dropSlot;
    const dropped = record !== null && slot !== null;
    if (dropped) this.host.moveImage(record.index, slot);
    // The click the lift makes comes next; it is ignored, and clicks after it are not.
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      this.clickHeld = false;
    }, 0);
    this.timers.add(timer);
    this.reset();
    this.releaseHint();
    return dropped;
  }

  touchCancel(): void {
    this.clickHeld = false;
    this.releaseHint();
    this.reset();
  }

  /** The strip goes: stops listening for a release and drops pending timers. */
  dispose(): void {
    this.stopRelease?.();
    this.stopRelease = null;
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }
}
