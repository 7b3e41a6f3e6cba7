import { cleanup, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ScrollLock, useScrollLock } from "./useScrollLock";

afterEach(cleanup);

function Locker({ locked }: { locked: boolean }) {
  useScrollLock(locked);
  return null;
}

function LockedPanel() {
  const area = useRef<HTMLDivElement>(null);
  useScrollLock(true, area);
  return (
    <div data-testid="backdrop">
      <div ref={area} data-testid="area">
        <p data-testid="inside">text</p>
      </div>
    </div>
  );
}

function wheelOn(target: Element): boolean {
  const event = new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: 40 });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

describe("useScrollLock", () => {
  afterEach(() => {
    document.body.removeAttribute("style");
    document.documentElement.removeAttribute("style");
  });

  it("keeps the page locked until the last of two locks is released, then restores the earlier styles", () => {
    document.body.style.overflow = "auto";
    document.body.style.overscrollBehavior = "contain";
    document.documentElement.style.overscrollBehavior = "auto";
    const first = render(<Locker locked />);
    const second = render(<Locker locked />);
    expect(ScrollLock.count()).toBe(2);
    expect(document.body.style.overflow).toBe("hidden");
    expect(document.body.style.overscrollBehavior).toBe("none");
    expect(document.documentElement.style.overscrollBehavior).toBe("none");

    first.rerender(<Locker locked={false} />);
    expect(document.body.style.overflow).toBe("hidden");
    second.unmount();
    expect(ScrollLock.count()).toBe(0);
    expect(document.body.style.overflow).toBe("auto");
    expect(document.body.style.overscrollBehavior).toBe("contain");
    expect(document.documentElement.style.overscrollBehavior).toBe("auto");
    first.unmount();
    expect(ScrollLock.count()).toBe(0);
  });

  it("cancels wheel events outside the allowed area only, and none once released", () => {
    const { getByTestId, unmount } = render(<LockedPanel />);
    expect(wheelOn(getByTestId("inside"))).toBe(false);
    expect(wheelOn(getByTestId("backdrop"))).toBe(true);
    const backdrop = getByTestId("backdrop");
    unmount();
    document.body.appendChild(backdrop);
    expect(wheelOn(backdrop)).toBe(false);
    backdrop.remove();
  });
});
