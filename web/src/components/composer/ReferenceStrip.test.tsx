import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InputImage } from "../../lib/records";
import { initialAppState, useAppStore } from "../../store/appStore";
import { MouseDrag, imageFile } from "../../test/dragDrop";
import { placeElement } from "../../test/elementRects";
import { Finger } from "../../test/user";
import { ReferenceStrip, type ReferenceStripHandle } from "./ReferenceStrip";

const engine = vi.hoisted(() => ({ addImageFiles: vi.fn(async (_files: unknown) => {}) }));
vi.mock("../../engine/taskEngine", () => engine);

function images(count: number): InputImage[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `img-${i + 1}`,
    dataUrl: `data:image/png;base64,${i}`,
  }));
}

const TILE = 52;
const STEP = 60;

/** The strip as the composer mounts it, fed from the store. */
function StripHost({
  narrow,
  onMention,
  handle,
}: {
  narrow?: boolean;
  onMention: (index: number) => void;
  handle: React.Ref<ReferenceStripHandle>;
}) {
  const references = useAppStore((state) => state.inputImages);
  const maskDraft = useAppStore((state) => state.maskDraft);
  return (
    <ReferenceStrip
      ref={handle}
      references={references}
      maskDraft={maskDraft}
      maskPreviewUrl=""
      narrow={narrow ?? false}
      onMention={onMention}
    />
  );
}

function mount(options: { count: number; mask?: boolean; narrow?: boolean }) {
  const list = images(options.count);
  useAppStore.setState({
    inputImages: list,
    maskDraft: options.mask
      ? { targetImageId: list[0].id, maskDataUrl: "data:image/png;base64,m", updatedAt: 1 }
      : null,
  });
  const onMention = vi.fn();
  const handle = createRef<ReferenceStripHandle>();
  const view = render(<StripHost narrow={options.narrow} onMention={onMention} handle={handle} />);
  layOut();
  return { onMention, handle, view };
}

/** Tiles side by side, 52 px wide, 60 px apart. */
function layOut() {
  tiles().forEach((tile, i) =>
    placeElement(tile, { left: i * STEP, right: i * STEP + TILE, top: 0, bottom: TILE }),
  );
}

const tiles = () => Array.from(document.querySelectorAll<HTMLElement>("[data-input-image-index]"));
const ids = () => useAppStore.getState().inputImages.map((image) => image.id);
const bars = () => document.querySelectorAll("[data-drop-bar]").length;
const tooltip = () => document.querySelector('[role="tooltip"]')?.textContent ?? null;
const leftHalf = (i: number) => i * STEP + 10;
const rightHalf = (i: number) => i * STEP + 40;

beforeEach(() => {
  useAppStore.setState(initialAppState());
  engine.addImageFiles.mockClear();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("tiles", () => {
  it("marks the mask tile: first, badged, not removable, the only one with a mask button", () => {
    mount({ count: 3, mask: true });
    const [mask, second] = tiles();
    expect(mask.textContent).toContain("遮罩");
    expect(mask.querySelector("[data-remove-tile]")).toBeNull();
    expect(mask.querySelector("button")!.getAttribute("title")).toBe("编辑遮罩");
    expect(second.querySelector('button[title="添加遮罩"]')).toBeNull();
    expect(second.querySelector("[data-remove-tile]")).not.toBeNull();
    expect(tiles().map((tile) => tile.textContent?.replace("遮罩", ""))).toEqual(["1", "2", "3"]);
  });

  it("removes a tile through its button without opening anything", () => {
    mount({ count: 3 });
    fireEvent.click(tiles()[1].querySelector("[data-remove-tile]")!);
    expect(ids()).toEqual(["img-1", "img-3"]);
    expect(useAppStore.getState().maskEditorImageId).toBeNull();
  });

  it("without a mask target a click on any tile opens the mask editor for it", () => {
    mount({ count: 2 });
    fireEvent.click(tiles()[1].querySelector('button[title="添加遮罩"]')!);
    expect(useAppStore.getState().maskEditorImageId).toBe("img-2");
  });

  it("with a mask, an ordinary tile opens the lightbox and the notice shows only once", () => {
    mount({ count: 3, mask: true });
    fireEvent.click(tiles()[2]);
    let state = useAppStore.getState();
    expect(state.toast).toEqual({ message: "只能有一张遮罩图", type: "info" });
    expect(state.lightboxImageId).toBe("img-3");
    expect(state.lightboxImageList).toEqual(["img-1", "img-2", "img-3"]);
    act(() => useAppStore.setState({ toast: null, lightboxImageId: null }));
    fireEvent.click(tiles()[1]);
    state = useAppStore.getState();
    expect(state.toast).toBeNull();
    expect(state.lightboxImageId).toBe("img-2");
    fireEvent.click(tiles()[0].querySelector('button[title="编辑遮罩"]')!);
    expect(useAppStore.getState().maskEditorImageId).toBe("img-1");
  });

  it("a right-click mentions the tile's image and opens no menu", () => {
    const { onMention } = mount({ count: 3 });
    const notPrevented = fireEvent.contextMenu(tiles()[1]);
    expect(notPrevented).toBe(false);
    expect(onMention).toHaveBeenCalledWith(1);
  });

  it.each([
    [true, "清空全部", "清空全部输入图", "确定要清空遮罩主图、2 张参考图和当前遮罩吗？"],
    [false, "清空", "清空参考图", "确定要清空全部 3 张参考图吗？"],
  ])("the clear tile with mask %s reads %s and asks to confirm", (mask, label, title, message) => {
    mount({ count: 3, mask });
    const clear = document.querySelector<HTMLElement>("[data-clear-tile]")!;
    expect(clear.textContent).toBe(label);
    fireEvent.click(clear);
    const request = useAppStore.getState().confirmDialog!;
    expect([request.title, request.message]).toEqual([title, message]);
    act(() => void request.action());
    expect(ids()).toEqual([]);
    expect(useAppStore.getState().maskDraft).toBeNull();
  });
});

describe("mouse reordering", () => {
  it("the mask tile does not drag and holds its hint until the button is released", () => {
    mount({ count: 3, mask: true });
    const drag = new MouseDrag(tiles()[0]);
    expect(drag.started).toBe(false);
    expect(tooltip()).toBe("遮罩图必须为第一张图");
    fireEvent.mouseLeave(tiles()[0]);
    expect(tooltip()).toBe("遮罩图必须为第一张图");
    act(() => {
      window.dispatchEvent(new MouseEvent("mouseup"));
    });
    expect(tooltip()).toBeNull();
  });

  it("nothing goes in front of the mask tile", () => {
    mount({ count: 3, mask: true });
    const drag = new MouseDrag(tiles()[2]);
    drag.over(tiles()[0], leftHalf(0));
    expect(tooltip()).toBe("遮罩图必须为第一张图");
    expect(bars()).toBe(0);
    drag.drop(tiles()[0], leftHalf(0));
    expect(ids()).toEqual(["img-1", "img-2", "img-3"]);
  });

  it("moves a tile to the end over the last tile's right half, with a drag image and a drop bar", () => {
    mount({ count: 3 });
    const drag = new MouseDrag(tiles()[0]);
    expect(drag.transfer.getData("text/plain")).toBe("0");
    expect(drag.transfer.effectAllowed).toBe("move");
    expect(drag.transfer.dragImage).toMatchObject({ x: 26, y: 26 });
    expect(tiles()[0].className).toContain("opacity-40");
    drag.over(tiles()[2], rightHalf(2));
    expect(bars()).toBe(1);
    drag.drop(tiles()[2], rightHalf(2));
    expect(ids()).toEqual(["img-2", "img-3", "img-1"]);
    expect(bars()).toBe(0);
    expect(document.body.contains(drag.transfer.dragImage!.element)).toBe(false);
  });

  it.each([
    ["its own left half", 1, leftHalf(1)],
    ["its own right half", 1, rightHalf(1)],
    ["the near half of the left neighbour", 0, rightHalf(0)],
    ["the near half of the right neighbour", 2, leftHalf(2)],
  ])("shows no bar and moves nothing over %s", (_name, target, x) => {
    mount({ count: 3 });
    const drag = new MouseDrag(tiles()[1]);
    drag.over(tiles()[target], x);
    expect(bars()).toBe(0);
    drag.drop(tiles()[target], x);
    expect(ids()).toEqual(["img-1", "img-2", "img-3"]);
  });

  it("a drag that ends outside every tile moves nothing and loses its bar", () => {
    mount({ count: 3 });
    const drag = new MouseDrag(tiles()[0]);
    drag.over(tiles()[2], rightHalf(2));
    expect(bars()).toBe(1);
    drag.end();
    expect(bars()).toBe(0);
    expect(ids()).toEqual(["img-1", "img-2", "img-3"]);
  });

  it("tiles are not draggable by mouse on the narrow layout", () => {
    mount({ count: 2, narrow: true });
    expect(tiles()[0].getAttribute("draggable")).toBe("false");
  });
});

describe("touch reordering", () => {
  function fingerOver(index: number | null) {
    document.elementFromPoint = () => (index === null ? null : tiles()[index]);
  }

  it("drags an ordinary tile with a ghost under the finger and drops it", () => {
    mount({ count: 3 });
    document.body.style.overflow = "auto";
    const finger = new Finger(tiles()[2]);
    finger.down(rightHalf(2), 10);
    fingerOver(0);
    let notPrevented = true;
    act(() => {
      notPrevented = finger.move(rightHalf(0), 10);
    });
    expect(notPrevented).toBe(false);
    expect(document.querySelector("[data-touch-ghost]")).not.toBeNull();
    expect(document.body.style.overflow).toBe("hidden");
    expect(bars()).toBe(1);
    act(() => {
      finger.up();
    });
    expect(ids()).toEqual(["img-1", "img-3", "img-2"]);
    expect(document.querySelector("[data-touch-ghost]")).toBeNull();
    expect(document.body.style.overflow).toBe("auto");
  });

  it("after a touch drag that ends where it started, the next tap opens the lightbox", () => {
    vi.useFakeTimers();
    mount({ count: 3, mask: true });
    const finger = new Finger(tiles()[1]);
    finger.down(rightHalf(1), 10);
    fingerOver(1);
    act(() => {
      finger.move(rightHalf(1) + 2, 10);
    });
    fireEvent.click(tiles()[1]);
    expect(useAppStore.getState().lightboxImageId).toBeNull();
    act(() => {
      finger.up();
    });
    expect(ids()).toEqual(["img-1", "img-2", "img-3"]);
    act(() => vi.runAllTimers());
    fireEvent.click(tiles()[2]);
    expect(useAppStore.getState().lightboxImageId).toBe("img-3");
  });

  it("a finger on the mask tile shows the hint once it moved more than 6 px, until it lifts", () => {
    mount({ count: 2, mask: true });
    const finger = new Finger(tiles()[0]);
    finger.down(20, 20);
    act(() => {
      expect(finger.move(26, 20)).toBe(true);
    });
    expect(tooltip()).toBeNull();
    act(() => {
      expect(finger.move(27, 20)).toBe(false);
    });
    expect(tooltip()).toBe("遮罩图必须为第一张图");
    act(() => {
      finger.up();
    });
    expect(tooltip()).toBeNull();
    expect(ids()).toEqual(["img-1", "img-2"]);
  });
});

describe("file chooser", () => {
  it("hands every choice to addImageFiles, the same file twice in a row too", async () => {
    const { handle } = mount({ count: 0 });
    const input = document.querySelector<HTMLInputElement>("[data-reference-file-input]")!;
    const click = vi.spyOn(input, "click");
    handle.current!.openFileChooser();
    expect(click).toHaveBeenCalled();
    const file = imageFile("a.png");
    for (let round = 0; round < 2; round++) {
      Object.defineProperty(input, "files", { configurable: true, value: [file] });
      await act(async () => {
        fireEvent.change(input);
      });
      expect(input.value).toBe("");
    }
    expect(engine.addImageFiles).toHaveBeenCalledTimes(2);
    expect(engine.addImageFiles.mock.calls[1][0]).toEqual([file]);
  });
});
