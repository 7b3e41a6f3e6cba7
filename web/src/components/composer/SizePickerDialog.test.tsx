import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ScrollLock } from "../../hooks/useScrollLock";
import { SizePickerDialog } from "./SizePickerDialog";

afterEach(cleanup);

function open(currentSize: string) {
  const onSelect = vi.fn();
  const onClose = vi.fn();
  const view = render(<SizePickerDialog currentSize={currentSize} onSelect={onSelect} onClose={onClose} />);
  return { onSelect, onClose, view };
}

const preview = () => document.querySelector("[data-size-preview]")!.textContent;
// jsdom lays nothing out, so a shown bubble stays unplaced (visibility hidden) but present.
const tooltip = () => document.querySelector('[role="tooltip"]');
const confirmButton = () => screen.getByRole("button", { name: "确定" }) as HTMLButtonElement;

describe("SizePickerDialog", () => {
  it("opens on auto and chooses auto", () => {
    const { onSelect, onClose } = open("auto");
    expect(screen.getByText("当前：auto")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "自动" }).getAttribute("aria-selected")).toBe("true");
    expect(preview()).toBe("auto");
    fireEvent.click(confirmButton());
    expect(onSelect).toHaveBeenCalledWith("auto");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("selects the matching tier and ratio and chooses a tier size", () => {
    const { onSelect } = open("1824x1024");
    expect(screen.getByRole("button", { name: "1K" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: "16:9" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "4K" }));
    fireEvent.click(screen.getByRole("button", { name: "4:3" }));
    expect(preview()).toBe("3312x2480");
    expect(document.querySelector("[data-size-warning]")).toBeNull();
    fireEvent.click(confirmButton());
    expect(onSelect).toHaveBeenCalledWith("3312x2480");
  });

  it("marks a bad custom ratio, keeps it across mode switches and disables the choice", () => {
    open("1824x1024");
    fireEvent.click(screen.getByRole("button", { name: "自定义比例" }));
    const field = screen.getByPlaceholderText("例如 5:4 / 2.39:1") as HTMLInputElement;
    expect(field.value).toBe("16:9");
    fireEvent.change(field, { target: { value: "abc" } });
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(preview()).toBe("尺寸无效");
    expect(confirmButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: "自动" }));
    expect(confirmButton().disabled).toBe(false);
    fireEvent.click(screen.getByRole("tab", { name: "按比例" }));
    expect((screen.getByPlaceholderText("例如 5:4 / 2.39:1") as HTMLInputElement).value).toBe("abc");
  });

  it.each([
    ["22 digits", "1000000000000000000000"],
    ["400 digits", "9".repeat(400)],
  ])("a typed width of %s is no size: 尺寸无效 and 确定 disabled", (_name, width) => {
    const { onSelect } = open("1000x768");
    const [widthField] = screen.getAllByPlaceholderText("例如 1024") as HTMLInputElement[];
    fireEvent.change(widthField, { target: { value: width } });
    expect(preview()).toBe("尺寸无效");
    expect(document.querySelector("[data-size-warning]")).toBeNull();
    expect(confirmButton().disabled).toBe(true);
    fireEvent.click(confirmButton());
    expect(onSelect).not.toHaveBeenCalled();
  });

  it("warns when the size rule reshapes typed pixels and shows the rule note", () => {
    vi.useFakeTimers();
    try {
      open("1000x1000");
      const [width, height] = screen.getAllByPlaceholderText("例如 1024") as HTMLInputElement[];
      expect([width.value, height.value]).toEqual(["1000", "1000"]);
      expect(preview()).toBe("1008x1008");
      const icon = document.querySelector("[data-size-warning]")!;
      fireEvent.touchStart(icon);
      act(() => vi.advanceTimersByTime(449));
      expect(tooltip()).toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(tooltip()?.textContent).toContain("宽高均为 16 的倍数");
      fireEvent.mouseLeave(icon);
      expect(tooltip()).toBeNull();
      fireEvent.change(width, { target: { value: "" } });
      expect(preview()).toBe("尺寸无效");
      expect(document.querySelector("[data-size-warning]")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["the backdrop", () => document.querySelector("[data-no-drag-select]")!],
    ["the cross", () => screen.getByRole("button", { name: "关闭" })],
    ["取消", () => screen.getByRole("button", { name: "取消" })],
  ])("closes without a choice from %s; Escape leaves it open", (_name, target) => {
    const { onSelect, onClose } = open("auto");
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(target());
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSelect).not.toHaveBeenCalled();
  });

  it("takes the focus, keeps Tab and Shift+Tab inside and gives the focus back to its opener", () => {
    const opener = document.createElement("button");
    document.body.appendChild(opener);
    try {
      const view = render(
        <SizePickerDialog currentSize="auto" onSelect={vi.fn()} onClose={vi.fn()} opener={opener} />,
      );
      const dialog = screen.getByRole("dialog");
      expect(document.activeElement).toBe(dialog);
      const buttons = Array.from(dialog.querySelectorAll("button"));
      const [first, last] = [buttons[0], buttons[buttons.length - 1]];
      fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
      expect(document.activeElement).toBe(last);
      fireEvent.keyDown(last, { key: "Tab" });
      expect(document.activeElement).toBe(first);
      fireEvent.keyDown(first, { key: "Tab" });
      expect(document.activeElement).toBe(buttons[1]);
      // Focus that goes to the page under the dialog comes back.
      opener.focus();
      expect(document.activeElement).toBe(dialog);
      view.unmount();
      expect(document.activeElement).toBe(opener);
    } finally {
      opener.remove();
    }
  });

  it("holds the scroll lock while mounted", () => {
    const before = ScrollLock.count();
    const { view } = open("auto");
    expect(ScrollLock.count()).toBe(before + 1);
    view.unmount();
    expect(ScrollLock.count()).toBe(before);
  });
});
