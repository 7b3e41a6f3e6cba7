// Operations that use the web view's own facilities: downloads through a temporary link, and images
// added from files (the file reader) or from an image URL.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { rememberFullImage } from "../store/imageCache";
import { contentHashId, pngDataUrl, signedPngBytes, signedPngDataUrl } from "../test/fakeNativeStore";
import { openEnginePage, profile, settingsWith, storeState, type EnginePage } from "../test/enginePage";
import { taskRecord } from "../test/testTasks";
import { addImageFiles, addImageFromUrl } from "./addImages";
import { downloadSelectedImages } from "./downloads";

vi.mock("../lib/canvasImage", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../lib/canvasImage")>();
  const { decodeLikeTheWebView } = await import("../test/imageDecoding");
  return {
    ...actual,
    loadImageElement: (src: string) => decodeLikeTheWebView(src, actual.CanvasTexts.loadFailed),
  };
});

let page: EnginePage;

beforeEach(() => {
  page = openEnginePage();
  storeState().setSettings(settingsWith([profile()]));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  page.close();
});

describe("downloadSelectedImages", () => {
  it("saves the loadable outputs 100 ms apart, names them by counter and counts the failures", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(5_000);
    const stored = page.native.seedImage(pngDataUrl("stored"), 1);
    const jpeg = "data:image/jpeg;base64,/9j/4AAQ";
    rememberFullImage("cached-jpeg", jpeg);
    storeState().setTasks([
      taskRecord({ id: "t1", outputImages: ["cached-jpeg", "missing"] }),
      taskRecord({ id: "unselected", outputImages: ["never"] }),
      taskRecord({ id: "t2", outputImages: [stored.id] }),
    ]);
    storeState().setSelectedTaskIds(["t2", "t1"]);
    const saved: { name: string; href: string; at: number }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      saved.push({ name: this.download, href: this.href, at: Date.now() });
    });
    vi.stubGlobal("fetch", async (url: string) => ({
      blob: async () => new Blob(["x"], { type: url.slice(5, url.indexOf(";")) }),
    }));
    const revoked: string[] = [];
    let made = 0;
    URL.createObjectURL = () => `blob:made-${made++}`;
    URL.revokeObjectURL = (url: string) => void revoked.push(url);

    const done = downloadSelectedImages();
    await vi.advanceTimersByTimeAsync(1_000);
    await done;

    expect(saved.map(({ name, at }) => [name, at])).toEqual([
      ["image-5000-0.jpeg", 5000],
      ["image-5100-1.png", 5100],
    ]);
    expect(revoked).toEqual(["blob:made-0", "blob:made-1"]);
    expect(document.querySelectorAll("a[download]")).toHaveLength(0);
    expect(page.toasts.map((t) => [t.message, t.type])).toEqual([
      ["开始下载 3 张图片...", "info"],
      ["下载完成: 成功 2，失败 1", "info"],
    ]);
    expect(storeState().selectedTaskIds).toEqual([]);
  });

  it("tells when the selection holds no images and keeps the selection", async () => {
    storeState().setTasks([taskRecord({ id: "t1", outputImages: [] })]);
    storeState().setSelectedTaskIds(["t1"]);
    await downloadSelectedImages();
    expect(page.toasts).toEqual([{ message: "选中的记录没有图片", type: "info" }]);
    expect(storeState().selectedTaskIds).toEqual(["t1"]);
  });
});

function imageFile(label: string, type = "image/png"): File {
  return new File([signedPngBytes(label)], `${label}.png`, { type });
}

describe("adding images", () => {
  it("adds the files that fit, ignores other files and tells how many were dropped", async () => {
    const held = Array.from({ length: 13 }, (_, i) => ({ id: `held-${i}`, dataUrl: pngDataUrl(`h${i}`) }));
    storeState().setInputImages(held);
    const files = [
      imageFile("1"),
      new File(["text"], "notes.txt", { type: "text/plain" }),
      imageFile("2"),
      imageFile("3"),
      imageFile("4"),
      imageFile("5"),
    ];
    await addImageFiles(files);
    const added = storeState().inputImages.slice(13);
    expect(added.map((image) => image.id)).toEqual(
      ["1", "2", "3"].map((label) => contentHashId(signedPngDataUrl(label))),
    );
    expect(added[0].dataUrl).toBe(signedPngDataUrl("1"));
    expect(
      page.native
        .callsOf("store_image_bytes")
        .map((call) => (call.args.request as { source: string }).source),
    ).toEqual(["upload", "upload", "upload"]);
    expect(page.toasts.at(-1)).toEqual({ message: "已达上限 16 张，2 张图片被丢弃", type: "error" });
  });

  it("refuses when the list is full for the effective profile", async () => {
    storeState().setSettings(settingsWith([profile({ type: "gemini" })]));
    storeState().setInputImages(
      Array.from({ length: 14 }, (_, i) => ({ id: `g-${i}`, dataUrl: pngDataUrl(`g${i}`) })),
    );
    await addImageFiles([imageFile("x")]);
    expect(page.toasts).toEqual([{ message: "参考图数量已达上限（14 张），无法继续添加", type: "error" }]);
    expect(page.native.callsOf("store_image_bytes")).toEqual([]);
  });

  it("stops at the first failure and shows it", async () => {
    page.native.fail("store_image_bytes", "io error: Permission denied", () => true, 1);
    await addImageFiles([imageFile("a"), imageFile("b")]);
    expect(page.toasts.at(-1)).toEqual({
      message: "图片添加失败：io error: Permission denied",
      type: "error",
    });
    expect(storeState().inputImages).toEqual([]);
  });

  it("refuses a file that does not decode before storing it, and adds none after it", async () => {
    const notAnImage = new File(["just some text"], "x.png", { type: "image/png" });
    await addImageFiles([imageFile("before"), notAnImage, imageFile("after")]);
    expect(page.toasts).toEqual([{ message: "图片添加失败：图片加载失败", type: "error" }]);
    expect(storeState().inputImages.map((image) => image.id)).toEqual([
      contentHashId(signedPngDataUrl("before")),
    ]);
    expect(page.native.callsOf("store_image_bytes")).toHaveLength(1);
  });

  it("stores and keeps a PNG named x.jpg as image/png", async () => {
    await addImageFiles([new File([signedPngBytes("named jpg")], "x.jpg", { type: "image/jpeg" })]);
    const dataUrls = storeState().inputImages.map((image) => image.dataUrl);
    expect(dataUrls).toEqual([signedPngDataUrl("named jpg")]);
    expect(
      page.native
        .callsOf("store_image_bytes")
        .map((call) => (call.args.request as { dataUrl: string }).dataUrl),
    ).toEqual(dataUrls);
    expect(page.toasts).toEqual([]);
  });

  it("refuses bytes that are no PNG, JPEG, GIF or WebP, even when they would decode", async () => {
    // The test decoder takes the fake store's "png:" labels as pictures; their bytes are none of the four.
    await addImageFiles([new File(["png:unsigned"], "x.png", { type: "image/png" }), imageFile("after")]);
    expect(page.toasts).toEqual([{ message: "图片添加失败：图片加载失败", type: "error" }]);
    expect(storeState().inputImages).toEqual([]);
    expect(page.native.callsOf("store_image_bytes")).toEqual([]);
  });

  it("labels a picture fetched from a URL by its bytes too", async () => {
    vi.stubGlobal("fetch", async () => ({
      blob: async () => new Blob([signedPngBytes("served as jpeg")], { type: "image/jpeg" }),
    }));
    await addImageFromUrl("app://localhost/picture.jpg");
    expect(storeState().inputImages.map((image) => image.dataUrl)).toEqual([
      signedPngDataUrl("served as jpeg"),
    ]);
  });

  it("adds an image from a URL and refuses a body that is not an image", async () => {
    vi.stubGlobal("fetch", async (url: string) => ({
      blob: async () =>
        url.endsWith(".png") ? imageFile("remote") : new Blob(["<html>"], { type: "text/html" }),
    }));
    await addImageFromUrl("app://localhost/picture.png");
    expect(storeState().inputImages.map((image) => image.id)).toEqual([
      contentHashId(signedPngDataUrl("remote")),
    ]);
    await expect(addImageFromUrl("app://localhost/page.html")).rejects.toThrow("不是有效的图片");
  });
});
