import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

/** Decoded sizes of the pictures the tests use. */
const sizes = new Map<string, [number, number]>();
vi.mock("../../lib/canvasImage", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../lib/canvasImage")>()),
  loadImageElement: vi.fn(async (src: string) => {
    const size = sizes.get(src);
    if (!size) throw new Error("图片加载失败");
    return { src, naturalWidth: size[0], naturalHeight: size[1] } as HTMLImageElement;
  }),
}));

/** The image worker's part, when a test gives one (jsdom has none: the page thread does the work). */
const worker = vi.hoisted(() => ({ codec: null as WorkingImageCodec | null }));
vi.mock("../../engine/maskActions", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../engine/maskActions")>();
  return {
    ...actual,
    workingImageCodec: {
      decode: (dataUrl: string) => (worker.codec ?? actual.workingImageCodec).decode(dataUrl),
      encodePng: (bitmap: ImageBitmap, width: number, height: number) =>
        (worker.codec ?? actual.workingImageCodec).encodePng(bitmap, width, height),
    },
  };
});

import type { WorkingImageCodec } from "../../lib/maskWorkingImage";
import { useAppStore } from "../../store/appStore";
import { openEnginePage, type EnginePage } from "../../test/enginePage";
import { contextOf, exportedContent, installFakeCanvas } from "../../test/fakeCanvas";
import { pngDataUrl } from "../../test/fakeNativeStore";
import { MaskEditorSession } from "./maskEditorSession";
import { MaskPainter } from "./maskPainter";

let page: EnginePage;
let restoreCanvas: () => void;
beforeEach(() => {
  page = openEnginePage();
  restoreCanvas = installFakeCanvas();
});
afterEach(() => {
  worker.codec = null;
  vi.unstubAllGlobals();
  restoreCanvas();
  sizes.clear();
  page.close();
});

function reference(label: string, width: number, height: number) {
  const dataUrl = pngDataUrl(label);
  sizes.set(dataUrl, [width, height]);
  const row = page.native.seedImage(dataUrl, 1);
  return { id: row.id, dataUrl };
}

/** A session over three loose canvases, its frames run at once. */
function setUp() {
  const [picture, tint, mask] = [0, 1, 2].map(() => document.createElement("canvas"));
  const frames = { request: (run: () => void) => (queueMicrotask(run), 1), cancel: () => {} };
  const painter = new MaskPainter({ mask: () => mask, tint: () => tint }, frames);
  const events: string[] = [];
  const session = new MaskEditorSession(painter, {
    picture: () => picture,
    tint: () => tint,
    mask: () => mask,
    frames,
    resetInteraction: () => events.push("reset"),
    showFirstView: () => events.push("first view"),
  });
  const settled = () =>
    new Promise<void>((resolve) => session.subscribe(() => !session.snapshot.loading && resolve()));
  return { session, painter, mask, picture, events, settled };
}

function toasts(): string[] {
  return page.toasts.map((toast) => `${toast.type}:${toast.message}`);
}

describe("opening", () => {
  it("loads the picture on a keep-all mask, then shows the first view", async () => {
    const target = reference("target", 300, 200);
    const { session, mask, picture, events, settled } = setUp();
    session.open(target.id, null);
    expect([session.snapshot.loading, session.active]).toEqual([true, false]);
    await settled();
    expect([session.active, mask.width, mask.height]).toEqual([true, 300, 200]);
    expect(contextOf(mask).content).toEqual(["fill #ffffff"]);
    expect(contextOf(picture).content).toHaveLength(1);
    await vi.waitFor(() => expect(events).toEqual(["reset", "first view"]));
    expect(toasts()).toEqual([]);
  });

  it("closes the editor with a toast when the picture is gone", async () => {
    useAppStore.setState({ maskEditorImageId: "gone" });
    const { session } = setUp();
    session.open("gone", null);
    await vi.waitFor(() => expect(useAppStore.getState().maskEditorImageId).toBeNull());
    expect(toasts()).toEqual(["error:图片已不存在，无法编辑遮罩"]);
  });

  it("draws the working picture the image worker made and releases it, publishing only the working image", async () => {
    class FakeBitmap {
      closed = false;
      constructor(readonly src: string) {}
      close(): void {
        this.closed = true;
      }
    }
    vi.stubGlobal("ImageBitmap", FakeBitmap);
    const made: FakeBitmap[] = [];
    const bitmap = (label: string) => {
      made.push(new FakeBitmap(label));
      return made.at(-1) as unknown as ImageBitmap;
    };
    worker.codec = {
      decode: async () => ({ bitmap: bitmap("decoded photo"), width: 4000, height: 3000 }),
      encodePng: async (_source, width, height) => ({
        dataUrl: `data:image/png;base64,${width}x${height}`,
        bitmap: bitmap("working picture"),
      }),
    };
    const target = reference("photo", 4000, 3000);
    const { session, mask, picture, settled } = setUp();
    session.open(target.id, null);
    await settled();
    expect([mask.width, mask.height]).toEqual([1920, 1440]);
    expect(contextOf(picture).content).toEqual(["draw[source-over] working picture 0,0,1920,1440"]);
    expect(made.map((b) => b.closed)).toEqual([false, true]);
    expect(session.snapshot.working).toEqual({
      dataUrl: "data:image/png;base64,1920x1440",
      width: 1920,
      height: 1440,
      scale: 0.48,
      resized: true,
      sourceWidth: 4000,
      sourceHeight: 3000,
      reencoded: true,
    });
  });

  it("drops an opening superseded by another before it loaded", async () => {
    const first = reference("first", 100, 100);
    const second = reference("second", 300, 100);
    const { session, mask, settled } = setUp();
    session.open(first.id, null);
    session.open(second.id, null);
    await settled();
    expect([mask.width, mask.height]).toEqual([300, 100]);
    session.close();
    expect([session.snapshot.working, session.active]).toEqual([null, false]);
  });
});

describe("saving", () => {
  it("stores the picture as an upload and makes the painted mask the draft on it", async () => {
    const target = reference("saved", 100, 100);
    useAppStore.setState({ maskEditorImageId: target.id, inputImages: [target] });
    const { session, painter, settled } = setUp();
    session.open(target.id, null);
    await settled();
    painter.beginStroke({ x: 5, y: 5 });
    painter.endStroke();
    const saving = session.save();
    expect([session.saving, session.active]).toEqual([true, false]);
    await saving;
    const state = useAppStore.getState();
    expect(state.maskEditorImageId).toBeNull();
    expect(state.maskDraft?.targetImageId).toBe(target.id);
    expect(exportedContent(state.maskDraft!.maskDataUrl).content).toEqual([
      "fill #ffffff",
      "fill[destination-out] arc 5,5 r32",
    ]);
    expect(page.native.callsOf("store_image_bytes").at(-1)!.args.request).toMatchObject({
      source: "upload",
    });
    expect([session.saving, toasts()]).toEqual([false, ["success:遮罩已保存"]]);
  });

  it("does nothing before the picture is loaded", async () => {
    const target = reference("early", 100, 100);
    useAppStore.setState({ maskEditorImageId: target.id });
    const { session } = setUp();
    await session.save();
    session.open(target.id, null);
    await session.save();
    expect(page.native.callsOf("store_image_bytes")).toEqual([]);
    expect(useAppStore.getState().maskEditorImageId).toBe(target.id);
  });
});
