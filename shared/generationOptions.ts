// What the page offers and the backend service accepts for a generation, where both must agree: each list is
// written once here and its type is derived from it. Plain TypeScript with no imports, read by both builds.

/** The aspect ratios a Gemini profile can ask for. */
export const GEMINI_ASPECT_RATIOS = [
  "1:1",
  "2:3",
  "3:2",
  "3:4",
  "4:3",
  "4:5",
  "5:4",
  "9:16",
  "16:9",
  "21:9",
] as const;
export type GeminiAspectRatio = (typeof GEMINI_ASPECT_RATIOS)[number];

/** The qualities an adb profile knows: each one is a model of its own (see adbModelName). */
export const ADB_QUALITY_TIERS = ["low", "medium", "high"] as const;
export type AdbQualityTier = (typeof ADB_QUALITY_TIERS)[number];

/** The model an OpenAI-compatible profile uses when it names none. */
export const DEFAULT_OPENAI_MODEL = "gpt-image-2";

export function isGeminiAspectRatio(value: unknown): value is GeminiAspectRatio {
  return GEMINI_ASPECT_RATIOS.some((ratio) => ratio === value);
}

export function isAdbQualityTier(value: unknown): value is AdbQualityTier {
  return ADB_QUALITY_TIERS.some((tier) => tier === value);
}

/** The model name an adb profile sends for a quality tier, e.g. "gpt-image-2-high". */
export function adbModelName(tier: string, model: string = DEFAULT_OPENAI_MODEL): string {
  return `${model || DEFAULT_OPENAI_MODEL}-${tier}`;
}
