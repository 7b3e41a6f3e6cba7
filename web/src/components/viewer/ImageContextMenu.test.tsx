import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { rememberFullImage, setImageCacheSource, type ImageCacheSource } from "../../store/imageCache";
import { useAppStore } from "../../store/appStore";
import { openEnginePage, type EnginePage } from "../../test/enginePage";
import { stubDataUrlFetch } from "../../test/dataUrlFetch";
import { signedPngBytes, signedPngDataUrl } from "../../test/fakeNativeStore";
import { Mouse } from "../../test/user";
import { ImageContextMenu } from "./ImageContextMenu";
import { Lightbox } from "./Lightbox";

let page: EnginePage;
let copied: Blob[];

// Added pictures are told apart by their bytes, so these begin as a PNG does.
const STORED = signedPngDataUrl("stored picture");
const OWN = signedPngDataUrl("element source");

const imageSource: ImageCacheSource = {
  getImage: async (id) => (id === "stored" ? { filePath: "/p/stored.png" } : null),
  readImageDataUrl: async () => STORED,
  loadCardImage: async () => null,
};

class FakeClipboardItem {
  constructor(readonly items: Record<string, Blob>) {}
}

beforeEach(() => {
  page = openEnginePage();
  setImageCacheSource(imageSource);
  copied = [];
  vi.stubGlobal("ClipboardItem", FakeClipboardItem);
  stubDataUrlFetch();
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: { write: async (items: FakeClipboardItem[]) => void copied.push(items[0].items["image/png"]) },
  });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: undefined });
  setImageCacheSource(null);
  page.close();
});

async function blobBytes(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

function picture(attributes: { src?: string; imageId?: string } = {}): HTMLImageElement {
  const image = document.createElement("img");
  if (attributes.src !== undefined) image.setAttribute("src", attributes.src);
  if (attributes.imageId) image.dataset.imageId = attributes.imageId;
  document.body.appendChild(image);
  return image;
}

function rightClick(target: Element, x = 50, y = 60): boolean {
  let result = true;
  act(() => {
    result = fireEvent.contextMenu(target, { clientX: x, clientY: y });
  });
  return result;
}

function menu(): HTMLElement | null {
  return screen.queryByTestId("image-context-menu");
}

function choose(text: string) {
  act(() => void fireEvent.click(screen.getByText(text)));
}

function toastTexts(): string[] {
  return page.toasts.map((toast) => `${toast.type}:${toast.message}`);
}

describe("opening", () => {
  it("opens for a picture and leaves the web view's menu for anything else", () => {
    render(<ImageContextMenu />);
    const text = document.createElement("p");
    document.body.appendChild(text);
    expect(rightClick(text)).toBe(true);
    expect(rightClick(picture())).toBe(true);
    expect(menu()).toBeNull();
    expect(rightClick(picture({ src: OWN }))).toBe(false);
    expect(menu()!.style.left).toBe("50px");
    expect(menu()!.style.top).toBe("60px");
    // A press inside the menu keeps it; a right-click on another picture moves it.
    act(() => void fireEvent.mouseDown(screen.getByText("复制")));
    expect(menu()).not.toBeNull();
    rightClick(picture({ src: OWN }), 300, 200);
    expect(menu()!.style.left).toBe("300px");
  });

  it("is shifted left and up near the lower right corner", () => {
    render(<ImageContextMenu />);
    rightClick(picture({ src: OWN }), 1000, 700);
    expect([menu()!.style.left, menu()!.style.top]).toEqual(["880px", "572px"]);
  });

  it.each(["mousedown", "touchstart", "wheel", "scroll", "resize"])("closes on a %s outside it", (kind) => {
    render(<ImageContextMenu />);
    rightClick(picture({ src: OWN }));
    act(() => {
      if (kind === "resize") window.dispatchEvent(new Event("resize"));
      else document.body.dispatchEvent(new Event(kind, { bubbles: kind !== "scroll" }));
    });
    expect(menu()).toBeNull();
  });

  it("installs nothing inside a frame", () => {
    Object.defineProperty(window, "top", { configurable: true, get: () => ({}) });
    try {
      render(<ImageContextMenu />);
      expect(rightClick(picture({ src: OWN }))).toBe(true);
      expect(menu()).toBeNull();
    } finally {
      Object.defineProperty(window, "top", { configurable: true, get: () => window });
    }
  });
});

describe("entries", () => {
  it("copies the stored picture of an image id, and the element's own source without one", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    // Copied the browser's way here: without the desktop bridge.
    delete (window as { __VARDELLE__?: unknown }).__VARDELLE__;
    render(<ImageContextMenu />);
    rightClick(picture({ src: OWN, imageId: "stored" }));
    choose("复制");
    expect(menu()).toBeNull();
    await waitFor(() => expect(toastTexts()).toEqual(["success:图片已复制"]));
    expect(await blobBytes(copied[0])).toEqual(signedPngBytes("stored picture"));

    rightClick(picture({ src: OWN, imageId: "unknown" }));
    choose("复制");
    await waitFor(() => expect(copied).toHaveLength(2));
    expect(await blobBytes(copied[1])).toEqual(signedPngBytes("element source"));

    Object.defineProperty(navigator, "clipboard", { configurable: true, value: {} });
    rightClick(picture({ src: OWN }));
    choose("复制");
    await waitFor(() => expect(toastTexts().at(-1)).toBe("error:复制失败"));
    expect(console.error).toHaveBeenCalled();
  });

  it("downloads through a temporary link named by the time and the picture's type", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_123);
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
      expect(this.isConnected).toBe(true);
    });
    URL.createObjectURL = vi.fn(() => "blob:menu/1");
    URL.revokeObjectURL = vi.fn();
    render(<ImageContextMenu />);
    rightClick(picture({ src: "data:image/webp;base64,AAAA" }));
    choose("下载");
    await waitFor(() => expect(toastTexts()).toEqual(["success:开始下载"]));
    expect(names).toEqual(["image-1700000000123.webp"]);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:menu/1");
    expect(document.querySelector("a[download]")).toBeNull();
  });

  it("adds the picture to the reference images and closes the viewers", async () => {
    act(() =>
      useAppStore.setState({ detailTaskId: "t-1", lightboxImageId: "stored", maskEditorImageId: "x" }),
    );
    render(<ImageContextMenu />);
    rightClick(picture({ src: OWN, imageId: "stored" }));
    choose("编辑");
    await waitFor(() => expect(toastTexts()).toEqual(["success:已加入参考图"]));
    const state = useAppStore.getState();
    expect([state.detailTaskId, state.lightboxImageId, state.maskEditorImageId]).toEqual([null, null, null]);
    expect(state.inputImages.map((image) => image.dataUrl)).toEqual([STORED]);
    expect(page.native.callsOf("store_image_bytes")[0].args.request).toMatchObject({
      source: "upload",
    });
  });

  it("reports no addition for a picture that already is a reference, and still closes the viewers", async () => {
    render(<ImageContextMenu />);
    const image = picture({ src: OWN, imageId: "stored" });
    rightClick(image);
    choose("编辑");
    await waitFor(() => expect(toastTexts()).toEqual(["success:已加入参考图"]));
    const added = useAppStore.getState().inputImages;

    act(() => useAppStore.setState({ detailTaskId: "t-1", lightboxImageId: "stored" }));
    rightClick(image);
    choose("编辑");
    await waitFor(() => expect(useAppStore.getState().lightboxImageId).toBeNull());
    expect(useAppStore.getState().detailTaskId).toBeNull();
    expect(useAppStore.getState().inputImages).toBe(added);
    expect(toastTexts()).toEqual(["success:已加入参考图"]);
  });

  it("reports the limit, not an addition, when the list fills up while the picture is stored", async () => {
    const others = (count: number) =>
      Array.from({ length: count }, (_, i) => ({ id: `i${i}`, dataUrl: OWN }));
    act(() => useAppStore.setState({ inputImages: others(15), detailTaskId: "t-1" }));
    render(<ImageContextMenu />);
    rightClick(picture({ src: OWN, imageId: "stored" }));
    choose("编辑");
    act(() => useAppStore.setState({ inputImages: others(16) }));
    await waitFor(() => expect(toastTexts()).toEqual(["error:参考图数量已达上限（16 张），无法继续添加"]));
    expect(useAppStore.getState().inputImages).toHaveLength(16);
    expect(useAppStore.getState().detailTaskId).toBe("t-1");
  });

  it("refuses to add beyond the limit and reports a picture that is no image", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const full = Array.from({ length: 16 }, (_, i) => ({ id: `i${i}`, dataUrl: OWN }));
    act(() => useAppStore.setState({ inputImages: full }));
    render(<ImageContextMenu />);
    rightClick(picture({ src: OWN }));
    choose("编辑");
    expect(toastTexts()).toEqual(["error:参考图数量已达上限（16 张），无法继续添加"]);
    expect(useAppStore.getState().inputImages).toHaveLength(16);

    act(() => useAppStore.setState({ inputImages: [] }));
    rightClick(picture({ src: "data:text/plain;base64,aGk=" }));
    choose("编辑");
    await waitFor(() => expect(toastTexts().at(-1)).toBe("error:加入参考图失败：不是有效的图片"));
  });
});

describe("over the lightbox", () => {
  it("a click in the viewer closes only the menu; the next click closes the viewer", async () => {
    rememberFullImage("stored", STORED);
    render(
      <>
        <Lightbox />
        <ImageContextMenu />
      </>,
    );
    act(() => useAppStore.getState().setLightboxImageId("stored"));
    const viewer = screen.getByTestId("lightbox");
    rightClick(viewer.querySelector("img")!);
    expect(menu()).not.toBeNull();
    const mouse = new Mouse();
    mouse.click(viewer, {}, 5, 5);
    expect(menu()).toBeNull();
    expect(useAppStore.getState().lightboxImageId).toBe("stored");
    mouse.click(viewer, {}, 5, 5);
    expect(useAppStore.getState().lightboxImageId).toBeNull();
  });
});
