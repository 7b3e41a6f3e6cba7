// The user's hands, for component tests in jsdom: a mouse that presses, moves, releases and turns the
// wheel at client points (with the window's scroll offsets under test control); one finger or several on
// a touch screen; pointers (mouse, pen or fingers) for views that listen to pointer events; and the
// keyboard. jsdom lays nothing out, so element boxes come from `placeElement` in ./elementRects.
import { act, fireEvent } from "@testing-library/react";

// ---- Mouse and window scrolling

export interface MouseModifiers {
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
  press(target: Element, x: number, y: number, modifiers: MouseModifiers = {}): boolean {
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
  release({ click = false, modifiers = {} }: { click?: boolean; modifiers?: MouseModifiers } = {}): void {
    this.buttonDown = false;
    act(() => {
      fireEvent.mouseUp(this.target, {
        button: 0,
        buttons: 0,
        clientX: this.x,
        clientY: this.y,
        ...modifiers,
      });
    });
    if (click) this.clickOn(this.target, modifiers);
  }

  /** Lets the button go where the page does not hear it (outside the window): later moves report no button. */
  releaseUnseen(): void {
    this.buttonDown = false;
  }

  /** A click event on an element (as the browser sends after a press and release on it). */
  clickOn(target: Element, modifiers: MouseModifiers = {}): boolean {
    let result = true;
    act(() => {
      result = fireEvent.click(target, { button: 0, clientX: this.x, clientY: this.y, ...modifiers });
    });
    return result;
  }

  /** Turns the wheel over the current target; returns false when the page cancelled it. */
  wheel(
    deltaY: number,
    { buttonHeld = this.buttonDown, ...modifiers }: MouseModifiers & { buttonHeld?: boolean } = {},
  ): boolean {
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
  click(target: Element, modifiers: MouseModifiers = {}, x = 10, y = 10): void {
    this.press(target, x, y, modifiers);
    this.release({ click: true, modifiers });
  }
}

// ---- One finger

function touchEvent(type: string, target: Element, x: number, y: number, ended: boolean): TouchEvent {
  const point = { clientX: x, clientY: y, identifier: 0, target };
  const event = new Event(type, { bubbles: true, cancelable: true }) as TouchEvent;
  Object.defineProperty(event, "touches", { value: ended ? [] : [point] });
  Object.defineProperty(event, "targetTouches", { value: ended ? [] : [point] });
  Object.defineProperty(event, "changedTouches", { value: [point] });
  return event;
}

/**
 * One finger on a touch screen, on an element: put down, moved, lifted or cancelled. Events are
 * dispatched natively, so non-passive listeners can cancel them; each call answers false when the page
 * cancelled its event.
 */
export class Finger {
  private x = 0;
  private y = 0;

  constructor(private target: Element = document.body) {}

  private send(type: string, ended = false): boolean {
    let result = true;
    act(() => {
      result = this.target.dispatchEvent(touchEvent(type, this.target, this.x, this.y, ended));
    });
    return result;
  }

  down(x: number, y: number): boolean {
    this.x = x;
    this.y = y;
    return this.send("touchstart");
  }

  move(x: number, y: number): boolean {
    this.x = x;
    this.y = y;
    return this.send("touchmove");
  }

  /** Lifts the finger; false when the page cancelled the touch end (no click will follow). */
  up(): boolean {
    return this.send("touchend", true);
  }

  cancel(): boolean {
    return this.send("touchcancel", true);
  }

  /** Down on the element, a move in two steps by (dx, dy), and up; answers what up answered. */
  swipe(target: Element, dx: number, dy = 0, from = { x: 100, y: 50 }): boolean {
    this.target = target;
    this.down(from.x, from.y);
    this.move(from.x + dx / 2, from.y + dy / 2);
    this.move(from.x + dx, from.y + dy);
    return this.up();
  }
}

// ---- Several fingers at once (pinches, double taps)

interface FingerPoint {
  identifier: number;
  clientX: number;
  clientY: number;
}

/** Each call sends one touch event holding every finger still down, the way a browser reports them. */
export class TouchScreen {
  private readonly down = new Map<number, FingerPoint>();
  private target: Element = document.body;

  private send(
    type: "touchStart" | "touchMove" | "touchEnd" | "touchCancel",
    changed: FingerPoint[],
  ): boolean {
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

// ---- Pointer events: mouse, pen or fingers, each a pointer id

// jsdom has no PointerEvent; pointer capture is accepted as a browser would.
interface PointerInit extends MouseEventInit {
  pointerId?: number;
  pointerType?: string;
  isPrimary?: boolean;
}

class TestPointerEvent extends MouseEvent {
  readonly pointerId: number;
  readonly pointerType: string;
  readonly isPrimary: boolean;
  constructor(type: string, init: PointerInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 1;
    this.pointerType = init.pointerType ?? "mouse";
    this.isPrimary = init.isPrimary ?? true;
  }
}

/** Defines PointerEvent and pointer capture where jsdom lacks them; answers the function that removes them. */
export function installPointerEvents(): () => void {
  const scope = window as unknown as Record<string, unknown>;
  const hadPointerEvent = "PointerEvent" in scope;
  if (!hadPointerEvent) scope.PointerEvent = TestPointerEvent;
  const prototype = Element.prototype as unknown as Record<string, unknown>;
  const hadCapture = "setPointerCapture" in prototype;
  if (!hadCapture) {
    prototype.setPointerCapture = function () {};
    prototype.releasePointerCapture = function () {};
    prototype.hasPointerCapture = function () {
      return false;
    };
  }
  return () => {
    if (!hadPointerEvent) delete scope.PointerEvent;
    if (!hadCapture) {
      delete prototype.setPointerCapture;
      delete prototype.releasePointerCapture;
      delete prototype.hasPointerCapture;
    }
  };
}

export type PointerKind = "mouse" | "pen" | "touch";

export class Pointers {
  private readonly positions = new Map<number, { x: number; y: number; type: PointerKind }>();

  constructor(private readonly target: Element) {}

  private send(type: string, id: number, extra: PointerInit = {}): boolean {
    const position = this.positions.get(id) ?? { x: 0, y: 0, type: "mouse" as PointerKind };
    const event = new TestPointerEvent(type, {
      bubbles: true,
      cancelable: true,
      pointerId: id,
      pointerType: position.type,
      clientX: position.x,
      clientY: position.y,
      button: 0,
      buttons: type === "pointerup" || type === "pointercancel" ? 0 : 1,
      ...extra,
    });
    let result = true;
    act(() => {
      result = this.target.dispatchEvent(event);
    });
    return result;
  }

  /** Presses a pointer; answers false when the page cancelled the press. */
  down(
    id: number,
    x: number,
    y: number,
    options: { type?: PointerKind; altKey?: boolean; button?: number } = {},
  ): boolean {
    this.positions.set(id, { x, y, type: options.type ?? "mouse" });
    return this.send("pointerdown", id, { altKey: options.altKey ?? false, button: options.button ?? 0 });
  }

  move(id: number, x: number, y: number): void {
    const position = this.positions.get(id);
    this.positions.set(id, { x, y, type: position?.type ?? "mouse" });
    this.send("pointermove", id);
  }

  up(id: number): void {
    this.send("pointerup", id);
    this.positions.delete(id);
  }

  cancel(id: number): void {
    this.send("pointercancel", id);
    this.positions.delete(id);
  }

  /** A mouse hovering at a point without a button. */
  hover(x: number, y: number, id = 99): void {
    this.positions.set(id, { x, y, type: "mouse" });
    this.send("pointermove", id, { buttons: 0 });
  }
}

// ---- Keyboard

/** Key presses as the user makes them: one keydown on the focused element, with its modifiers. */
export interface KeyModifiers {
  shift?: boolean;
  ctrl?: boolean;
  meta?: boolean;
  alt?: boolean;
}

/** Presses a key on the element; returns false when a handler prevented the default action. */
export function pressKey(element: Element, key: string, modifiers: KeyModifiers = {}): boolean {
  return fireEvent.keyDown(element, {
    key,
    shiftKey: modifiers.shift ?? false,
    ctrlKey: modifiers.ctrl ?? false,
    metaKey: modifiers.meta ?? false,
    altKey: modifiers.alt ?? false,
  });
}
