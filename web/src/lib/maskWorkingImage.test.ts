import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

/** Decoded sizes of the pictures the tests use; exported canvases carry their own size. */
const sizes = new Map<string, [number, number]>();
vi.mock("./canvasImage", async (importOriginal) => {
  const { loadSizedImage } = await import("../test/fakeCanvas");
  return {
    ...(await importOriginal<typeof import("./canvasImage")>()),
    loadImageElement: vi.fn((src: string) => loadSizedImage(sizes, src)),
  };
});

import { exportedContent, installFakeCanvas } from "../test/fakeCanvas";
import { loadImageElement } from "./canvasImage";
import { prepareWorkingImage, resizeToastText, type WorkingImageCodec } from "./maskWorkingImage";

let uninstall: () => void;
beforeEach(() => {
  uninstall = installFakeCanvas();
});
afterEach(() => {
  uninstall();
  sizes.clear();
  vi.restoreAllMocks();
});

describe("prepareWorkingImage", () => {
  it.each([
    {
      name: "a large JPEG is scaled and encoded as PNG",
      url: "data:image/jpeg;base64,AAAA",
      size: [4000, 3000],
      working: [1920, 1440],
      resized: true,
      reencoded: true,
    },
    {
      name: "a 4K PNG loses its odd rows to the step of 16",
      url: "data:image/png;base64,AAAA",
      size: [3840, 2160],
      working: [1920, 1072],
      resized: true,
      reencoded: true,
    },
    {
      name: "a small JPEG is only re-encoded",
      url: "data:image/jpeg;base64,BBBB",
      size: [1000, 777],
      working: [1000, 777],
      resized: false,
      reencoded: true,
    },
    {
      name: "a small PNG is used as it is",
      url: "data:IMAGE/PNG;base64,CCCC",
      size: [1000, 777],
      working: [1000, 777],
      resized: false,
      reencoded: false,
    },
  ])("$name", async ({ url, size, working, resized, reencoded }) => {
    sizes.set(url, size as [number, number]);
    const image = await prepareWorkingImage(url);
    expect([image.width, image.height, image.resized, image.reencoded]).toEqual([
      ...working,
      resized,
      reencoded,
    ]);
    expect([image.sourceWidth, image.sourceHeight]).toEqual(size);
    if (!reencoded) {
      expect(image.dataUrl).toBe(url);
      return;
    }
    expect(image.dataUrl.startsWith("data:image/png;base64,")).toBe(true);
    const drawn = exportedContent(image.dataUrl);
    expect(drawn.size).toBe(`${working[0]}x${working[1]}`);
    expect(drawn.content).toEqual([`draw[source-over] ${url} 0,0,${working[0]},${working[1]}`]);
    // The picture to draw is the working image itself, decoded.
    expect((image.picture as HTMLImageElement).src).toBe(image.dataUrl);
  });

  it("fails without a 2D context", async () => {
    sizes.set("data:image/jpeg;base64,AAAA", [10, 10]);
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    await expect(prepareWorkingImage("data:image/jpeg;base64,AAAA")).rejects.toThrow(
      "当前浏览器不支持 Canvas",
    );
  });

  it("passes a load failure on", async () => {
    await expect(prepareWorkingImage("data:image/png;base64,unknown")).rejects.toThrow("图片加载失败");
  });
});

describe("prepareWorkingImage with a codec off the page thread", () => {
  type Bitmap = ImageBitmap & { label: string };
  const bitmap = (label: string) => ({ label }) as Bitmap;

  /** A codec that decodes the sizes above and encodes to a labelled PNG; `fail` names the part that cannot. */
  function codec(fail: "decode" | "encode" | "throw" | null = null) {
    const calls: string[] = [];
    const used: WorkingImageCodec = {
      decode: async (dataUrl) => {
        calls.push(`decode ${dataUrl}`);
        if (fail === "decode") return null;
        if (fail === "throw") throw new Error("worker gone");
        const size = sizes.get(dataUrl);
        if (!size) throw new Error("The source image could not be decoded.");
        return { bitmap: bitmap(`decoded ${dataUrl}`), width: size[0], height: size[1] };
      },
      encodePng: async (source, width, height) => {
        calls.push(`encode ${(source as Bitmap).label} ${width}x${height}`);
        if (fail === "encode") return null;
        return { dataUrl: `data:image/png;base64,encoded-${width}x${height}`, bitmap: bitmap("encoded") };
      },
    };
    return { used, calls };
  }

  it.each([
    {
      name: "a large JPEG is decoded, scaled and encoded there",
      url: "data:image/jpeg;base64,AAAA",
      size: [4000, 3000],
      working: { dataUrl: "data:image/png;base64,encoded-1920x1440", picture: "encoded", reencoded: true },
      encoded: "encode decoded data:image/jpeg;base64,AAAA 1920x1440",
    },
    {
      name: "a small PNG is only decoded there and used as it is",
      url: "data:image/png;base64,CCCC",
      size: [1000, 777],
      working: {
        dataUrl: "data:image/png;base64,CCCC",
        picture: "decoded data:image/png;base64,CCCC",
        reencoded: false,
      },
      encoded: null,
    },
  ])("$name, with nothing done on the page thread", async ({ url, size, working, encoded }) => {
    sizes.set(url, size as [number, number]);
    vi.mocked(loadImageElement).mockClear();
    const pageCanvas = vi.spyOn(HTMLCanvasElement.prototype, "getContext");
    const { used, calls } = codec();
    const image = await prepareWorkingImage(url, used);
    expect({
      dataUrl: image.dataUrl,
      picture: (image.picture as Bitmap).label,
      reencoded: image.reencoded,
    }).toEqual(working);
    expect(calls).toEqual([`decode ${url}`, ...(encoded ? [encoded] : [])]);
    expect(loadImageElement).not.toHaveBeenCalled();
    expect(pageCanvas).not.toHaveBeenCalled();
  });

  it.each(["decode", "encode", "throw"] as const)(
    "a codec that cannot %s leaves the whole work to the page thread, with the same working image",
    async (fail) => {
      const url = "data:image/jpeg;base64,AAAA";
      sizes.set(url, [4000, 3000]);
      const onPage = await prepareWorkingImage(url);
      const { used } = codec(fail);
      const image = await prepareWorkingImage(url, used);
      const { picture, ...working } = image;
      const { picture: pagePicture, ...pageWorking } = onPage;
      expect(working).toEqual(pageWorking);
      expect((picture as HTMLImageElement).src).toBe((pagePicture as HTMLImageElement).src);
    },
  );

  it("a picture nothing can decode fails with the page thread's text", async () => {
    await expect(prepareWorkingImage("data:image/png;base64,unknown", codec().used)).rejects.toThrow(
      "图片加载失败",
    );
  });
});

it("names both sizes in the resize toast", () => {
  expect(resizeToastText({ sourceWidth: 4000, sourceHeight: 3000, width: 1920, height: 1440 })).toBe(
    "已为遮罩编辑按官方要求调整图片尺寸：\n4000×3000 → 1920×1440",
  );
});
