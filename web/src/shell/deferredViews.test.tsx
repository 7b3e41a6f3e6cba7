// The views off the first screen: their scripts are not fetched before the first paint, all come after
// it, and a view asked for opens at once once they are here (or as soon as its script comes when asked
// earlier).

import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const loaded = vi.hoisted(() => new Set<string>());

vi.mock("./startHydration", () => ({ startHydration: () => undefined }));
vi.mock("./UpdateCheck", () => ({ UpdateCheck: () => null }));
vi.mock("../components/settings/SettingsPanel", async () => {
  loaded.add("settings");
  const { useAppStore } = await import("../store/appStore");
  return {
    SettingsPanel: () => (useAppStore((s) => s.showSettings) ? <div data-testid="settings" /> : null),
  };
});
vi.mock("../components/detail/TaskDetailModal", async () => {
  loaded.add("detail");
  const { useAppStore } = await import("../store/appStore");
  return {
    TaskDetailModal: () => (useAppStore((s) => s.detailTaskId) ? <div data-testid="detail" /> : null),
  };
});
vi.mock("../components/viewer/Lightbox", async () => {
  loaded.add("lightbox");
  const { useAppStore } = await import("../store/appStore");
  return { Lightbox: () => (useAppStore((s) => s.lightboxImageId) ? <div data-testid="lightbox" /> : null) };
});
vi.mock("../components/mask/MaskEditor", async () => {
  loaded.add("mask");
  const { useAppStore } = await import("../store/appStore");
  return { MaskEditor: () => (useAppStore((s) => s.maskEditorImageId) ? <div data-testid="mask" /> : null) };
});
vi.mock("../components/composer/SizePickerDialog", () => {
  loaded.add("sizePicker");
  return { SizePickerDialog: () => <div data-testid="size-picker" /> };
});

let frames: FrameRequestCallback[] = [];
let useAppStore: typeof import("../store/appStore").useAppStore;

beforeEach(async () => {
  vi.resetModules();
  ({ useAppStore } = await import("../store/appStore"));
  loaded.clear();
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
  useAppStore.setState({
    showSettings: false,
    detailTaskId: null,
    lightboxImageId: null,
    maskEditorImageId: null,
  });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function paintFrame(): Promise<void> {
  await act(async () => {
    for (const frame of frames.splice(0)) frame(performance.now());
    await new Promise((resolve) => setTimeout(resolve, 10));
  });
}

describe("views off the first screen", () => {
  it("are fetched only after the first paint, then open at once when asked", async () => {
    const { AppRoot } = await import("./AppRoot");
    await act(async () => {
      render(<AppRoot />);
    });
    expect([...loaded]).toEqual([]);
    // The first frame paints the header alone; the history and the composer come in the next one.
    expect(document.querySelector("header h1")?.textContent).toBe("Vardelle");
    expect(document.querySelector("input, textarea, [contenteditable]")).toBeNull();
    expect(document.querySelector("[data-input-bar]")).toBeNull();

    await paintFrame();
    expect(document.querySelector("[data-input-bar]")).not.toBeNull();
    expect(document.querySelector("main input")).not.toBeNull();
    await vi.waitFor(() =>
      expect([...loaded].sort()).toEqual(["detail", "lightbox", "mask", "settings", "sizePicker"]),
    );
    await act(async () => {});

    for (const [ask, id] of [
      [() => useAppStore.getState().setShowSettings(true), "settings"],
      [() => useAppStore.setState({ detailTaskId: "t" }), "detail"],
      [() => useAppStore.setState({ lightboxImageId: "i" }), "lightbox"],
      [() => useAppStore.setState({ maskEditorImageId: "i" }), "mask"],
    ] as const) {
      act(ask);
      // In the same commit as the store change: nothing waits for a script.
      expect(screen.getByTestId(id)).toBeTruthy();
    }

    const { DeferredSizePickerDialog } = await import("./deferredViews");
    render(
      <DeferredSizePickerDialog.View
        currentSize="auto"
        onSelect={() => undefined}
        onClose={() => undefined}
      />,
    );
    expect(screen.getByTestId("size-picker")).toBeTruthy();
  });

  it("asked for before the first paint, a view opens as soon as its script has come", async () => {
    const { AppRoot } = await import("./AppRoot");
    await act(async () => {
      render(<AppRoot />);
    });
    act(() => useAppStore.getState().setShowSettings(true));
    // No frame has been painted, so nothing was preloaded: the asking alone brings the view.
    expect(frames.length).toBeGreaterThan(0);
    expect(await screen.findByTestId("settings")).toBeTruthy();
  });
});
