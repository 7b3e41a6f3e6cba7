// Touch gestures with one finger, dispatched natively so that non-passive listeners can cancel them.

function touchEvent(type: string, target: Element, x: number, y: number, ended = false): TouchEvent {
  const point = { clientX: x, clientY: y, identifier: 0, target };
  const event = new Event(type, { bubbles: true, cancelable: true }) as TouchEvent;
  Object.defineProperty(event, "touches", { value: ended ? [] : [point] });
  Object.defineProperty(event, "changedTouches", { value: [point] });
  return event;
}

/** A finger on the screen: put down on an element, moved, lifted or cancelled. */
export class Finger {
  private x = 0;
  private y = 0;

  constructor(private readonly target: Element) {}

  down(x: number, y: number): boolean {
    this.x = x;
    this.y = y;
    return this.target.dispatchEvent(touchEvent("touchstart", this.target, x, y));
  }

  /** Moves to (x, y); returns false when a listener cancelled the move. */
  move(x: number, y: number): boolean {
    this.x = x;
    this.y = y;
    return this.target.dispatchEvent(touchEvent("touchmove", this.target, x, y));
  }

  up(): boolean {
    return this.target.dispatchEvent(touchEvent("touchend", this.target, this.x, this.y, true));
  }

  cancel(): boolean {
    return this.target.dispatchEvent(touchEvent("touchcancel", this.target, this.x, this.y, true));
  }
}
