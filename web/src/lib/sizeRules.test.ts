import { describe, expect, it } from "vitest";
import { defaultParams, type GenerationParams } from "./records";
import {
  activeReferenceImageLimit,
  aspectRatioLabel,
  changedParams,
  clampImageCount,
  fitImageSize,
  maxImagesPerRequest,
  normalizeImageSize,
  normalizeParams,
  parseRatio,
  referenceImageLimit,
  tierRatioSize,
} from "./sizeRules";

describe("normalizeImageSize", () => {
  it.each([
    ["auto", "auto"],
    ["  auto ", "auto"],
    ["1024x1024", "1024x1024"],
    ["1000 x 1000", "1008x1008"],
    ["1920x1080", "1920x1088"],
    ["1536 × 1024", "1536x1024"],
    ["1536X1024", "1536x1024"],
    ["4096x4096", "2880x2880"],
    ["3840x3840", "2880x2880"],
    ["7680x4320", "3840x2160"],
    ["512x512", "816x816"],
    ["100x100", "816x816"],
    ["1x1", "816x816"],
    ["0x0", "816x816"],
    ["5000x1000", "2304x768"],
    ["4000x1000", "2880x960"],
    ["3000x1000", "3008x1008"],
    ["16x5000", "480x1408"],
    ["1024*1024", "1024*1024"],
    ["1024.5x768", "1024.5x768"],
    ["-1024x768", "-1024x768"],
    ["", ""],
  ])("%j gives %j", (input, expected) => {
    expect(normalizeImageSize(input)).toBe(expected);
  });

  it("keeps every result on the grid and within the bounds", () => {
    for (const [w, h] of [
      [1, 9999],
      [9999, 1],
      [3841, 3841],
      [123, 4567],
      [2049, 2047],
      [655, 1000],
    ]) {
      const { width, height } = fitImageSize(w, h);
      expect(width % 16).toBe(0);
      expect(height % 16).toBe(0);
      expect(Math.max(width, height)).toBeLessThanOrEqual(3840);
      expect(Math.max(width / height, height / width)).toBeLessThanOrEqual(3);
      expect(width * height).toBeLessThanOrEqual(8_294_400);
      expect(width * height).toBeGreaterThanOrEqual(655_360);
    }
  });

  it("never writes NaN for digits beyond the number range", () => {
    expect(normalizeImageSize(`${"9".repeat(400)}x1024`)).toMatch(/^\d+x\d+$/);
  });
});

describe("normalizeParams and changedParams", () => {
  const params = (change: Partial<GenerationParams>): GenerationParams => ({ ...defaultParams(), ...change });

  it.each([
    [0, 1],
    ["3", 1],
    [NaN, 1],
    [-2, 1],
    [2.7, 2],
    [9, 5],
    [5, 5],
    [Infinity, 1],
  ])("n %j becomes %j", (n, expected) => {
    expect(normalizeParams(params({ n: n as number })).n).toBe(expected);
  });

  it("turns an empty size into auto and fits pixel sizes", () => {
    expect(normalizeParams(params({ size: "" })).size).toBe("auto");
    expect(normalizeParams(params({ size: "  " })).size).toBe("auto");
    expect(normalizeParams(params({ size: "1920x1080" })).size).toBe("1920x1088");
  });

  it("drops the compression of png output only", () => {
    expect(
      normalizeParams(params({ output_format: "png", output_compression: 80 })).output_compression,
    ).toBeNull();
    expect(
      normalizeParams(params({ output_format: "jpeg", output_compression: 80 })).output_compression,
    ).toBe(80);
    expect(
      normalizeParams(params({ output_format: "webp", output_compression: null })).output_compression,
    ).toBeNull();
  });

  it("copies the other fields, ignores extra arguments and leaves the input alone", () => {
    const input = params({ quality: "high", geminiVariant: "pro", size: "1000x1000", n: 9 });
    const copy = structuredClone(input);
    const normalized = normalizeParams(input, { anything: true }, true);
    expect(input).toEqual(copy);
    expect(normalized).toEqual({ ...input, size: "1008x1008", n: 5 });
  });

  it("reports only the fields that changed", () => {
    const input = params({ size: "1000x1000", n: 2, output_format: "png", output_compression: 50 });
    expect(changedParams(input, normalizeParams(input))).toEqual({
      size: "1008x1008",
      output_compression: null,
    });
    expect(changedParams(defaultParams(), normalizeParams(defaultParams()))).toEqual({});
  });
});

describe("counts and limits", () => {
  it.each([
    [3.9, 5, 3],
    [0, 5, 1],
    [-0.5, 5, 1],
    [100, 16, 16],
    [undefined, 5, 1],
    ["4", 5, 1],
  ])("clampImageCount(%j, %j) is %j", (value, limit, expected) => {
    expect(clampImageCount(value, limit)).toBe(expected);
  });

  it("limits images per request and reference images by provider type", () => {
    expect(maxImagesPerRequest()).toBe(5);
    expect(referenceImageLimit("gemini")).toBe(14);
    expect(referenceImageLimit("openai")).toBe(16);
    expect(referenceImageLimit("Gemini")).toBe(16);
    expect(referenceImageLimit(undefined)).toBe(16);
    const profiles = [
      { id: "o", type: "openai" },
      { id: "g", type: "gemini" },
    ];
    expect(activeReferenceImageLimit({ profiles, activeProfileId: "g" })).toBe(14);
    expect(activeReferenceImageLimit({ profiles, activeProfileId: "o" })).toBe(16);
    expect(activeReferenceImageLimit(null)).toBe(16);
  });
});

describe("ratios and tiers", () => {
  it.each([
    ["16:9", { width: 16, height: 9 }],
    [" 2.35 x 1 ", { width: 2.35, height: 1 }],
    ["4×3", { width: 4, height: 3 }],
    ["4X3", { width: 4, height: 3 }],
    ["0:1", null],
    ["1:0.0", null],
    ["abc", null],
    ["-1:2", null],
    ["1:2:3", null],
    [".5:1", null],
  ])("parseRatio(%j) is %j", (text, expected) => {
    expect(parseRatio(text)).toEqual(expected);
  });

  it.each([
    ["1K", "16:9", "1824x1024"],
    ["1K", "9:16", "1024x1824"],
    ["1K", "4:3", "1360x1024"],
    ["1K", "21:9", "2384x1024"],
    ["1K", "4:1", "4096x1024"],
    ["1K", "1:1", "1024x1024"],
    ["2K", "3:2", "2048x1360"],
    ["2K", "21:9", "2048x880"],
    ["2K", "4:1", "1536x512"],
    ["2K", "1:1", "2048x2048"],
    ["4K", "1:1", "2880x2880"],
    ["4K", "16:9", "3840x2160"],
    ["4K", "4:3", "3312x2480"],
    ["4K", "3:2", "3520x2336"],
    ["4K", "9:16", "2160x3840"],
    ["4K", "0:1", null],
    ["1K", "abc", null],
  ])("tier %s with %s gives %j", (tier, ratio, expected) => {
    expect(tierRatioSize(tier, ratio)).toBe(expected);
  });
});

describe("aspectRatioLabel", () => {
  it.each([
    [1024, 1024, "1:1"],
    [1536, 1024, "3:2"],
    [1920, 1080, "16:9"],
    [1080, 1920, "9:16"],
    [1920, 1088, "≈16:9"],
    [1000, 900, "≈1:1"],
    [1300, 1000, "≈4:3"],
    [2560, 1080, "≈7:3"],
    [5000, 1003, "≈5:1"],
    [0, 100, ""],
    [100, 0.4, ""],
    [NaN, 100, ""],
    [1023.5, 1024, "1:1"],
    // Exact small ratios keep their reduced label rather than a multiple of it ("≈4:2").
    [2048, 1024, "2:1"],
    [3072, 1024, "3:1"],
    [1280, 1024, "5:4"],
    [1000, 3001, "≈1:3"],
    [1000, 15000, "1:15"],
  ])("%j x %j gives %j", (w, h, expected) => {
    expect(aspectRatioLabel(w, h)).toBe(expected);
  });
});
