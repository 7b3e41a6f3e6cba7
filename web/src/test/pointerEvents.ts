// Pointer events for jsdom, which has no PointerEvent: a mouse, a pen or several fingers, each a pointer id
// pressing, moving and lifting at client points, with pointer capture accepted as a browser would.
import { act } from "@testing-library/react";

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
  down(id: number, x: number, y: number, options: { type?: PointerKind; altKey?: boolean; button?: number } = {}): boolean {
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
