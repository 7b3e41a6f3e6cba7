import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../lib/canvasImage", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../lib/canvasImage")>()),
  renderMaskPreview: vi.fn(async (image: string, mask: string) => `data:image/png;base64,preview-${mask}`),
}));

import { ScrollLock } from "../../hooks/useScrollLock";
import { rememberFullImage, setImageCacheSource, type ImageCacheSource } from "../../store/imageCache";
import { DISMISS_LIGHTBOX_CLICK_EVENT } from "../../lib/lightboxView";
import { useAppStore } from "../../store/appStore";
import { openEnginePage, type EnginePage } from "../../test/enginePage";
import { taskRecord } from "../../test/testTasks";
import { Mouse, TouchScreen } from "../../test/user";
import { Lightbox } from "./Lightbox";

let page: EnginePage;
let missing: Set<string>;

const imageSource: ImageCacheSource = {
  getImage: async (id) => (missing.has(id) ? null : { filePath: `/p/${id}.png` }),
  readImageDataUrl: async (path) => `data:image/png;base64,${path.slice(3, -4)}`,
  loadCardImage: async () => null,
};

// The viewport of jsdom is 1024 x 768: its centre is (512, 384).
const CX = 512;
const CY = 384;

beforeEach(() => {
  page = openEnginePage();
  missing = new Set();
  setImageCacheSource(imageSource);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setImageCacheSource(null);
  page.close();
});

function open(id: string, list?: string[]) {
  act(() => useAppStore.getState().setLightboxImageId(id, list));
}

async function pictureShown() {
  await waitFor(() => expect(picture()).not.toBeNull());
  // The picture may arrive outside act(): let its effects (the native listeners) run before the gestures.
  await act(async () => undefined);
}

async function showLightbox(id: string, list?: string[]) {
  render(<Lightbox />);
  open(id, list);
  await pictureShown();
}

function root(): HTMLElement {
  return screen.getByTestId("lightbox");
}
function picture(): HTMLElement | null {
  return document.querySelector<HTMLElement>("[data-lightbox-picture]");
}
function shownId(): string | undefined {
  return picture()?.querySelector("img")?.dataset.imageId;
}
function transform(): string {
  return picture()!.style.transform;
}
function counter(): string | null {
  return document.querySelector("[data-lightbox-counter]")?.textContent ?? null;
}
function badge(): string | null {
  return document.querySelector("[data-zoom-badge]")?.textContent ?? null;
}
function isOpen(): boolean {
  return useAppStore.getState().lightboxImageId !== null;
}
function wheel(deltaY: number, x = CX, y = CY) {
  act(() => {
    fireEvent.wheel(root(), { deltaY, clientX: x, clientY: y });
  });
}

describe("showing and stepping", () => {
  it("shows the picture from the cache or the store and locks the page", async () => {
    rememberFullImage("a", "data:image/png;base64,cached");
    await showLightbox("a");
    expect(picture()!.querySelector("img")!.getAttribute("src")).toBe("data:image/png;base64,cached");
    expect(ScrollLock.count()).toBe(1);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(isOpen()).toBe(false);
    expect(ScrollLock.count()).toBe(0);
  });

  it("with one image shows no buttons or counter, and the arrow keys do nothing", async () => {
    await showLightbox("a");
    expect(screen.queryByLabelText("下一张")).toBeNull();
    expect(counter()).toBeNull();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(useAppStore.getState().lightboxImageId).toBe("a");
  });

  it("steps through three images with wrap-around by buttons and arrow keys", async () => {
    await showLightbox("c", ["a", "b", "c"]);
    expect(counter()).toBe("3 / 3");
    fireEvent.click(screen.getByLabelText("下一张"));
    await waitFor(() => expect(shownId()).toBe("a"));
    expect(counter()).toBe("1 / 3");
    expect(isOpen()).toBe(true);
    fireEvent.click(screen.getByLabelText("上一张"));
    await waitFor(() => expect(shownId()).toBe("c"));
    const event = new KeyboardEvent("keydown", { key: "ArrowLeft", cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    await waitFor(() => expect(shownId()).toBe("b"));
    expect(useAppStore.getState().lightboxImageList).toEqual(["a", "b", "c"]);
  });

  it("draws nothing for a picture that cannot be loaded but stays closable", async () => {
    missing.add("gone");
    render(<Lightbox />);
    open("gone");
    await waitFor(() => expect(document.querySelector("[data-lightbox-root]")).not.toBeNull());
    expect(picture()).toBeNull();
    fireEvent.click(document.querySelector("[data-lightbox-root]")!);
    expect(isOpen()).toBe(false);
  });
});

describe("mouse", () => {
  it("closes at 1x on a click on the picture or the backdrop", async () => {
    const mouse = new Mouse();
    await showLightbox("a");
    mouse.click(picture()!, {}, CX, CY);
    expect(isOpen()).toBe(false);
    open("a");
    await pictureShown();
    mouse.click(root(), {}, 5, 5);
    expect(isOpen()).toBe(false);
  });

  it("zoomed: a click on the picture or at the end of a pan keeps it open, one on the backdrop closes it", async () => {
    const mouse = new Mouse();
    await showLightbox("a", ["a", "b"]);
    wheel(-100, CX + 100, CY);
    expect(counter()).toBeNull();
    expect(screen.queryByLabelText("下一张")).toBeNull();
    expect(badge()).toBe("115%");
    mouse.click(picture()!, {}, CX, CY);
    expect(isOpen()).toBe(true);

    mouse.press(picture()!, CX, CY);
    mouse.moveTo(CX + 40, CY + 10, 2);
    const before = transform();
    mouse.release({ click: false });
    act(() => void fireEvent.click(root(), { clientX: CX + 40, clientY: CY + 10 }));
    expect(isOpen()).toBe(true);
    expect(before).toContain("translate(");
    mouse.click(root(), {}, 5, 5);
    expect(isOpen()).toBe(false);
  });

  it("pans with the mouse anywhere in the window by the pointer's travel", async () => {
    const mouse = new Mouse();
    await showLightbox("a");
    wheel(-1, CX, CY);
    expect(transform()).toBe("translate(0px, 0px) scale(1.15)");
    mouse.press(root(), 100, 100);
    act(() => void fireEvent.mouseMove(window, { clientX: 130, clientY: 80 }));
    expect(transform()).toBe("translate(30px, -20px) scale(1.15)");
    act(() => void fireEvent.mouseUp(window, { clientX: 130, clientY: 80 }));
    act(() => void fireEvent.mouseMove(window, { clientX: 300, clientY: 300 }));
    expect(transform()).toBe("translate(30px, -20px) scale(1.15)");
  });

  it("wheels up to 10x and back to 1x, where it recentres and the badge goes", async () => {
    await showLightbox("a");
    vi.useFakeTimers();
    for (let i = 0; i < 30; i++) wheel(-50, CX + 200, CY - 100);
    expect(badge()).toBe("1000%");
    act(() => vi.advanceTimersByTime(1500));
    expect(badge()).toBeNull();
    for (let i = 0; i < 30; i++) wheel(50, CX - 50, CY + 20);
    expect(transform()).toBe("translate(0px, 0px) scale(1)");
    expect(badge()).toBeNull();
  });

  it("a double-click while zoomed returns to 1x", async () => {
    await showLightbox("a");
    wheel(-1);
    act(() => void fireEvent.doubleClick(root()));
    expect(transform()).toBe("translate(0px, 0px) scale(1)");
  });

  it("swallows the first click after the context menu was dismissed over it", async () => {
    const mouse = new Mouse();
    await showLightbox("a");
    act(() => void window.dispatchEvent(new Event(DISMISS_LIGHTBOX_CLICK_EVENT)));
    mouse.click(root(), {}, 5, 5);
    expect(isOpen()).toBe(true);
    mouse.click(root(), {}, 5, 5);
    expect(isOpen()).toBe(false);
  });
});

describe("touch", () => {
  it("closes 310 ms after a single tap at 1x; a second tap within 300 ms zooms instead", async () => {
    await showLightbox("a");
    vi.useFakeTimers();
    const screenTouch = new TouchScreen();
    screenTouch.tap(picture()!, CX, CY);
    act(() => vi.advanceTimersByTime(309));
    expect(isOpen()).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(isOpen()).toBe(false);

    open("a"); // cached now: shown at once
    screenTouch.tap(picture()!, CX + 40, CY - 10);
    act(() => vi.advanceTimersByTime(100));
    expect(screenTouch.press(picture()!, 0, CX + 45, CY - 5)).toBe(false);
    screenTouch.lift(0);
    // 3x about the tapped point: the translation is -2 times its offset from the centre.
    expect(transform()).toBe("translate(-90px, 10px) scale(3)");
    act(() => vi.advanceTimersByTime(1000));
    expect(isOpen()).toBe(true);

    act(() => vi.advanceTimersByTime(400));
    screenTouch.tap(picture()!, CX, CY);
    act(() => vi.advanceTimersByTime(100));
    screenTouch.tap(picture()!, CX, CY);
    expect(transform()).toBe("translate(0px, 0px) scale(1)");
    act(() => vi.advanceTimersByTime(1000));
    expect(isOpen()).toBe(true);
  });

  it("a pinch that ends zoomed never closes, not even when the fingers lift", async () => {
    await showLightbox("a");
    vi.useFakeTimers();
    const touches = new TouchScreen();
    touches.press(picture()!, 0, CX - 50, CY);
    expect(touches.press(picture()!, 1, CX + 50, CY)).toBe(false);
    expect(touches.move(1, CX + 150, CY)).toBe(false);
    expect(transform()).toBe("translate(0px, 0px) scale(2)");
    touches.lift(1);
    touches.lift(0);
    act(() => vi.advanceTimersByTime(1000));
    expect(isOpen()).toBe(true);
    expect(transform()).toBe("translate(0px, 0px) scale(2)");
  });

  it("pans a zoomed picture with one finger and never closes on a tap on the zoomed picture", async () => {
    await showLightbox("a");
    vi.useFakeTimers();
    wheel(-1);
    const touches = new TouchScreen();
    expect(touches.press(picture()!, 0, 100, 100)).toBe(false);
    touches.move(0, 120, 90);
    expect(transform()).toBe("translate(20px, -10px) scale(1.15)");
    touches.lift(0);
    act(() => vi.advanceTimersByTime(1000));
    expect(isOpen()).toBe(true);
    // A tap outside the zoomed picture still closes.
    touches.tap(root(), 3, 3);
    act(() => vi.advanceTimersByTime(310));
    expect(isOpen()).toBe(false);
  });

  it("tapping the next button shows the next picture and leaves the viewer open", async () => {
    rememberFullImage("b", "data:image/png;base64,b");
    await showLightbox("a", ["a", "b"]);
    vi.useFakeTimers();
    const next = screen.getByLabelText("下一张");
    const touches = new TouchScreen();
    touches.tap(next, 1000, CY);
    act(() => void fireEvent.click(next));
    expect(shownId()).toBe("b");
    act(() => vi.advanceTimersByTime(1000));
    expect(isOpen()).toBe(true);
    // The click derived from a tap on the backdrop does not close it at once either.
    touches.press(root(), 0, 3, 3);
    act(() => vi.advanceTimersByTime(500));
    touches.lift(0);
    act(() => void fireEvent.click(root()));
    expect(isOpen()).toBe(true);
  });
});

describe("mask tint", () => {
  it("tints with the mask draft, then with the first task that masked the picture, then not at all", async () => {
    rememberFullImage("m-task", "data:image/png;base64,taskmask");
    act(() => {
      useAppStore.setState({
        maskDraft: { targetImageId: "a", maskDataUrl: "data:image/png;base64,draft", updatedAt: 1 },
      });
      useAppStore
        .getState()
        .setTasks([
          taskRecord({ id: "t1", maskTargetImageId: "other", maskImageId: "m-other" }),
          taskRecord({ id: "t2", maskTargetImageId: "a", maskImageId: "m-task" }),
        ]);
    });
    await showLightbox("a");
    const mask = () => document.querySelector("[data-lightbox-mask]")?.getAttribute("src") ?? null;
    await waitFor(() => expect(mask()).toBe("data:image/png;base64,preview-data:image/png;base64,draft"));
    act(() => useAppStore.getState().clearMaskDraft());
    await waitFor(() => expect(mask()).toBe("data:image/png;base64,preview-data:image/png;base64,taskmask"));
    act(() => useAppStore.getState().setTasks([]));
    await waitFor(() => expect(mask()).toBeNull());
  });
});
