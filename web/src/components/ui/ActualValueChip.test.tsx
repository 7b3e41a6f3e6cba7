import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismissAllTooltips } from "../../store/tooltipBus";
import { ACTUAL_VALUE_TOOLTIP, ActualValueChip } from "./ActualValueChip";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function chip() {
  return screen.getByRole("button");
}
function tooltipShown() {
  // jsdom has no layout, so the bubble is rendered but unplaced (hidden from role queries).
  return document.querySelector("[role=tooltip]")?.textContent === ACTUAL_VALUE_TOOLTIP;
}

describe("ActualValueChip", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("shows its value, focusable, in the variant asked for", () => {
    render(
      <>
        <ActualValueChip value={1} />
        <ActualValueChip value="1024x1024" variant="normal" />
      </>,
    );
    const [highlight, normal] = screen.getAllByRole("button");
    expect(highlight.textContent).toBe("1");
    expect(highlight.getAttribute("data-actual-value-chip")).toBe("highlight");
    expect(highlight.tabIndex).toBe(0);
    expect(normal.getAttribute("data-actual-value-chip")).toBe("normal");
  });

  it.each([
    ["mouse", (el: HTMLElement) => fireEvent.mouseEnter(el), (el: HTMLElement) => fireEvent.mouseLeave(el)],
    ["focus", (el: HTMLElement) => fireEvent.focus(el), (el: HTMLElement) => fireEvent.blur(el)],
    ["click", (el: HTMLElement) => fireEvent.click(el), (el: HTMLElement) => fireEvent.mouseLeave(el)],
  ])("shows the tooltip on %s and hides it again", (_name, show, hide) => {
    render(<ActualValueChip value="high" />);
    act(() => void show(chip()));
    expect(tooltipShown()).toBe(true);
    act(() => void hide(chip()));
    expect(tooltipShown()).toBe(false);
  });

  it("shows after a 450 ms touch, not after a shorter one", () => {
    render(<ActualValueChip value="high" />);
    fireEvent.touchStart(chip(), { touches: [{ clientX: 1, clientY: 1 }] });
    act(() => void vi.advanceTimersByTime(300));
    fireEvent.touchEnd(chip(), { changedTouches: [{ clientX: 1, clientY: 1 }] });
    act(() => void vi.advanceTimersByTime(500));
    expect(tooltipShown()).toBe(false);

    fireEvent.touchStart(chip(), { touches: [{ clientX: 1, clientY: 1 }] });
    act(() => void vi.advanceTimersByTime(449));
    expect(tooltipShown()).toBe(false);
    act(() => void vi.advanceTimersByTime(1));
    expect(tooltipShown()).toBe(true);
  });

  it("drops a pending touch wait when it goes away", () => {
    const spy = vi.spyOn(console, "error");
    const { unmount } = render(<ActualValueChip value="high" />);
    fireEvent.touchStart(chip(), { touches: [{ clientX: 1, clientY: 1 }] });
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    spy.mockRestore();
  });

  it("hides when an overlay opens, even within the click that showed it", () => {
    render(
      <div onClick={() => dismissAllTooltips()}>
        <ActualValueChip value="high" />
      </div>,
    );
    act(() => void fireEvent.click(chip()));
    expect(tooltipShown()).toBe(false);
  });
});
