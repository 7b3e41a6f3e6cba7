import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EscapeStack, useEscapeClose } from "./useEscapeClose";

afterEach(cleanup);

function Overlay({ open, onEscape }: { open: boolean; onEscape: () => void }) {
  useEscapeClose(open, onEscape);
  return null;
}

function pressEscape(): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
  window.dispatchEvent(event);
  return event;
}

describe("useEscapeClose", () => {
  it("closes one overlay per press, the one opened last first", () => {
    const closed: string[] = [];
    function Page({ detail, confirm }: { detail: boolean; confirm: boolean }) {
      return (
        <>
          <Overlay open={detail} onEscape={() => closed.push("detail")} />
          <Overlay open={confirm} onEscape={() => closed.push("confirm")} />
        </>
      );
    }
    const { rerender, unmount } = render(<Page detail confirm={false} />);
    rerender(<Page detail confirm />);
    expect(pressEscape().defaultPrevented).toBe(true);
    expect(closed).toEqual(["confirm"]);
    rerender(<Page detail confirm={false} />);
    pressEscape();
    expect(closed).toEqual(["confirm", "detail"]);
    unmount();
    expect(EscapeStack.size()).toBe(0);
  });

  it("removes only the closed overlay's entry and keeps the order of the rest", () => {
    const closed: string[] = [];
    const a = render(<Overlay open onEscape={() => closed.push("a")} />);
    const b = render(<Overlay open onEscape={() => closed.push("b")} />);
    render(<Overlay open onEscape={() => closed.push("c")} />).unmount();
    const d = render(<Overlay open onEscape={() => closed.push("d")} />);
    b.unmount();
    pressEscape();
    d.unmount();
    pressEscape();
    a.unmount();
    expect(closed).toEqual(["d", "a"]);
  });

  it("calls the newest handler and ignores other keys and an empty stack", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender, unmount } = render(<Overlay open onEscape={first} />);
    rerender(<Overlay open onEscape={second} />);
    fireEvent.keyDown(window, { key: "Enter" });
    pressEscape();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    unmount();
    expect(pressEscape().defaultPrevented).toBe(false);
  });
});
