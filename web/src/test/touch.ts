// Several fingers on a touch screen at once, for pinches and double taps. Each call sends one touch event
// holding every finger still down, the way a browser reports them.
import { act, fireEvent } from "@testing-library/react";

interface FingerPoint {
  identifier: number;
  clientX: number;
  clientY: number;
}

export class TouchScreen {
  private readonly down = new Map<number, FingerPoint>();
  private target: Element = document.body;

  private send(type: "touchStart" | "touchMove" | "touchEnd" | "touchCancel", changed: FingerPoint[]): boolean {
    let result = true;
    const touches = [...this.down.values()];
    act(() => {
      result = fireEvent[type](this.target, { touches, targetTouches: touches, changedTouches: changed });
    });
    return result;
  }

  /** Puts a finger down on an element; answers false when the page cancelled the touch start. */
  press(target: Element, finger: number, x: number, y: number): boolean {
    if (this.down.size === 0) this.target = target;
    const point = { identifier: finger, clientX: x, clientY: y };
    this.down.set(finger, point);
    return this.send("touchStart", [point]);
  }

  move(finger: number, x: number, y: number): boolean {
    const point = { identifier: finger, clientX: x, clientY: y };
    this.down.set(finger, point);
    return this.send("touchMove", [point]);
  }

  lift(finger: number): boolean {
    const point = this.down.get(finger);
    this.down.delete(finger);
    return this.send("touchEnd", point ? [point] : []);
  }

  /** One quick tap: down and up at once. */
  tap(target: Element, x: number, y: number): void {
    this.press(target, 0, x, y);
    this.lift(0);
  }
}
