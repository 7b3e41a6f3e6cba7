import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { placeElement, setWindowHeight } from "../../test/elementRects";
import { SelectMenu, type SelectOption, type SelectValue } from "./SelectMenu";

afterEach(cleanup);

const QUALITY: SelectOption<string>[] = [
  { label: "自动", value: "auto" },
  { label: "低", value: "low" },
  { label: "高", value: "high" },
];

/** A caller that owns the value, as every real caller does. */
function Owner<V extends SelectValue>(props: {
  initial: V;
  options: SelectOption<V>[];
  onChange?: (value: V) => void;
  disabled?: boolean;
}) {
  const [value, setValue] = useState<V>(props.initial);
  return (
    <SelectMenu
      value={value}
      options={props.options}
      disabled={props.disabled}
      onChange={(next) => {
        props.onChange?.(next);
        setValue(next);
      }}
    />
  );
}

function triggers(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>("[data-select-trigger]"));
}

function openMenu(trigger: HTMLElement = triggers()[0]) {
  fireEvent.mouseDown(trigger);
  fireEvent.click(trigger);
}

function list(): HTMLElement | null {
  return screen.queryByRole("listbox");
}

describe("SelectMenu choosing", () => {
  it("shows the chosen label, reports the option's value and closes", () => {
    const onChange = vi.fn();
    render(<Owner initial="auto" options={QUALITY} onChange={onChange} />);
    expect(triggers()[0].textContent).toBe("自动");
    expect(list()).toBeNull();

    openMenu();
    const options = screen.getAllByRole("option");
    expect(options.map((option) => option.textContent)).toEqual(["自动", "低", "高"]);
    expect(options.map((option) => option.getAttribute("aria-selected"))).toEqual(["true", "false", "false"]);
    expect(triggers()[0].getAttribute("aria-expanded")).toBe("true");

    fireEvent.click(screen.getByRole("option", { name: "高" }));
    expect(onChange).toHaveBeenCalledWith("high");
    expect(list()).toBeNull();
    expect(triggers()[0].textContent).toBe("高");
  });

  it("calls onChange again with the current value and closes", () => {
    const onChange = vi.fn();
    render(<Owner initial="low" options={QUALITY} onChange={onChange} />);
    openMenu();
    fireEvent.click(screen.getByRole("option", { name: "低" }));
    expect(onChange).toHaveBeenCalledExactlyOnceWith("low");
    expect(list()).toBeNull();
  });

  it("matches values strictly and hands numbers back unconverted", () => {
    const onChange = vi.fn();
    const counts: SelectOption<SelectValue>[] = [
      { label: "一张", value: 1 },
      { label: "两张", value: 2 },
    ];
    render(<Owner initial={"1" as SelectValue} options={counts} onChange={onChange} />);
    // The text "1" is not the number 1: the trigger shows the raw value and nothing is highlighted.
    expect(triggers()[0].textContent).toBe("1");
    openMenu();
    expect(
      screen.getAllByRole("option").every((option) => option.getAttribute("aria-selected") === "false"),
    ).toBe(true);
    fireEvent.click(screen.getByRole("option", { name: "两张" }));
    expect(onChange).toHaveBeenCalledWith(2);
    expect(typeof onChange.mock.calls[0][0]).toBe("number");
    expect(triggers()[0].textContent).toBe("两张");
  });

  it("runs an option's action without choosing it, then closes", () => {
    const onChange = vi.fn();
    const remove = vi.fn();
    const rename = vi.fn();
    const profiles: SelectOption<string>[] = [
      { label: "甲", value: "a", actions: [{ label: "删除", variant: "danger", onClick: remove }] },
      { label: "乙", value: "b", actions: [{ label: "改名", onClick: rename }] },
    ];
    const parentHeard = vi.fn();
    render(
      <div onPointerDown={parentHeard} onMouseDown={parentHeard}>
        <Owner initial="a" options={profiles} onChange={onChange} />
      </div>,
    );

    openMenu();
    parentHeard.mockClear();
    const removeButton = screen.getByRole("button", { name: "删除" });
    expect(removeButton.title).toBe("删除");
    expect(removeButton.querySelector("svg")).not.toBeNull();
    expect(removeButton.textContent).toBe("");
    expect(removeButton.className).toContain("text-red-500");
    const renameButton = screen.getByRole("button", { name: "改名" });
    expect(renameButton.textContent).toBe("改名");
    expect(renameButton.className).not.toContain("text-red-500");

    // Neither the caller's handlers nor page-wide listeners hear a press on an action button.
    const documentHeard = vi.fn();
    document.addEventListener("pointerdown", documentHeard);
    fireEvent.pointerDown(removeButton);
    document.removeEventListener("pointerdown", documentHeard);
    expect(parentHeard).not.toHaveBeenCalled();
    expect(documentHeard).not.toHaveBeenCalled();

    fireEvent.mouseDown(removeButton);
    fireEvent.click(removeButton);
    expect(parentHeard).not.toHaveBeenCalled();
    expect(remove).toHaveBeenCalledExactlyOnceWith();
    expect(onChange).not.toHaveBeenCalled();
    expect(list()).toBeNull();
    expect(triggers()[0].textContent).toBe("甲");
  });

  it("stops the trigger's click from reaching a wrapping label or clickable parent", () => {
    const parentClick = vi.fn();
    render(
      <label onClick={parentClick}>
        <SelectMenu value="auto" options={QUALITY} onChange={() => {}} />
      </label>,
    );
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    act(() => {
      triggers()[0].dispatchEvent(click);
    });
    expect(click.defaultPrevented).toBe(true);
    expect(parentClick).not.toHaveBeenCalled();
    expect(list()).not.toBeNull();
  });
});

describe("SelectMenu closing", () => {
  it("closes on a second trigger click and on a press outside, not on one inside the list", () => {
    render(
      <div>
        <p>外面</p>
        <Owner initial="auto" options={QUALITY} />
      </div>,
    );
    openMenu();
    openMenu();
    expect(list()).toBeNull();

    openMenu();
    fireEvent.mouseDown(list()!);
    fireEvent.mouseDown(screen.getAllByRole("option")[1]);
    expect(list()).not.toBeNull();
    fireEvent.mouseDown(screen.getByText("外面"));
    expect(list()).toBeNull();
  });

  it("opening a second menu closes the first", () => {
    render(
      <>
        <Owner initial="auto" options={QUALITY} />
        <Owner initial="low" options={QUALITY} />
      </>,
    );
    const [first, second] = triggers();
    openMenu(first);
    openMenu(second);
    const open = screen.getAllByRole("listbox");
    expect(open).toHaveLength(1);
    expect(second.parentElement!.contains(open[0])).toBe(true);
  });

  it("stays open through Escape, scrolling, focus loss and new options from the caller", () => {
    const { rerender } = render(<SelectMenu value="auto" options={QUALITY} onChange={() => {}} />);
    openMenu();
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.scroll(document);
    fireEvent.blur(triggers()[0]);
    rerender(<SelectMenu value="high" options={QUALITY.slice(0, 2)} onChange={() => {}} />);
    expect(list()).not.toBeNull();
    expect(within(list()!).getAllByRole("option")).toHaveLength(2);
    expect(triggers()[0].textContent).toBe("high");
  });

  it("a disabled menu does not open; one disabled while open stays open until a closing event", () => {
    const { rerender } = render(<SelectMenu value="auto" options={QUALITY} onChange={() => {}} disabled />);
    expect(triggers()[0].className).toContain("cursor-not-allowed");
    expect(triggers()[0].className).toContain("opacity-50");
    openMenu();
    expect(list()).toBeNull();

    rerender(<SelectMenu value="auto" options={QUALITY} onChange={() => {}} />);
    openMenu();
    rerender(<SelectMenu value="auto" options={QUALITY} onChange={() => {}} disabled />);
    expect(list()).not.toBeNull();
    openMenu(); // the disabled trigger ignores the click, so it does not close the list either
    expect(list()).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(list()).toBeNull();
  });

  it("removes the outside-press listener when unmounted", () => {
    const removed = vi.spyOn(document, "removeEventListener");
    const { unmount } = render(<SelectMenu value="auto" options={QUALITY} onChange={() => {}} />);
    unmount();
    expect(removed.mock.calls.some(([type]) => type === "mousedown")).toBe(true);
    removed.mockRestore();
  });
});

describe("SelectMenu placement", () => {
  let restoreHeight: () => void = () => {};
  beforeEach(() => {
    restoreHeight = setWindowHeight(800);
  });
  afterEach(() => restoreHeight());

  function renderAt(
    trigger: { top: number; bottom: number },
    panel?: { top: number; bottom: number; overflow: string },
  ) {
    const menu = <SelectMenu value="auto" options={QUALITY} onChange={() => {}} />;
    render(
      panel ? (
        <div data-testid="panel" style={{ overflowY: panel.overflow as "auto" }}>
          <div>{menu}</div>
        </div>
      ) : (
        menu
      ),
    );
    if (panel) placeElement(screen.getByTestId("panel"), panel);
    placeElement(triggers()[0], trigger);
    openMenu();
    const shown = list()!;
    return { placement: shown.dataset.placement, maxHeight: parseFloat(shown.style.maxHeight) };
  }

  it.each([
    // window height 800: below = 800 - bottom - 8, above = top - 8
    ["plenty of room below", { top: 100, bottom: 140 }, "bottom", 240],
    ["little room below, more above", { top: 690, bottom: 730 }, "top", 240],
    ["little room below, even less above", { top: 60, bottom: 700 }, "bottom", 92],
    ["equal room above and below", { top: 108, bottom: 692 }, "bottom", 100],
    ["room above cut to the space there", { top: 108.9, bottom: 740 }, "top", 100],
    ["trigger below the window's edge", { top: 900, bottom: 940 }, "top", 240],
    ["no room anywhere", { top: -50, bottom: 820 }, "bottom", 0],
  ])("%s", (_name, trigger, placement, maxHeight) => {
    expect(renderAt(trigger)).toEqual({ placement, maxHeight });
  });

  it("measures against a clipping panel, not only the window", () => {
    // The window has 452 px below the trigger, the panel only 52: the list opens upward inside the panel.
    expect(renderAt({ top: 300, bottom: 340 }, { top: 100, bottom: 400, overflow: "auto" })).toEqual({
      placement: "top",
      maxHeight: 192,
    });
  });

  it.each(["hidden", "scroll", "clip"])("counts overflow %s as clipping", (overflow) => {
    expect(renderAt({ top: 300, bottom: 340 }, { top: 100, bottom: 400, overflow }).placement).toBe("top");
  });

  it("ignores ancestors that do not clip", () => {
    expect(renderAt({ top: 300, bottom: 340 }, { top: 100, bottom: 400, overflow: "visible" })).toEqual({
      placement: "bottom",
      maxHeight: 240,
    });
  });

  it("re-measures on inner scrolls and window resizes while open, and stops once closed", () => {
    render(
      <div data-testid="panel" style={{ overflowY: "auto" }}>
        <SelectMenu value="auto" options={QUALITY} onChange={() => {}} />
      </div>,
    );
    const panel = screen.getByTestId("panel");
    const trigger = triggers()[0];
    placeElement(panel, { top: 0, bottom: 800 });
    placeElement(trigger, { top: 100, bottom: 140 });
    openMenu();
    expect(list()!.dataset.placement).toBe("bottom");

    // The panel scrolls the trigger down to its bottom edge: the list flips and shrinks to the room above.
    placeElement(trigger, { top: 650, bottom: 690 });
    act(() => {
      panel.dispatchEvent(new Event("scroll"));
    });
    expect(list()!.dataset.placement).toBe("top");
    expect(list()!.style.maxHeight).toBe("240px");

    placeElement(trigger, { top: 150, bottom: 190 });
    restoreHeight = setWindowHeight(300);
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(list()!.dataset.placement).toBe("top");
    expect(list()!.style.maxHeight).toBe("142px");

    openMenu(); // close
    const measure = vi.fn(trigger.getBoundingClientRect);
    trigger.getBoundingClientRect = measure;
    act(() => {
      panel.dispatchEvent(new Event("scroll"));
      window.dispatchEvent(new Event("resize"));
    });
    expect(measure).not.toHaveBeenCalled();
  });

  it("keeps the last placement between openings until it is measured again", () => {
    render(<SelectMenu value="auto" options={QUALITY} onChange={() => {}} />);
    const trigger = triggers()[0];
    placeElement(trigger, { top: 690, bottom: 730 });
    openMenu();
    expect(list()!.dataset.placement).toBe("top");
    openMenu();
    placeElement(trigger, { top: 100, bottom: 140 });
    openMenu();
    expect(list()!.dataset.placement).toBe("bottom");
  });
});
