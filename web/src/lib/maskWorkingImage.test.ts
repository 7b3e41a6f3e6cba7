import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const sizes = new Map<string, [number, number]>();
vi.mock("./canvasImage", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./canvasImage")>()),
  loadImageElement: vi.fn(async (src: string) => {
    const size = sizes.get(src);
    if (!size) throw new Error("图片加载失败");
    return { src, naturalWidth: size[0], naturalHeight: size[1] } as HTMLImageElement;
  }),
}));

import { exportedContent, installFakeCanvas } from "../test/fakeCanvas";
import { prepareWorkingImage, resizeToastText } from "./maskWorkingImage";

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

it("names both sizes in the resize toast", () => {
  expect(resizeToastText({ sourceWidth: 4000, sourceHeight: 3000, width: 1920, height: 1440 })).toBe(
    "已为遮罩编辑按官方要求调整图片尺寸：\n4000×3000 → 1920×1440",
  );
});
