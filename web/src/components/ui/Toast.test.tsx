import { cleanup, act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../store/appStore";
import { Toast } from "./Toast";

afterEach(cleanup);

describe("Toast", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    act(() => useAppStore.setState({ toast: null }));
    vi.useRealTimers();
  });

  it("shows the message for 3 s", () => {
    render(<Toast />);
    expect(screen.queryByRole("status")).toBeNull();
    act(() => useAppStore.getState().showToast("配置已创建\n第二行", "success"));
    const toast = screen.getByRole("status");
    expect(toast.textContent).toBe("配置已创建\n第二行");
    expect(toast.dataset.toastType).toBe("success");
    expect(toast.className).toContain("pointer-events-none");
    act(() => vi.advanceTimersByTime(2999));
    expect(screen.queryByRole("status")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("keeps a replacing message for its own full time", () => {
    render(<Toast />);
    act(() => useAppStore.getState().showToast("a", "error"));
    act(() => vi.advanceTimersByTime(1000));
    act(() => useAppStore.getState().showToast("b"));
    expect(screen.getByRole("status").dataset.toastType).toBe("info");
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.getByRole("status").textContent).toBe("b");
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each([
    ["success", "M5 12l5 5L20 7", "bg-green-100"],
    ["error", "M18 6L6 18M6 6l12 12", "bg-red-100"],
    [undefined, "M12 11v6M12 7h.01", "bg-blue-100"],
  ] as const)("marks a %s message with its icon in a bold stroke", (type, shape, look) => {
    render(<Toast />);
    act(() => useAppStore.getState().showToast("x", type));
    const icon = screen.getByRole("status").querySelector("svg");
    expect(icon?.querySelector("path")?.getAttribute("d")).toBe(shape);
    expect(icon?.getAttribute("stroke-width")).toBe("3");
    expect(icon?.getAttribute("class")).toBe("h-3 w-3");
    expect(icon?.parentElement?.className).toContain(look);
  });
});
