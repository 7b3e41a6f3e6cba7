// Pointer helpers that read like the user's actions: a mouse that presses, moves and releases at client
// points (with the window's scroll offsets under test control), the wheel, and a finger that swipes.
// jsdom lays nothing out, so element boxes come from `placeElement` in ./elementRects.

import { act, fireEvent } from "@testing-library/react";

export interface Modifiers {
  ctrlKey?: boolean;
  metaKey?: boolean;
}

/** Sets the window's scroll offsets and announces the scroll the way the page would. */
export function scrollWindowTo(y: number, x = 0): void {
  Object.defineProperty(window, "scrollY", { configurable: true, writable: true, value: y });
  Object.defineProperty(window, "scrollX", { configurable: true, writable: true, value: x });
  Object.defineProperty(window, "pageYOffset", { configurable: true, writable: true, value: y });
  Object.defineProperty(window, "pageXOffset", { configurable: true, writable: true, value: x });
  act(() => {
    window.dispatchEvent(new Event("scroll"));
  });
}

/**
 * Makes `window.scrollBy` move the page (and fire the scroll event) instead of jsdom's stub; returns the
 * list of vertical steps asked for and a function that restores the stub.
 */
export function trackWindowScrolling(): { steps: number[]; restore: () => void } {
  const original = window.scrollBy;
  const steps: number[] = [];
  window.scrollBy = ((options?: ScrollToOptions | number) => {
    const top = typeof options === "object" ? (options?.top ?? 0) : 0;
    steps.push(top);
    scrollWindowTo((window.scrollY || 0) + top, window.scrollX || 0);
  }) as typeof window.scrollBy;
  return {
    steps,
    restore: () => {
      window.scrollBy = original;
      scrollWindowTo(0);
    },
  };
}

/** A mouse with the primary button, at client coordinates. */
export class Mouse {
  private x = 0;
  private y = 0;
  private buttonDown = false;
  private target: Element = document.body;

  /** Presses the primary button on an element at a client point. Returns false when the press was cancelled. */
  press(target: Element, x: number, y: number, modifiers: Modifiers = {}): boolean {
    this.x = x;
    this.y = y;
    this.target = target;
    this.buttonDown = true;
    let result = true;
    act(() => {
      result = fireEvent.mouseDown(target, { button: 0, buttons: 1, clientX: x, clientY: y, ...modifiers });
    });
    return result;
  }

  /** Moves to a client point in the given number of steps (each one a mouse move on the press target). */
  moveTo(x: number, y: number, steps = 1): void {
    const fromX = this.x;
    const fromY = this.y;
    for (let step = 1; step <= steps; step++) {
      this.x = fromX + ((x - fromX) * step) / steps;
      this.y = fromY + ((y - fromY) * step) / steps;
      act(() => {
        fireEvent.mouseMove(this.target, {
          button: 0,
          buttons: this.buttonDown ? 1 : 0,
          clientX: this.x,
          clientY: this.y,
        });
      });
    }
  }

  /** Releases the button where the mouse is; `click` also sends the click the browser derives from it. */
  release({ click = false, modifiers = {} }: { click?: boolean; modifiers?: Modifiers } = {}): void {
    this.buttonDown = false;
    act(() => {
      fireEvent.mouseUp(this.target, { button: 0, buttons: 0, clientX: this.x, clientY: this.y, ...modifiers });
    });
    if (click) this.clickOn(this.target, modifiers);
  }

  /** Lets the button go where the page does not hear it (outside the window): later moves report no button. */
  releaseUnseen(): void {
    this.buttonDown = false;
  }

  /** A click event on an element (as the browser sends after a press and release on it). */
  clickOn(target: Element, modifiers: Modifiers = {}): boolean {
    let result = true;
    act(() => {
      result = fireEvent.click(target, { button: 0, clientX: this.x, clientY: this.y, ...modifiers });
    });
    return result;
  }

  /** Turns the wheel over the current target; returns false when the page cancelled it. */
  wheel(deltaY: number, { buttonHeld = this.buttonDown, ...modifiers }: Modifiers & { buttonHeld?: boolean } = {}): boolean {
    let result = true;
    act(() => {
      result = fireEvent.wheel(this.target, {
        deltaY,
        buttons: buttonHeld ? 1 : 0,
        clientX: this.x,
        clientY: this.y,
        ...modifiers,
      });
    });
    return result;
  }

  /** A full click: press, release and click on the element, without movement. */
  click(target: Element, modifiers: Modifiers = {}, x = 10, y = 10): void {
    this.press(target, x, y, modifiers);
    this.release({ click: true, modifiers });
  }
}

/** A finger on a touch screen. */
export class Finger {
  private x = 0;
  private y = 0;
  private target: Element = document.body;

  down(target: Element, x: number, y: number): void {
    this.target = target;
    this.x = x;
    this.y = y;
    act(() => {
      fireEvent.touchStart(target, { touches: [{ clientX: x, clientY: y }], changedTouches: [{ clientX: x, clientY: y }] });
    });
  }

  moveTo(x: number, y: number): void {
    this.x = x;
    this.y = y;
    act(() => {
      fireEvent.touchMove(this.target, { touches: [{ clientX: x, clientY: y }], changedTouches: [{ clientX: x, clientY: y }] });
    });
  }

  /** Lifts the finger; returns false when the page cancelled the touch end (no click will follow). */
  up(): boolean {
    let result = true;
    act(() => {
      result = fireEvent.touchEnd(this.target, { touches: [], changedTouches: [{ clientX: this.x, clientY: this.y }] });
    });
    return result;
  }

  cancel(): void {
    act(() => {
      fireEvent.touchCancel(this.target, { touches: [], changedTouches: [] });
    });
  }

  /** Down, a horizontal move in two steps, and up. */
  swipe(target: Element, dx: number, dy = 0, from = { x: 100, y: 50 }): boolean {
    this.down(target, from.x, from.y);
    this.moveTo(from.x + dx / 2, from.y + dy / 2);
    this.moveTo(from.x + dx, from.y + dy);
    return this.up();
  }
}
