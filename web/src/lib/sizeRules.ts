// Which pixel sizes a task may ask for, the sizes the size picker offers, aspect-ratio labels and the limits on
// images per request and reference images. Pure rules: no React, no I/O.
import { getActiveProfile, type GenerationParams, type ProviderType } from "./records";

export const SIZE_STEP = 16;
export const MAX_SIDE = 3840;
export const MAX_ASPECT = 3;
export const MIN_PIXELS = 655_360;
export const MAX_PIXELS = 8_294_400;
const FIT_PASSES = 4;

export const MAX_IMAGES_PER_REQUEST = 5;
export const GEMINI_REFERENCE_IMAGE_LIMIT = 14;
export const REFERENCE_IMAGE_LIMIT = 16;
/** The reference list never holds more than this, whatever the profile. */
export const MAX_INPUT_IMAGES = 16;

export type SizeTier = "1K" | "2K" | "4K";
export const SIZE_TIERS: readonly SizeTier[] = ["1K", "2K", "4K"];

/** Common ratios; their order breaks ties when a label is approximated. */
export const COMMON_RATIOS: readonly string[] = [
  "1:1",
  "4:3",
  "3:4",
  "3:2",
  "2:3",
  "16:9",
  "9:16",
  "21:9",
  "9:21",
];

export interface ImageSize {
  width: number;
  height: number;
}

// Numbers past the float range would otherwise turn the size into NaN.
function finite(v: number): number {
  if (Number.isFinite(v)) return v;
  return v > 0 ? Number.MAX_VALUE : 0;
}

function nearestStep(v: number): number {
  return Math.max(SIZE_STEP, Math.round(v / SIZE_STEP) * SIZE_STEP);
}

function floorStep(v: number): number {
  return Math.max(SIZE_STEP, Math.floor(v / SIZE_STEP) * SIZE_STEP);
}

function ceilStep(v: number): number {
  return Math.max(SIZE_STEP, Math.ceil(v / SIZE_STEP) * SIZE_STEP);
}

/** Brings a size onto the legal grid: multiples of 16, longest side 3840, aspect at most 3:1, bounded pixel count. */
export function fitImageSize(width: number, height: number): ImageSize {
  let w = nearestStep(finite(width));
  let h = nearestStep(finite(height));
  for (let pass = 0; pass < FIT_PASSES; pass++) {
    const longer = Math.max(w, h);
    if (longer > MAX_SIDE) {
      const f = MAX_SIDE / longer;
      w = floorStep(w * f);
      h = floorStep(h * f);
    }
    if (w / h > MAX_ASPECT) w = floorStep(h * MAX_ASPECT);
    else if (h / w > MAX_ASPECT) h = floorStep(w * MAX_ASPECT);
    const pixels = w * h;
    if (pixels > MAX_PIXELS) {
      const f = Math.sqrt(MAX_PIXELS / pixels);
      w = floorStep(w * f);
      h = floorStep(h * f);
    } else if (pixels < MIN_PIXELS) {
      const f = Math.sqrt(MIN_PIXELS / pixels);
      w = ceilStep(w * f);
      h = ceilStep(h * f);
    }
  }
  return { width: w, height: h };
}

const PIXEL_PAIR = /^(\d+)\s*[xX×]\s*(\d+)$/;

/** A pixel pair brought onto the grid and written "WxH"; any other text ("auto") comes back trimmed. */
export function normalizeImageSize(size: string): string {
  const text = typeof size === "string" ? size.trim() : "";
  const match = PIXEL_PAIR.exec(text);
  if (!match) return text;
  const { width, height } = fitImageSize(Number(match[1]), Number(match[2]));
  return `${width}x${height}`;
}

/** A finite number truncated toward zero (anything else, and 0, becomes 1), clamped to 1..limit. */
export function clampImageCount(value: unknown, limit: number): number {
  let count = typeof value === "number" && Number.isFinite(value) ? Math.trunc(value) : 1;
  if (count === 0) count = 1;
  return Math.min(limit, Math.max(1, count));
}

export function maxImagesPerRequest(): number {
  return MAX_IMAGES_PER_REQUEST;
}

/** The parameters a task is created with. Extra arguments (settings, a has-input-images flag) change nothing. */
export function normalizeParams(params: GenerationParams, ..._ignored: unknown[]): GenerationParams {
  return {
    ...params,
    size: normalizeImageSize(params.size) || "auto",
    n: clampImageCount(params.n, MAX_IMAGES_PER_REQUEST),
    output_compression: params.output_format === "png" ? null : params.output_compression,
  };
}

/** The fields of the normalised params whose values differ from the given params. */
export function changedParams(
  params: GenerationParams,
  normalized: GenerationParams,
): Partial<GenerationParams> {
  const changed: Record<string, unknown> = {};
  const before: Record<string, unknown> = params;
  for (const [key, value] of Object.entries(normalized)) {
    if (value !== before[key]) changed[key] = value;
  }
  return changed as Partial<GenerationParams>;
}

const RATIO = /^\s*(\d+(?:\.\d+)?)\s*[:xX×]\s*(\d+(?:\.\d+)?)\s*$/;

export function parseRatio(ratio: string): ImageSize | null {
  const match = typeof ratio === "string" ? RATIO.exec(ratio) : null;
  if (!match) return null;
  const width = Number(match[1]);
  const height = Number(match[2]);
  if (!(width > 0) || !(height > 0)) return null;
  return { width, height };
}

/** The size the picker offers for a tier and a ratio, or null when the ratio does not parse. */
export function tierRatioSize(tier: SizeTier | string, ratio: string): string | null {
  const parsed = parseRatio(ratio);
  if (!parsed) return null;
  const { width: a, height: b } = parsed;
  if (a === b) {
    const side = tier === "1K" ? 1024 : tier === "2K" ? 2048 : 3840;
    return normalizeImageSize(`${side}x${side}`);
  }
  if (tier === "1K") {
    // 1K sizes are offered as computed, without the size rule.
    return a > b ? `${nearestStep((1024 * a) / b)}x1024` : `1024x${nearestStep((1024 * b) / a)}`;
  }
  const m = tier === "2K" ? 2048 : 3840;
  return normalizeImageSize(a > b ? `${m}x${nearestStep((m * b) / a)}` : `${nearestStep((m * a) / b)}x${m}`);
}

function gcd(a: number, b: number): number {
  while (b) [a, b] = [b, a % b];
  return a;
}

function ratioValue(label: string): number {
  const [a, b] = label.split(":").map(Number);
  return a / b;
}

/** The label of an image's aspect ratio ("3:2", "≈16:9"), or "" when a rounded side is not above 0. */
export function aspectRatioLabel(width: number, height: number): string {
  const w = Math.round(width);
  const h = Math.round(height);
  if (!Number.isFinite(w) || !Number.isFinite(h) || w <= 0 || h <= 0) return "";
  const d = gcd(w, h);
  const reduced = `${w / d}:${h / d}`;
  if (COMMON_RATIOS.includes(reduced)) return reduced;
  const r = w / h;
  if (Math.abs(r - 1) <= 0.18) return "≈1:1";

  let common = COMMON_RATIOS[0];
  let commonError = Infinity;
  for (const label of COMMON_RATIOS) {
    const value = ratioValue(label);
    const error = Math.abs(r - value) / value;
    if (error < commonError) {
      common = label;
      commonError = error;
    }
  }
  if (commonError <= 0.01) return `≈${common}`;

  let best: { a: number; b: number; error: number } | null = null;
  let bestScore = Infinity;
  for (let a = 1; a <= 12; a++) {
    for (let b = 1; b <= 12; b++) {
      if (`${a}:${b}` === reduced) continue;
      const error = Math.abs(r - a / b) / (a / b);
      const score = error + (a + b) * 0.002;
      if (score < bestScore) {
        best = { a, b, error };
        bestScore = score;
      }
    }
  }
  if (best && best.error <= 0.04) {
    // A multiple of an exact small ratio (4:2 for 2:1) is that ratio itself: label it exactly.
    if (best.a * h === best.b * w) return reduced;
    return `≈${best.a}:${best.b}`;
  }
  return reduced;
}

export function referenceImageLimit(providerType: ProviderType | string | null | undefined): number {
  return providerType === "gemini" ? GEMINI_REFERENCE_IMAGE_LIMIT : REFERENCE_IMAGE_LIMIT;
}

export function activeReferenceImageLimit(settings: unknown): number {
  return referenceImageLimit(getActiveProfile(settings).type);
}
