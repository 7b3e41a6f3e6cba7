import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { pressKey } from "../test/user";
import { LayerLevel, useModalFocus } from "./useModalFocus";

afterEach(cleanup);

/** A modal layer with two buttons; `drawn` false leaves its box out (a layer whose content is still loading). */
function Layer({
  name,
  open,
  level,
  drawn = true,
}: {
  name: string;
  open: boolean;
  level: number;
  drawn?: boolean;
}) {
  const box = useRef<HTMLDivElement>(null);
  useModalFocus(box, { open, level });
  if (!open || !drawn) return null;
  return (
    <div ref={box} tabIndex={-1} data-testid={name}>
      <button type="button">{`${name} first`}</button>
      <button type="button">{`${name} last`}</button>
    </div>
  );
}

interface PageState {
  detail?: boolean;
  confirm?: boolean;
  lightbox?: boolean;
  drawn?: boolean;
}

/** The page behind the layers: a card's delete button and a favourite button that counts its presses. */
function Page({
  detail = false,
  confirm = false,
  lightbox = false,
  drawn = true,
  onFavourite = () => {},
}: PageState & { onFavourite?: () => void }) {
  return (
    <>
      <button type="button">删除记录</button>
      <button type="button" onKeyDown={onFavourite}>
        收藏记录
      </button>
      <Layer name="detail" open={detail} level={LayerLevel.taskDetail} drawn={drawn} />
      <Layer name="lightbox" open={lightbox} level={LayerLevel.lightbox} />
      <Layer name="confirm" open={confirm} level={LayerLevel.confirmDialog} />
    </>
  );
}

const active = () => document.activeElement;
const button = (name: string) => screen.getByRole("button", { name });

/** Presses Tab (or Shift+Tab) on the focused element, as the user does; the layer moves the focus. */
function tab(shift = false): void {
  const target = active() ?? document.body;
  if (pressKey(target, "Tab", { shift })) throw new Error("Tab was not taken by a layer");
}

describe("useModalFocus", () => {
  it("takes the focus at opening, goes round its own controls both ways, and gives it back to the opener", () => {
    const { rerender } = render(<Page />);
    button("删除记录").focus();
    rerender(<Page confirm />);
    expect(active()).toBe(screen.getByTestId("confirm"));
    const seen = [0, 1, 2, 3].map(() => {
      tab();
      return active()?.textContent;
    });
    expect(seen).toEqual(["confirm first", "confirm last", "confirm first", "confirm last"]);
    tab(true);
    expect(active()).toBe(button("confirm first"));
    tab(true);
    expect(active()).toBe(button("confirm last"));
    rerender(<Page />);
    expect(active()).toBe(button("删除记录"));
  });

  it("gives the focus back to the control whose click opened it, which the web view does not focus", () => {
    function Opening() {
      const box = useRef<HTMLDivElement>(null);
      const [open, setOpen] = useState(false);
      useModalFocus(box, { open, level: LayerLevel.confirmDialog });
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            删除记录
          </button>
          {open && (
            <div ref={box} tabIndex={-1} data-testid="confirm">
              <button type="button" onClick={() => setOpen(false)}>
                取消
              </button>
            </div>
          )}
        </>
      );
    }
    render(<Opening />);
    expect(active()).toBe(document.body);
    fireEvent.click(button("删除记录"));
    expect(active()).toBe(screen.getByTestId("confirm"));
    fireEvent.click(button("取消"));
    expect(active()).toBe(button("删除记录"));
  });

  it("lets only the top-most of stacked layers hold the focus, and the one below takes it back", () => {
    const { rerender } = render(<Page />);
    button("删除记录").focus();
    rerender(<Page detail />);
    tab();
    expect(active()).toBe(button("detail first"));
    // The lightbox opens above the detail view, then a confirmation above both (a higher level).
    rerender(<Page detail lightbox />);
    expect(active()).toBe(screen.getByTestId("lightbox"));
    rerender(<Page detail lightbox confirm />);
    expect(active()).toBe(screen.getByTestId("confirm"));
    for (let i = 0; i < 5; i++) {
      tab();
      expect(screen.getByTestId("confirm").contains(active())).toBe(true);
    }
    // Focus put on a control of a lower layer or of the page comes back to the top-most.
    button("detail last").focus();
    expect(screen.getByTestId("confirm").contains(active())).toBe(true);
    rerender(<Page detail lightbox />);
    expect(screen.getByTestId("lightbox").contains(active())).toBe(true);
    rerender(<Page detail />);
    expect(active()).toBe(button("detail first"));
    rerender(<Page />);
    expect(active()).toBe(button("删除记录"));
  });

  it("never lets a key reach a control it covers, and lets Escape go on to the escape stack", () => {
    const onFavourite = vi.fn();
    const onWindowKey = vi.fn();
    window.addEventListener("keydown", onWindowKey);
    try {
      const { rerender } = render(<Page onFavourite={onFavourite} />);
      const favourite = button("收藏记录");
      favourite.focus();
      rerender(<Page confirm onFavourite={onFavourite} />);
      // A key sent to the covered button (as a focus that could not be moved would receive it).
      expect(pressKey(favourite, " ")).toBe(false);
      expect(onFavourite).not.toHaveBeenCalled();
      expect(onWindowKey).not.toHaveBeenCalled();
      expect(screen.getByTestId("confirm").contains(active())).toBe(true);
      pressKey(favourite, "Escape");
      expect(onWindowKey).toHaveBeenCalledTimes(1);
      // Keys inside the layer go on as usual.
      pressKey(button("confirm first"), "Enter");
      expect(onWindowKey).toHaveBeenCalledTimes(2);
    } finally {
      window.removeEventListener("keydown", onWindowKey);
    }
  });

  it("holds the focus away from the page before its box is drawn, and takes it once the box is drawn", () => {
    const { rerender } = render(<Page />);
    button("收藏记录").focus();
    rerender(<Page detail drawn={false} />);
    expect(active()).toBe(document.body);
    tab();
    expect(active()).toBe(document.body);
    rerender(<Page detail />);
    expect(active()).toBe(screen.getByTestId("detail"));
    rerender(<Page />);
    expect(active()).toBe(button("收藏记录"));
  });
});
