import { beforeAll, describe, expect, it } from "vitest";
import { installViewportLock, VIEWPORT_CONTENT } from "./pageSetup";

function dispatch(target: Element, type: string, touchPoints?: number): boolean {
  const event = new Event(type, { bubbles: true, cancelable: true });
  if (touchPoints !== undefined) Object.defineProperty(event, "touches", { value: { length: touchPoints } });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

describe("viewport and gesture lock", () => {
  let outside: Element;
  let inside: Element;
  beforeAll(() => {
    installViewportLock();
    document.body.innerHTML = '<p id="outside"></p><div data-lightbox-root><img id="inside"></div>';
    outside = document.getElementById("outside")!;
    inside = document.getElementById("inside")!;
  });

  it("fixes the viewport", () => {
    expect(document.querySelector<HTMLMetaElement>('meta[name="viewport"]')?.content).toBe(VIEWPORT_CONTENT);
  });

  it.each([
    ["gesturestart", undefined, true, false],
    ["gesturechange", undefined, true, false],
    ["touchmove", 2, true, false],
    ["touchmove", 1, false, false],
  ])(
    "%s with %s touch points: cancelled outside %s, inside the lightbox %s",
    (type, points, outsideCancelled, insideCancelled) => {
      expect(dispatch(outside, type, points)).toBe(outsideCancelled);
      expect(dispatch(inside, type, points)).toBe(insideCancelled);
    },
  );
});
