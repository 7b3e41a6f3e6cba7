import { describe, expect, it } from "vitest";
import {
  initialSizePickerState,
  sizePickerResult,
  sizePickerWarning,
  type SizePickerState,
} from "./sizePicker";

describe("initialSizePickerState", () => {
  it.each([
    ["auto", { mode: "auto", tier: "1K", ratio: "1:1", widthText: "1024", heightText: "1024" }],
    ["", { mode: "auto", tier: "1K", ratio: "1:1" }],
    ["1824x1024", { mode: "ratio", tier: "1K", ratio: "16:9" }],
    ["2880x2880", { mode: "ratio", tier: "4K", ratio: "1:1" }],
    ["1000x1000", { mode: "resolution", tier: "1K", ratio: "1:1", widthText: "1000", heightText: "1000" }],
    [" 640 × 480 ", { mode: "resolution", widthText: "640", heightText: "480" }],
    ["wide", { mode: "resolution", widthText: "1024", heightText: "1024" }],
  ])("opens %j as %j", (size, expected) => {
    const state = initialSizePickerState(size);
    expect(state).toMatchObject({ customRatio: "16:9", ...expected });
  });
});

function state(change: Partial<SizePickerState>): SizePickerState {
  return { ...initialSizePickerState("auto"), ...change };
}

describe("result and warning", () => {
  it.each<[string, Partial<SizePickerState>, string, boolean]>([
    ["auto", { mode: "auto" }, "auto", false],
    ["4K 4:3", { mode: "ratio", tier: "4K", ratio: "4:3" }, "3312x2480", false],
    ["1K custom 4:1", { mode: "ratio", tier: "1K", ratio: "custom", customRatio: "4:1" }, "2880x960", true],
    [
      "2K custom 2.39:1",
      { mode: "ratio", tier: "2K", ratio: "custom", customRatio: "2.39:1" },
      "2048x864",
      false,
    ],
    ["custom abc", { mode: "ratio", ratio: "custom", customRatio: "abc" }, "", false],
    ["empty width", { mode: "resolution", widthText: "", heightText: "1024" }, "", false],
    ["zero height", { mode: "resolution", widthText: "1024", heightText: "0" }, "", false],
    ["5000 x 1000", { mode: "resolution", widthText: "5000", heightText: "1000" }, "2304x768", true],
    ["1024 x 1024", { mode: "resolution", widthText: "1024", heightText: "1024" }, "1024x1024", false],
    ["1000 x 1000", { mode: "resolution", widthText: "1000", heightText: "1000" }, "1008x1008", true],
    [
      "leading integer",
      { mode: "resolution", widthText: " 1024px", heightText: "+1024" },
      "1024x1024",
      false,
    ],
    [
      "22-digit width",
      { mode: "resolution", widthText: "1000000000000000000000", heightText: "768" },
      "",
      false,
    ],
    ["400-digit width", { mode: "resolution", widthText: "9".repeat(400), heightText: "1024" }, "", false],
    ["400-digit height", { mode: "resolution", widthText: "1024", heightText: "1".repeat(400) }, "", false],
    [
      "width past the safe integers",
      { mode: "resolution", widthText: "9007199254740993", heightText: "1024" },
      "",
      false,
    ],
    [
      "largest safe width",
      { mode: "resolution", widthText: "9007199254740991", heightText: "1024" },
      "1408x480",
      true,
    ],
    ["leading zeros", { mode: "resolution", widthText: "0001024", heightText: "00768" }, "1024x768", false],
  ])("%s", (_name, change, result, warning) => {
    expect(sizePickerResult(state(change))).toBe(result);
    expect(sizePickerWarning(state(change))).toBe(warning);
  });
});
