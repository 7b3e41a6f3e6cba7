// The size picker's rules: the state it opens with for a size text, the size its confirm button would choose,
// and when it warns that the size rule changed what the user asked for. Pure: no React, no I/O.
import { normalizeImageSize, parseRatio, tierRatioSize, SIZE_TIERS, type SizeTier } from "./sizeRules";

export type SizePickerMode = "auto" | "ratio" | "resolution";

export const PICKER_RATIOS: readonly string[] = ["1:1", "3:2", "2:3", "16:9", "9:16", "4:3", "3:4", "21:9"];
export const CUSTOM_RATIO = "custom";

export const SIZE_RULE_NOTE =
  "由于模型限制，最终输出会自动规整到合法尺寸：\n宽高均为 16 的倍数，最大边长 3840px，宽高比不超过 3:1，总像素限制为 655360-8294400。";

export interface SizePickerState {
  mode: SizePickerMode;
  tier: SizeTier;
  ratio: string;
  customRatio: string;
  widthText: string;
  heightText: string;
}

const TYPED_PAIR = /^\s*(\d+)\s*[xX×]\s*(\d+)\s*$/;

/** The state the dialog opens with for the composer's current size text. */
export function initialSizePickerState(currentSize: string): SizePickerState {
  const size = typeof currentSize === "string" ? currentSize : "";
  const target = normalizeImageSize(size);
  let match: { tier: SizeTier; ratio: string } | null = null;
  outer: for (const tier of SIZE_TIERS) {
    for (const ratio of PICKER_RATIOS) {
      if (tierRatioSize(tier, ratio) === target) {
        match = { tier, ratio };
        break outer;
      }
    }
  }
  const pair = TYPED_PAIR.exec(size);
  const mode: SizePickerMode = size === "" || size === "auto" ? "auto" : match ? "ratio" : "resolution";
  return {
    mode,
    tier: match?.tier ?? "1K",
    ratio: match?.ratio ?? "1:1",
    customRatio: "16:9",
    widthText: pair ? pair[1] : "1024",
    heightText: pair ? pair[2] : "1024",
  };
}

/** The integer a field's text begins with (blanks skipped, an optional sign), or null without digits. */
export function leadingInteger(text: string): number | null {
  const match = /^\s*([+-]?\d+)/.exec(text);
  return match ? Number.parseInt(match[1], 10) : null;
}

function typedSize(state: SizePickerState): { width: number; height: number } | null {
  const width = leadingInteger(state.widthText);
  const height = leadingInteger(state.heightText);
  // A side beyond the safe integers has no exact pixel count (a long run of digits reads as 1e+21 or
  // Infinity), so it is no size at all.
  const usable = (side: number | null): side is number =>
    side !== null && Number.isSafeInteger(side) && side > 0;
  if (!usable(width) || !usable(height)) return null;
  return { width, height };
}

/** The size text "确定" would choose, or "" when the input gives no size. */
export function sizePickerResult(state: SizePickerState): string {
  if (state.mode === "auto") return "auto";
  if (state.mode === "ratio") {
    const ratio = state.ratio === CUSTOM_RATIO ? state.customRatio : state.ratio;
    const size = tierRatioSize(state.tier, ratio);
    return size ? normalizeImageSize(size) : "";
  }
  const typed = typedSize(state);
  return typed ? normalizeImageSize(`${typed.width}x${typed.height}`) : "";
}

/** Whether the preview warns that the size rule reshaped the request. */
export function sizePickerWarning(state: SizePickerState): boolean {
  const result = sizePickerResult(state);
  if (result === "" || result === "auto") return false;
  if (state.mode === "ratio" && state.ratio === CUSTOM_RATIO) {
    const parsed = parseRatio(state.customRatio);
    if (!parsed) return false;
    return Math.max(parsed.width, parsed.height) / Math.min(parsed.width, parsed.height) > 3;
  }
  if (state.mode === "resolution") {
    const typed = typedSize(state);
    return typed !== null && `${typed.width}x${typed.height}` !== result;
  }
  return false;
}

/** False only while the custom ratio is chosen and its text does not parse. */
export function customRatioValid(state: SizePickerState): boolean {
  return state.ratio !== CUSTOM_RATIO || parseRatio(state.customRatio) !== null;
}
