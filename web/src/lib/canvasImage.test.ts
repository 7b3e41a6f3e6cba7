// The pure helpers; the canvas and decoder paths run in real engines (web/browser-tests/canvasCases.mjs).
import { afterEach, describe, expect, it } from "vitest";
import { readUrlBlob } from "../clients/imageReads";
import {
  assertMaskPainted,
  fetchImageBlob,
  setImageBlobReader,
  findMaskTarget,
  maskCoverage,
  maskPreviewAlpha,
  maskTargetFirst,
} from "./canvasImage";

function mask(alphas: number[]): Uint8ClampedArray {
  const data = new Uint8ClampedArray(alphas.length * 4);
  alphas.forEach((alpha, i) => {
    data[i * 4] = 255; // colour channels carry no meaning
    data[i * 4 + 3] = alpha;
  });
  return data;
}

describe("maskCoverage", () => {
  it.each([
    ["opaque everywhere", [255, 255, 255, 255], "empty"],
    ["cleared everywhere", [0, 0, 0, 0], "full"],
    ["one cleared pixel", [255, 0, 255, 255], "partial"],
    ["half transparent everywhere", [128, 128, 128, 128], "partial"],
    ["cleared and half transparent", [0, 0, 1, 0], "partial"],
    ["no pixels", [], "empty"],
  ])("%s is %s", (_name, alphas, expected) => {
    expect(maskCoverage(mask(alphas))).toBe(expected);
  });

  it("looks only at the alpha bytes", () => {
    const data = new Uint8ClampedArray([0, 0, 0, 255, 10, 20, 30, 255]);
    expect(maskCoverage(data)).toBe("empty");
  });
});

describe("assertMaskPainted", () => {
  it("refuses only an empty mask", () => {
    expect(() => assertMaskPainted("empty")).toThrow(new Error("请先涂抹需要编辑的区域"));
    expect(() => assertMaskPainted("partial")).not.toThrow();
    expect(() => assertMaskPainted("full")).not.toThrow();
  });
});

describe("maskPreviewAlpha", () => {
  it.each([
    [0, 148],
    [255, 0],
    [128, 74], // 127 x 0.58 = 73.66
    [230, 15], // 25 x 0.58 = 14.5 exactly: halves round up (floating point gives 14.499…)
    [180, 44], // 75 x 0.58 = 43.5
    [130, 73], // 125 x 0.58 = 72.5
    [254, 1],
  ])("mask alpha %j gives overlay alpha %j", (alpha, expected) => {
    expect(maskPreviewAlpha(alpha)).toBe(expected);
  });
});

describe("mask target order", () => {
  const list = [
    { id: "a", dataUrl: "data:a" },
    { id: "b", dataUrl: "data:b" },
    { id: "c", dataUrl: "data:c" },
  ];

  it("puts the target first and keeps the others' order", () => {
    expect(maskTargetFirst(list, "c").map((i) => i.id)).toEqual(["c", "a", "b"]);
    const same = maskTargetFirst(list, "a");
    expect(same).toEqual(list);
    expect(same).not.toBe(list);
    expect(findMaskTarget(list, "b")).toBe(list[1]);
  });

  it("fails when the target is gone", () => {
    const text = "遮罩主图已不存在，请重新选择遮罩区域";
    expect(() => maskTargetFirst(list, "zzz")).toThrow(new Error(text));
    expect(() => findMaskTarget([], "a")).toThrow(new Error(text));
  });
});

describe("fetchImageBlob through the installed reader", () => {
  afterEach(() => setImageBlobReader(readUrlBlob));

  it("reads through the reader the page installs and types an untyped body with the fallback", async () => {
    const asked: string[] = [];
    setImageBlobReader(async (url) => {
      asked.push(url);
      return url === "typed" ? new Blob(["x"], { type: "image/webp" }) : new Blob(["x"]);
    });
    expect((await fetchImageBlob("typed")).type).toBe("image/webp");
    expect((await fetchImageBlob("bare")).type).toBe("image/png");
    expect((await fetchImageBlob("bare", "image/jpeg")).type).toBe("image/jpeg");
    expect(asked).toEqual(["typed", "bare", "bare"]);
  });

  it("fails clearly when no reader is installed", async () => {
    setImageBlobReader(null);
    await expect(fetchImageBlob("data:image/png;base64,AAAA")).rejects.toThrow(
      "no image reader is installed",
    );
  });
});
