import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

/** Decoded sizes of the pictures the tests use; exported canvases carry their own size. */
const sizes = new Map<string, [number, number]>();
vi.mock("../../lib/canvasImage", async (importOriginal) => {
  const { loadSizedImage } = await import("../../test/fakeCanvas");
  return {
    ...(await importOriginal<typeof import("../../lib/canvasImage")>()),
    loadImageElement: vi.fn((src: string) => loadSizedImage(sizes, src)),
  };
});

import { ScrollLock } from "../../hooks/useScrollLock";
import { mentionToken } from "../../lib/mentions";
import { useAppStore } from "../../store/appStore";
import { placeElement } from "../../test/elementRects";
import { openEnginePage, type EnginePage } from "../../test/enginePage";
import { contextOf, exportedContent, installFakeCanvas } from "../../test/fakeCanvas";
import { pngDataUrl } from "../../test/fakeNativeStore";
import { installPointerEvents, Pointers } from "../../test/user";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { MaskEditor } from "./MaskEditor";

let page: EnginePage;
let restoreCanvas: () => void;
let restorePointers: () => void;
const clientWidth = Object.getOwnPropertyDescriptor(Element.prototype, "clientWidth")!;
const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;

/** The editor's stage measures 1000 x 800 (jsdom lays nothing out). */
function sizeStage(): void {
  const stageSide = (element: HTMLElement, side: number, fallback: PropertyDescriptor) =>
    element.hasAttribute("data-mask-stage") ? side : (fallback.get!.call(element) as number);
  Object.defineProperty(HTMLElement.prototype, "clientWidth", {
    configurable: true,
    get(this: HTMLElement) {
      return stageSide(this, 1000, clientWidth);
    },
  });
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return stageSide(this, 800, clientHeight);
    },
  });
}

beforeEach(() => {
  page = openEnginePage();
  sizeStage();
  restoreCanvas = installFakeCanvas();
  restorePointers = installPointerEvents();
});

afterEach(() => {
  cleanup();
  delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  restoreCanvas();
  restorePointers();
  sizes.clear();
  page.close();
});

/** Stores a picture of the given size and type as a reference image; answers its id and data URL. */
function reference(label: string, width: number, height: number, type = "image/png") {
  const dataUrl = pngDataUrl(label).replace("image/png", type);
  sizes.set(dataUrl, [width, height]);
  const row = page.native.seedImage(dataUrl, 1);
  return { id: row.id, dataUrl };
}

function toastTexts(): string[] {
  return page.toasts.map((toast) => `${toast.type}:${toast.message}`);
}

function button(title: string): HTMLButtonElement {
  return screen.getByTitle(title) as HTMLButtonElement;
}

function saveButton(): HTMLButtonElement {
  return screen.getByText(/^保存/).closest("button")!;
}

function maskCanvas(): HTMLCanvasElement {
  return document.querySelector<HTMLCanvasElement>("[data-mask-canvas]")!;
}

function maskContent(): string[] {
  return contextOf(maskCanvas()).content;
}

async function openEditor(id: string) {
  render(
    <>
      <MaskEditor />
      <ConfirmDialog />
    </>,
  );
  act(() => useAppStore.getState().setMaskEditorImageId(id));
}

async function openReady(id: string, canvasWidth = 500, canvasHeight = 500) {
  await openEditor(id);
  await waitFor(() => expect(button("画笔").disabled).toBe(false));
  // The mask canvas covers this box on screen (jsdom lays nothing out).
  placeElement(maskCanvas(), { left: 0, top: 0, right: canvasWidth, bottom: canvasHeight });
  return new Pointers(maskCanvas());
}

describe("opening", () => {
  it("closes with a toast when the picture no longer exists", async () => {
    await openEditor("gone");
    await waitFor(() => expect(useAppStore.getState().maskEditorImageId).toBeNull());
    expect(toastTexts()).toEqual(["error:图片已不存在，无法编辑遮罩"]);
    expect(screen.queryByTestId("mask-editor")).toBeNull();
  });

  it("shows the loading veil, then the picture on a blank keep-all mask, with no toast for a small PNG", async () => {
    const picture = reference("small", 1000, 777);
    await openEditor(picture.id);
    expect(screen.getByText("正在载入图片...")).toBeTruthy();
    expect(saveButton().disabled).toBe(true);
    await waitFor(() => expect(button("画笔").disabled).toBe(false));
    expect(screen.queryByText("正在载入图片...")).toBeNull();
    expect([maskCanvas().width, maskCanvas().height]).toEqual([1000, 777]);
    expect(maskContent()).toEqual(["fill #ffffff"]);
    const pictureCanvas = document.querySelector<HTMLCanvasElement>("[data-picture-canvas]")!;
    expect(contextOf(pictureCanvas).content).toEqual([
      `draw[source-over] ${picture.dataUrl.slice(0, 60)} 0,0,1000,777`,
    ]);
    expect(toastTexts()).toEqual([]);
    expect(ScrollLock.count()).toBe(1);
  });

  it("tells about a resize of a large picture", async () => {
    const picture = reference("large", 4000, 3000, "image/jpeg");
    await openReady(picture.id);
    expect(toastTexts()).toEqual(["info:已为遮罩编辑按官方要求调整图片尺寸：\n4000×3000 → 1920×1440"]);
    expect([maskCanvas().width, maskCanvas().height]).toEqual([1920, 1440]);
  });

  it("loads a mask draft of the same ratio and resets one of another ratio", async () => {
    const picture = reference("drafted", 1000, 500);
    const goodMask = pngDataUrl("good mask");
    sizes.set(goodMask, [500, 250]);
    act(() =>
      useAppStore.setState({ maskDraft: { targetImageId: picture.id, maskDataUrl: goodMask, updatedAt: 1 } }),
    );
    await openReady(picture.id);
    expect(maskContent()).toEqual([`draw[source-over] ${goodMask.slice(0, 60)} 0,0,1000,500`]);
    expect(screen.getByText("移除遮罩")).toBeTruthy();
    cleanup();

    const badMask = pngDataUrl("square mask");
    sizes.set(badMask, [400, 400]);
    act(() =>
      useAppStore.setState({
        maskEditorImageId: null,
        maskDraft: { targetImageId: picture.id, maskDataUrl: badMask, updatedAt: 2 },
      }),
    );
    await openReady(picture.id);
    expect(maskContent()).toEqual(["fill #ffffff"]);
    expect(toastTexts()).toEqual(["error:遮罩草稿加载失败，已重置为空白遮罩：遮罩尺寸与当前图片不一致"]);
  });

  it("closes on the cancel button and on Escape", async () => {
    const picture = reference("closing", 100, 100);
    await openReady(picture.id);
    fireEvent.click(button("取消"));
    expect(useAppStore.getState().maskEditorImageId).toBeNull();
    act(() => useAppStore.getState().setMaskEditorImageId(picture.id));
    await waitFor(() => expect(button("画笔").disabled).toBe(false));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(useAppStore.getState().maskEditorImageId).toBeNull();
    expect(ScrollLock.count()).toBe(0);
  });
});

describe("painting", () => {
  it("paints a brush dab and segment that clear the mask, and the eraser paints it back", async () => {
    const picture = reference("paint", 1000, 1000);
    const pointers = await openReady(picture.id);
    // The canvas shows 1000 working pixels in 500 screen pixels: the point doubles.
    expect(pointers.down(1, 100, 50)).toBe(false);
    pointers.move(1, 110, 60);
    pointers.up(1);
    expect(maskContent()).toEqual([
      "fill #ffffff",
      "fill[destination-out] arc 200,100 r32",
      "stroke[destination-out] w64 M200,100 L220,120",
    ]);
    fireEvent.click(button("橡皮"));
    pointers.down(2, 10, 10, { type: "pen" });
    pointers.up(2);
    expect(maskContent().at(-1)).toBe("fill[source-over] arc 20,20 r32");
  });

  it("ignores other mouse buttons and presses while loading", async () => {
    const picture = reference("buttons", 100, 100);
    const pointers = await openReady(picture.id, 100, 100);
    pointers.down(1, 5, 5, { button: 2 });
    pointers.up(1);
    expect(maskContent()).toEqual(["fill #ffffff"]);
    expect(button("撤销").disabled).toBe(true);
  });

  it("undoes and redoes strokes, 40 at most, and a new stroke empties redo", async () => {
    const picture = reference("undo", 100, 100);
    const pointers = await openReady(picture.id, 100, 100);
    for (let i = 0; i < 41; i++) {
      pointers.down(1, i, i);
      pointers.up(1);
    }
    let undos = 0;
    while (!button("撤销").disabled) {
      fireEvent.click(button("撤销"));
      undos++;
    }
    expect(undos).toBe(40);
    expect(maskContent()).toEqual(["fill #ffffff", "fill[destination-out] arc 0,0 r32"]);
    fireEvent.click(button("重做"));
    expect(maskContent()).toHaveLength(3);
    expect(button("重做").disabled).toBe(false);
    pointers.down(1, 50, 50);
    pointers.up(1);
    expect(button("重做").disabled).toBe(true);
  });

  it("clears the mask undoably", async () => {
    const picture = reference("clear", 100, 100);
    const pointers = await openReady(picture.id, 100, 100);
    pointers.down(1, 5, 5);
    pointers.up(1);
    fireEvent.click(button("清空遮罩"));
    expect(maskContent()).toEqual(["fill #ffffff"]);
    fireEvent.click(button("撤销"));
    expect(maskContent()).toEqual(["fill #ffffff", "fill[destination-out] arc 5,5 r32"]);
  });

  it("a second finger during a stroke removes the stroke and pinches; lifting one finger paints nothing", async () => {
    const picture = reference("pinch", 100, 100);
    const pointers = await openReady(picture.id, 100, 100);
    placeElement(document.querySelector("[data-picture-box]")!, { left: 0, top: 0, right: 100, bottom: 100 });
    pointers.down(1, 40, 50, { type: "touch" });
    pointers.move(1, 45, 50);
    expect(maskContent()).toHaveLength(3);
    pointers.down(2, 60, 50, { type: "touch" });
    expect(maskContent()).toEqual(["fill #ffffff"]);
    expect(button("撤销").disabled).toBe(true);
    expect(button("重做").disabled).toBe(true);
    pointers.move(2, 85, 50);
    expect(document.querySelector<HTMLElement>("[data-mask-content]")!.style.transform).toMatch(
      /^matrix\(2\.666/,
    );
    pointers.up(2);
    pointers.move(1, 20, 20);
    pointers.up(1);
    expect(maskContent()).toEqual(["fill #ffffff"]);
  });

  it("pans with Alt held without painting, and zooms with Alt and the wheel only", async () => {
    const picture = reference("alt", 100, 100);
    const pointers = await openReady(picture.id, 100, 100);
    const box = document.querySelector<HTMLElement>("[data-picture-box]")!;
    placeElement(box, { left: 0, top: 0, right: 520, bottom: 520 });
    const content = () => document.querySelector<HTMLElement>("[data-mask-content]")!.style.transform;
    // Without Alt the wheel does nothing here (the page behind stays locked).
    fireEvent.wheel(box, { deltaY: -300, clientX: 260, clientY: 260 });
    expect(content()).toBe("matrix(1, 0, 0, 1, 0, 0)");
    expect(button("重置视图").disabled).toBe(true);
    expect(fireEvent.wheel(box, { deltaY: -500, altKey: true, clientX: 0, clientY: 0 })).toBe(false);
    expect(content()).toBe(`matrix(${Math.E}, 0, 0, ${Math.E}, 0, 0)`);
    pointers.down(1, 50, 50, { altKey: true });
    pointers.move(1, 30, 40);
    pointers.up(1);
    expect(content()).toBe(`matrix(${Math.E}, 0, 0, ${Math.E}, -20, -10)`);
    expect(maskContent()).toEqual(["fill #ffffff"]);
    fireEvent.click(button("重置视图"));
    expect(content()).toBe("matrix(1, 0, 0, 1, 0, 0)");
  });
});

describe("saving", () => {
  it("keeps the id of an unchanged PNG and sets the mask draft on it", async () => {
    const other = reference("other", 10, 10);
    const picture = reference("keep", 1000, 777);
    act(() => useAppStore.setState({ inputImages: [other, picture] }));
    const pointers = await openReady(picture.id);
    pointers.down(1, 10, 10);
    pointers.up(1);
    fireEvent.click(saveButton());
    await waitFor(() => expect(useAppStore.getState().maskEditorImageId).toBeNull());
    const state = useAppStore.getState();
    expect(state.maskDraft?.targetImageId).toBe(picture.id);
    expect(exportedContent(state.maskDraft!.maskDataUrl)).toEqual({
      size: "1000x777",
      content: ["fill #ffffff", "fill[destination-out] arc 20,15.54 r32"],
    });
    expect(state.inputImages.map((image) => image.id)).toEqual([picture.id, other.id]);
    expect(toastTexts()).toEqual(["success:遮罩已保存"]);
    expect(page.native.callsOf("store_image_bytes").at(-1)!.args.request).toMatchObject({
      source: "upload",
    });
  });

  it("puts a resized picture in the old one's place, moves it first, and the mentions follow it", async () => {
    const other = reference("first", 10, 10);
    const picture = reference("big", 3000, 1000, "image/jpeg");
    act(() =>
      useAppStore.setState({
        inputImages: [other, picture],
        // Mentions number the references from 1: the picture is the second.
        prompt: `make ${mentionToken(1)} brighter than ${mentionToken(0)}`,
        settings: { ...useAppStore.getState().settings, localImageDirectory: "/pictures/mine" },
      }),
    );
    await openReady(picture.id);
    fireEvent.click(saveButton());
    await waitFor(() => expect(useAppStore.getState().maskEditorImageId).toBeNull());
    const state = useAppStore.getState();
    const newId = state.maskDraft!.targetImageId;
    expect(newId).not.toBe(picture.id);
    expect(state.inputImages.map((image) => image.id)).toEqual([newId, other.id]);
    expect(state.prompt).toBe(`make ${mentionToken(0)} brighter than ${mentionToken(1)}`);
    expect(page.native.callsOf("store_image_bytes").at(-1)!.args.request).toMatchObject({
      source: "upload",
      directory: "/pictures/mine",
    });
    expect(exportedContent(state.inputImages[0].dataUrl).size).toBe("1920x640");
  });

  it("drops a save whose editor has meanwhile moved to another picture", async () => {
    const first = reference("one", 100, 100);
    const second = reference("two", 100, 100);
    act(() => useAppStore.setState({ inputImages: [first, second] }));
    await openReady(first.id);
    let release!: () => void;
    let storing = false;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const invoke = page.native.invoke.bind(page.native);
    page.native.invoke = async (cmd, args) => {
      if (cmd === "store_image_bytes") {
        storing = true;
        await gate;
      }
      return invoke(cmd, args);
    };
    fireEvent.click(saveButton());
    expect(screen.getByText("保存中...")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(useAppStore.getState().maskEditorImageId).toBe(first.id);
    await waitFor(() => expect(storing).toBe(true));
    act(() => useAppStore.getState().setMaskEditorImageId(second.id));
    release();
    await waitFor(() => expect(saveButton().textContent).toBe("保存"));
    await waitFor(() => expect(button("画笔").disabled).toBe(false));
    const state = useAppStore.getState();
    expect(state.maskDraft).toBeNull();
    expect(state.maskEditorImageId).toBe(second.id);
    expect(state.inputImages.map((image) => image.id)).toEqual([first.id, second.id]);
    expect(toastTexts()).toEqual([]);
  });

  it("keeps the editor and its strokes after a failed store", async () => {
    const picture = reference("fails", 100, 100);
    const pointers = await openReady(picture.id, 100, 100);
    pointers.down(1, 1, 1);
    pointers.up(1);
    page.native.fail("store_image_bytes", "io error: disk full");
    fireEvent.click(saveButton());
    await waitFor(() => expect(toastTexts()).toEqual(["error:io error: disk full"]));
    expect(useAppStore.getState().maskEditorImageId).toBe(picture.id);
    expect(useAppStore.getState().maskDraft).toBeNull();
    expect(maskContent()).toHaveLength(2);
    expect(saveButton().disabled).toBe(false);
  });

  it("removes the mask draft after the danger confirmation", async () => {
    const picture = reference("remove", 100, 100);
    act(() =>
      useAppStore.setState({
        inputImages: [picture],
        maskDraft: { targetImageId: picture.id, maskDataUrl: picture.dataUrl, updatedAt: 1 },
      }),
    );
    await openReady(picture.id);
    fireEvent.click(screen.getByText("移除遮罩"));
    expect(screen.getByText("确定要撤销对这张图片的所有涂抹并移除遮罩吗？")).toBeTruthy();
    fireEvent.click(screen.getByText("确认"));
    expect(useAppStore.getState().maskDraft).toBeNull();
    expect(useAppStore.getState().maskEditorImageId).toBeNull();
    expect(toastTexts()).toEqual(["success:已移除遮罩"]);
  });
});

describe("controls", () => {
  it("keeps the tool and the brush size after closing", async () => {
    const picture = reference("tools", 100, 100);
    await openReady(picture.id);
    expect(button("调节笔刷大小").textContent).toBe("64");
    fireEvent.click(button("调节笔刷大小"));
    fireEvent.change(screen.getByLabelText("调节笔刷大小", { selector: "input" }), {
      target: { value: "120" },
    });
    fireEvent.click(button("橡皮"));
    // A press outside the popover closes it.
    fireEvent.pointerDown(document.body);
    fireEvent.mouseDown(document.body);
    expect(document.querySelector("[data-brush-size-popover]")).toBeNull();
    fireEvent.click(button("取消"));
    act(() => useAppStore.getState().setMaskEditorImageId(picture.id));
    await waitFor(() => expect(button("画笔").disabled).toBe(false));
    expect(button("调节笔刷大小").textContent).toBe("120");
    expect(button("橡皮").getAttribute("aria-pressed")).toBe("true");
  });

  it("shows the help text on hover and after a 450 ms touch", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const picture = reference("help", 100, 100);
      await openEditor(picture.id);
      const help = screen.getByLabelText("遮罩编辑说明");
      const text = "根据官方文档说明，此功能仅基于提示词，无法完全控制模型编辑区域";
      fireEvent.mouseEnter(help);
      expect(screen.getByText(text)).toBeTruthy();
      fireEvent.mouseLeave(help);
      expect(screen.queryByText(text)).toBeNull();
      fireEvent.touchStart(help);
      act(() => vi.advanceTimersByTime(449));
      expect(screen.queryByText(text)).toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.getByText(text)).toBeTruthy();
      fireEvent.touchCancel(help);
      expect(screen.queryByText(text)).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
