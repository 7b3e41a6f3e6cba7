// What the pointers do on the mask editor's picture: one pointer paints a stroke, a second finger takes
// the stroke back and pinches, a press with Alt held pans, Alt with the wheel zooms about the pointer.
// Points come in client coordinates; the host turns them into the picture box's, the working image's and
// the stage's. No React: the view reads `snapshot` (for the cursor) and listens with `subscribe`.
import type { PanZoomController, Point } from "../../lib/panZoom";
import type { MaskPainter } from "./maskPainter";

export interface MaskPointerInput {
  pointerId: number;
  pointerType: string;
  button: number;
  altKey: boolean;
  x: number;
  y: number;
}

export interface MaskStageHost {
  /** Whether the picture is ready and not being saved, so it takes gestures. */
  active(): boolean;
  boxPoint(client: Point): Point;
  workingPoint(client: Point): Point;
  stagePoint(client: Point): Point;
  /** A press on the picture closes the brush-size popover. */
  pressed(): void;
}

export interface MaskStageSnapshot {
  altHeld: boolean;
  altPanning: boolean;
  /** Where a mouse or pen hovers, in stage coordinates; none for fingers. */
  hoverPoint: Point | null;
}

export class MaskStagePointers {
  private state: MaskStageSnapshot = { altHeld: false, altPanning: false, hoverPoint: null };
  private readonly listeners = new Set<() => void>();
  private readonly active = new Map<number, Point>();
  private strokePointer: number | null = null;
  private panPointer: number | null = null;

  constructor(
    private readonly panZoom: PanZoomController,
    private readonly painter: MaskPainter,
    private readonly host: MaskStageHost,
  ) {}

  get snapshot(): MaskStageSnapshot {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private update(change: Partial<MaskStageSnapshot>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  setAltHeld(altHeld: boolean): void {
    if (altHeld !== this.state.altHeld) this.update({ altHeld });
  }

  /** Forgets the pointers and gestures of one opening. */
  reset(): void {
    this.active.clear();
    this.strokePointer = null;
    this.panPointer = null;
    this.panZoom.cancelGestures();
    this.update({ altPanning: false, hoverPoint: null });
  }

  private startPinch(): void {
    const [a, b] = [...this.active.values()].map((point) => this.host.boxPoint(point));
    this.panZoom.startPinch(a, b);
  }

  /** A press; answers whether the picture took it (and the pointer is to be captured). */
  pointerDown(event: MaskPointerInput): boolean {
    if (!this.host.active()) return false;
    if (event.pointerType !== "touch" && event.button !== 0) return false;
    this.host.pressed();
    const client = { x: event.x, y: event.y };
    if (event.altKey) {
      this.panPointer = event.pointerId;
      this.panZoom.startPan(client);
      this.update({ altPanning: true });
      return true;
    }
    this.active.set(event.pointerId, client);
    if (this.active.size >= 2) {
      this.strokePointer = null;
      this.painter.cancelStroke();
      this.startPinch();
      return true;
    }
    this.strokePointer = event.pointerId;
    this.painter.beginStroke(this.host.workingPoint(client));
    return true;
  }

  pointerMove(event: MaskPointerInput): void {
    const client = { x: event.x, y: event.y };
    if (event.pointerType !== "touch") this.update({ hoverPoint: this.host.stagePoint(client) });
    if (this.panPointer === event.pointerId && this.panZoom.panning) {
      this.panZoom.movePan(client);
      return;
    }
    if (this.active.has(event.pointerId)) {
      this.active.set(event.pointerId, client);
      if (this.panZoom.pinching && this.active.size >= 2) {
        const [a, b] = [...this.active.values()].map((point) => this.host.boxPoint(point));
        this.panZoom.movePinch(a, b);
        return;
      }
    }
    if (this.strokePointer === event.pointerId && this.host.active()) {
      this.painter.extendStroke(this.host.workingPoint(client));
    }
  }

  /** A release, a cancel or a lost capture. */
  pointerEnd(pointerId: number): void {
    if (this.strokePointer === pointerId) {
      this.strokePointer = null;
      this.painter.endStroke();
    }
    if (this.panPointer === pointerId) {
      this.panPointer = null;
      this.panZoom.endPan();
      this.update({ altPanning: false });
    }
    if (!this.active.delete(pointerId)) return;
    if (this.active.size >= 2) this.startPinch();
    else this.panZoom.endPinch();
  }

  pointerLeave(pointerType: string): void {
    if (pointerType !== "touch") this.update({ hoverPoint: null });
  }

  /** A wheel event on the picture; answers whether it zoomed (and the page must not scroll). */
  wheel(altKey: boolean, client: Point, deltaY: number): boolean {
    if (!altKey || !this.host.active()) return false;
    this.panZoom.wheel(this.host.boxPoint(client), deltaY);
    return true;
  }
}
