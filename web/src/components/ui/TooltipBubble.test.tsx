import { cleanup, act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTooltip } from "../../hooks/useTooltip";
import { dismissAllTooltips } from "../../store/tooltipBus";
import { placeTooltip, TooltipBubble } from "./TooltipBubble";

afterEach(cleanup);

describe("placeTooltip", () => {
  const bubble = { width: 100, height: 30 };
  it.each([
    // name, anchor, window width, expected
    [
      "centred above an anchor with room",
      { left: 300, top: 200, width: 40, height: 20 },
      1000,
      { left: 270, top: 162, arrowLeft: 50, placement: "top" },
    ],
    [
      "below an anchor near the top edge",
      { left: 300, top: 30, width: 40, height: 20 },
      1000,
      { left: 270, top: 58, arrowLeft: 50, placement: "bottom" },
    ],
    [
      "above when exactly 8 px remain",
      { left: 300, top: 46, width: 40, height: 20 },
      1000,
      { left: 270, top: 8, arrowLeft: 50, placement: "top" },
    ],
    [
      "moved left near the right edge, arrow on the anchor",
      { left: 970, top: 200, width: 20, height: 20 },
      1000,
      { left: 892, top: 162, arrowLeft: 88, placement: "top" },
    ],
    [
      "moved right near the left edge",
      { left: 0, top: 200, width: 20, height: 20 },
      1000,
      { left: 8, top: 162, arrowLeft: 2, placement: "top" },
    ],
    [
      "at 8 px in a window narrower than the bubble",
      { left: 10, top: 200, width: 20, height: 20 },
      60,
      { left: 8, top: 162, arrowLeft: 12, placement: "top" },
    ],
  ])("%s", (_name, anchor, windowWidth, expected) => {
    expect(placeTooltip(anchor, bubble, windowWidth)).toEqual(expected);
  });
});

function rect(left: number, top: number, width: number, height: number): DOMRect {
  return {
    left,
    top,
    width,
    height,
    right: left + width,
    bottom: top + height,
    x: left,
    y: top,
    toJSON: () => ({}),
  } as DOMRect;
}

function TooltipButton({ content = "设置" }: { content?: string }) {
  const tooltip = useTooltip();
  return (
    <button type="button" {...tooltip.handlers}>
      按钮
      <TooltipBubble visible={tooltip.visible} content={content} />
    </button>
  );
}

describe("tooltip", () => {
  let anchorRect = rect(300, 200, 40, 20);
  beforeEach(() => {
    vi.useFakeTimers();
    anchorRect = rect(300, 200, 40, 20);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      return this.getAttribute("role") === "tooltip" ? rect(0, 0, 100, 30) : anchorRect;
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const bubble = () => document.querySelector<HTMLElement>('[role="tooltip"]');

  it("shows on hover at its computed place, and hides on leave", () => {
    render(<TooltipButton />);
    fireEvent.mouseEnter(screen.getByRole("button"));
    expect(bubble()!.style.visibility).toBe("visible");
    expect(bubble()!.style.left).toBe("270px");
    expect(bubble()!.style.top).toBe("162px");
    expect(bubble()!.dataset.placement).toBe("top");
    expect(bubble()!.parentElement).toBe(document.body);
    fireEvent.mouseLeave(screen.getByRole("button"));
    expect(bubble()).toBeNull();
  });

  it("stays hidden while its anchor has no size", () => {
    anchorRect = rect(0, 0, 0, 0);
    render(<TooltipButton />);
    fireEvent.mouseEnter(screen.getByRole("button"));
    expect(bubble()!.style.visibility).toBe("hidden");
  });

  it("shows 300 ms after a click unless a dismissal comes first", () => {
    render(<TooltipButton />);
    const button = screen.getByRole("button");
    fireEvent.click(button);
    act(() => vi.advanceTimersByTime(299));
    expect(bubble()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(bubble()).not.toBeNull();

    fireEvent.mouseLeave(button);
    fireEvent.click(button);
    act(() => dismissAllTooltips()); // an overlay opened by the click
    act(() => vi.advanceTimersByTime(1000));
    expect(bubble()).toBeNull();
  });

  it("hides on a dismissal and shows again on the next hover", () => {
    render(<TooltipButton />);
    const button = screen.getByRole("button");
    fireEvent.mouseEnter(button);
    expect(bubble()).not.toBeNull();
    act(() => dismissAllTooltips());
    expect(bubble()).toBeNull();
    fireEvent.click(button);
    act(() => vi.advanceTimersByTime(1000));
    expect(bubble()).toBeNull();
    fireEvent.mouseEnter(button);
    expect(bubble()).not.toBeNull();
  });

  it("a dismissal hides a bubble whose owner keeps it visible", () => {
    const { rerender } = render(<TooltipBubble visible content="提示" />);
    expect(bubble()).not.toBeNull();
    act(() => dismissAllTooltips());
    expect(bubble()).toBeNull();
    rerender(<TooltipBubble visible={false} content="提示" />);
    rerender(<TooltipBubble visible content="提示" />);
    expect(bubble()).not.toBeNull();
  });
});
