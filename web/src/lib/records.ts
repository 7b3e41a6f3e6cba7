// The front end's records, their defaults and the settings model. Every settings value that enters or leaves the
// store passes through normalizeSettings, so a stored record always has exactly the fields below.

import { trimBaseUrl } from "../../../shared/baseUrl";
import { isPlainObject } from "../../../shared/plainObject";
import {
  ADB_QUALITY_TIERS,
  DEFAULT_OPENAI_MODEL,
  type GeminiAspectRatio,
} from "../../../shared/generationOptions";

export {
  ADB_QUALITY_TIERS,
  GEMINI_ASPECT_RATIOS,
  adbModelName,
  isAdbQualityTier,
  type AdbQualityTier,
  type GeminiAspectRatio,
} from "../../../shared/generationOptions";

// The values the composer offers for each parameter; a parameter's type is its list's values.
export const IMAGE_QUALITIES = ["auto", "low", "medium", "high", "xhigh", "max"] as const;
export const OUTPUT_FORMATS = ["png", "jpeg", "webp"] as const;
export const MODERATIONS = ["auto", "low"] as const;
export const GEMINI_VARIANTS = ["pro", "flash"] as const;
export const GEMINI_RESOLUTIONS = ["512", "1k", "2k", "4k"] as const;

export type ImageQuality = (typeof IMAGE_QUALITIES)[number];
export type OutputFormat = (typeof OUTPUT_FORMATS)[number];
export type Moderation = (typeof MODERATIONS)[number];
export type GeminiVariant = (typeof GEMINI_VARIANTS)[number];
export type GeminiResolution = (typeof GEMINI_RESOLUTIONS)[number];
export type ProviderType = "openai" | "gemini";
export type ProfileMode = "normal" | "adb";
export type TaskStatus = "running" | "done" | "error";

/** Parameters of one generation: the composer's values, and the values a new task is sent with. */
export type GenerationParams = {
  size: string;
  quality: ImageQuality;
  output_format: OutputFormat;
  output_compression: number | null;
  moderation: Moderation;
  n: number;
  geminiVariant: GeminiVariant;
  geminiAspectRatio: GeminiAspectRatio;
  geminiResolution: GeminiResolution;
};

/** A stored parameter value the views can show as text. */
export type ParamValue = string | number | boolean | null;

/**
 * A task's requested or reported parameters as stored: each known field only when it holds a value that can
 * be shown (the reported ones come from the generation service as it sent them, and older records may hold
 * values the composer no longer offers, so they are shown as stored); every other field as stored.
 */
export type TaskParams = {
  size?: ParamValue;
  quality?: ParamValue;
  output_format?: ParamValue;
  output_compression?: ParamValue;
  moderation?: ParamValue;
  n?: ParamValue;
  geminiVariant?: ParamValue;
  geminiAspectRatio?: ParamValue;
  geminiResolution?: ParamValue;
  [key: string]: unknown;
};

/**
 * One generation task, kept whole by the native store (which reads only id, createdAt, finishedAt and status).
 * A stored record enters the page through parseStoredTask, so the lists are lists of image ids and the
 * parameters are checked; fields it does not know stay as stored.
 */
export interface TaskRecord {
  id: string;
  prompt: string;
  params: TaskParams;
  apiProvider: "backend";
  apiProviderType: ProviderType;
  apiProfileId: string;
  apiProfileName: string;
  apiModel: string;
  inputImageIds: string[];
  maskTargetImageId: string | null;
  maskImageId: string | null;
  outputImages: string[];
  status: TaskStatus;
  error: string | null;
  createdAt: number;
  finishedAt: number | null;
  elapsed: number | null;
  isFavorite?: boolean;
  actualParams?: TaskParams;
  actualParamsByImage?: Record<string, TaskParams>;
  revisedPromptByImage?: Record<string, string>;
  /** Set when done with fewer images than asked for: the provider's reason for the missing ones. */
  missingImagesReason?: string;
  rawImageUrls?: string[];
  rawResponsePayload?: string;
  falRecoverable?: boolean;
  customRecoverable?: boolean;
  /**
   * The stored values of the fields that did not parse (undefined where the stored record had no such
   * field): a record is written back with them in place, so what the page did not change stays as stored.
   */
  storedFields?: Readonly<Record<string, unknown>>;
}

/** The front end's copy of one provider profile; the key itself stays with the backend service. */
export interface SettingsProfile {
  id: string;
  name: string;
  type: ProviderType;
  provider: "backend";
  baseUrl: string;
  apiKey: string;
  model: string;
  mode: ProfileMode;
  timeout: number;
  apiMode: "images";
  codexCli: boolean;
  apiProxy: boolean;
  hasApiKey: boolean;
}

/** The user's settings, stored under the key "settings". */
export interface SettingsRecord {
  backendBaseUrl: string;
  baseUrl: string;
  apiKey: string;
  model: string;
  timeout: number;
  apiMaxRetries: number;
  apiMode: "images";
  codexCli: boolean;
  apiProxy: boolean;
  customProviders: unknown[];
  clearInputAfterSubmit: boolean;
  persistInputOnRestart: boolean;
  reuseTaskApiProfileTemporarily: boolean;
  localImageDirectory: string;
  alwaysShowRetryButton: boolean;
  enterSubmit: boolean;
  profiles: SettingsProfile[];
  activeProfileId: string;
}

/** One reference image of the composer; dataUrl is empty in a saved application state. */
export interface InputImage {
  id: string;
  dataUrl: string;
}

/** The saved application state, stored under the key "appState". */
export interface AppStateRecord {
  settings: SettingsRecord;
  params: GenerationParams;
  prompt?: string;
  inputImages?: InputImage[];
  dismissedCodexCliPrompts: string[];
  supportPromptDismissed: boolean;
  supportPromptOpen: boolean;
  supportPromptSkippedForImportedData: boolean;
}

/** The composer's current edit mask; never saved. Transparent mask pixels mark the area to edit. */
export interface MaskDraft {
  targetImageId: string;
  maskDataUrl: string;
  updatedAt: number;
}

export interface ProviderPreset {
  label: string;
  baseUrl: string;
}

export const GenerationDefaults = {
  backendBaseUrl: "http://127.0.0.1:8788",
  model: DEFAULT_OPENAI_MODEL,
  openaiModels: [
    { label: DEFAULT_OPENAI_MODEL, value: DEFAULT_OPENAI_MODEL },
    { label: "gpt-image-2.5-sunburst", value: "gpt-image-2.5-sunburst" },
    { label: "gpt-image-2.5-flare", value: "gpt-image-2.5-flare" },
  ],
  profileMode: "normal",
  adbQualityTiers: ADB_QUALITY_TIERS,
  geminiModel: "gemini-3.1-flash-image",
  minMaxRetries: 0,
  maxMaxRetries: 3,
  defaultMaxRetries: 1,
  profileTimeout: 1800,
} as const;

export const DEFAULT_BACKEND_BASE_URL = GenerationDefaults.backendBaseUrl;
export const DEFAULT_MODEL = GenerationDefaults.model;
export const GEMINI_MODEL = GenerationDefaults.geminiModel;
export const DEFAULT_PROFILE_TIMEOUT = GenerationDefaults.profileTimeout;
export const OPENAI_MODEL_OPTIONS = GenerationDefaults.openaiModels;

// Every preset is an endpoint run by the operator of the API it serves, under that operator's own domain, so a
// key typed for a preset goes to nobody else. The first entry is the default and the fallback.
export const ProviderPresets: readonly ProviderPreset[] = Object.freeze([
  Object.freeze({ label: "OpenAI", baseUrl: "https://api.openai.com/v1/" }),
  Object.freeze({ label: "Gemini", baseUrl: "https://generativelanguage.googleapis.com/v1beta/" }),
  Object.freeze({ label: "OpenAI 美国区", baseUrl: "https://us.api.openai.com/v1/" }),
  Object.freeze({ label: "OpenAI 欧洲区", baseUrl: "https://eu.api.openai.com/v1/" }),
  Object.freeze({
    label: "Gemini（OpenAI 兼容）",
    baseUrl: "https://generativelanguage.googleapis.com/v1beta/openai/",
  }),
]);

/** The API each preset serves, by its base URL. */
const PRESET_PROVIDER_TYPES: Readonly<Record<string, ProviderType>> = Object.freeze({
  "https://api.openai.com/v1/": "openai",
  "https://generativelanguage.googleapis.com/v1beta/": "gemini",
  "https://us.api.openai.com/v1/": "openai",
  "https://eu.api.openai.com/v1/": "openai",
  // Google's OpenAI-compatible endpoint: a Gemini key, spoken to as an OpenAI images API.
  "https://generativelanguage.googleapis.com/v1beta/openai/": "openai",
});

export const PROFILE_CHECK_TEXTS = {
  missingId: "请选择后端服务商配置",
  missingName: "缺少配置名称",
  missingModel: "缺少模型 ID",
  missingApiKey: "缺少 API Key",
} as const;

const DEFAULT_PROFILE_ID = "default-backend";
const DEFAULT_PROFILE_NAME = "默认配置";

type Loose = Record<string, unknown>;

function asPlainObject(value: unknown): Loose {
  return isPlainObject(value) ? value : {};
}

function isNonBlankString(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function booleanOr(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

/** A fresh copy of the default generation parameters. */
export function defaultParams(): GenerationParams {
  return {
    size: "auto",
    quality: "auto",
    output_format: "png",
    output_compression: null,
    moderation: "auto",
    n: 1,
    geminiVariant: "flash",
    geminiAspectRatio: "1:1",
    geminiResolution: "2k",
  };
}

/** A fresh copy of the default provider profile. */
export function defaultProfile(): SettingsProfile {
  return {
    id: DEFAULT_PROFILE_ID,
    name: DEFAULT_PROFILE_NAME,
    type: "openai",
    provider: "backend",
    baseUrl: "",
    apiKey: "",
    model: DEFAULT_MODEL,
    mode: "normal",
    timeout: DEFAULT_PROFILE_TIMEOUT,
    apiMode: "images",
    codexCli: false,
    apiProxy: false,
    hasApiKey: false,
  };
}

/** A fresh copy of the default settings. */
export function defaultSettings(): SettingsRecord {
  return normalizeSettings({
    backendBaseUrl: DEFAULT_BACKEND_BASE_URL,
    profiles: [],
    activeProfileId: "",
    clearInputAfterSubmit: false,
    persistInputOnRestart: true,
    reuseTaskApiProfileTemporarily: false,
    localImageDirectory: "",
    alwaysShowRetryButton: false,
    apiMaxRetries: GenerationDefaults.defaultMaxRetries,
    enterSubmit: false,
  });
}

export function normalizeProviderType(value: unknown): ProviderType {
  return value === "gemini" ? "gemini" : "openai";
}

export function normalizeProfileMode(value: unknown): ProfileMode {
  return value === "adb" ? "adb" : "normal";
}

export function normalizeMaxRetries(value: unknown): number {
  if (typeof value !== "number" || !Number.isInteger(value)) return GenerationDefaults.defaultMaxRetries;
  return Math.min(GenerationDefaults.maxMaxRetries, Math.max(GenerationDefaults.minMaxRetries, value));
}

function normalizeBackendBaseUrl(value: unknown): string {
  if (!isNonBlankString(value)) return DEFAULT_BACKEND_BASE_URL;
  // Trim and strip until nothing changes: "http://h/ /" must not keep a blank that the next pass would remove,
  // or a stored record would change every time it is normalised.
  let url = value;
  for (let next = trimBaseUrl(url); next !== url; next = trimBaseUrl(url)) url = next;
  // "///" would otherwise leave an empty base URL that no request can use.
  return url === "" ? DEFAULT_BACKEND_BASE_URL : url;
}

export function normalizeProfile(value: unknown): SettingsProfile {
  const input = asPlainObject(value);
  const baseUrl =
    typeof input.baseUrl === "string"
      ? input.baseUrl
      : typeof input.base_url === "string"
        ? input.base_url
        : "";
  return {
    id: isNonBlankString(input.id) ? input.id : DEFAULT_PROFILE_ID,
    name: isNonBlankString(input.name) ? input.name : DEFAULT_PROFILE_NAME,
    type: normalizeProviderType(input.type),
    provider: "backend",
    baseUrl: baseUrl.trim(),
    apiKey: "",
    model: isNonBlankString(input.model) ? input.model : DEFAULT_MODEL,
    mode: normalizeProfileMode(input.mode),
    timeout: isFiniteNumber(input.timeout) ? input.timeout : DEFAULT_PROFILE_TIMEOUT,
    apiMode: "images",
    codexCli: false,
    apiProxy: false,
    hasApiKey: typeof input.hasApiKey === "boolean" ? input.hasApiKey : isNonBlankString(input.apiKey),
  };
}

export function normalizeSettings(value: unknown): SettingsRecord {
  const input = asPlainObject(value);
  const profiles = Array.isArray(input.profiles) ? input.profiles.map(normalizeProfile) : [];
  const activeProfileId =
    typeof input.activeProfileId === "string" && profiles.some((p) => p.id === input.activeProfileId)
      ? input.activeProfileId
      : (profiles[0]?.id ?? "");
  const active = profiles.find((p) => p.id === activeProfileId) ?? profiles[0] ?? defaultProfile();
  return {
    backendBaseUrl: normalizeBackendBaseUrl(input.backendBaseUrl),
    baseUrl: active.baseUrl,
    apiKey: "",
    model: active.model,
    timeout: isFiniteNumber(input.timeout) ? input.timeout : active.timeout,
    apiMaxRetries: normalizeMaxRetries(input.apiMaxRetries),
    apiMode: "images",
    codexCli: false,
    apiProxy: false,
    customProviders: [],
    clearInputAfterSubmit: booleanOr(input.clearInputAfterSubmit, false),
    persistInputOnRestart: booleanOr(input.persistInputOnRestart, true),
    reuseTaskApiProfileTemporarily: booleanOr(input.reuseTaskApiProfileTemporarily, false),
    localImageDirectory: typeof input.localImageDirectory === "string" ? input.localImageDirectory : "",
    alwaysShowRetryButton: booleanOr(input.alwaysShowRetryButton, false),
    enterSubmit: booleanOr(input.enterSubmit, false),
    profiles,
    activeProfileId,
  };
}

/** The profile new tasks use: the one named by activeProfileId, else the first, else the default profile. */
export function getActiveProfile(settings: unknown): SettingsProfile {
  const normalized = normalizeSettings(settings);
  return (
    normalized.profiles.find((p) => p.id === normalized.activeProfileId) ??
    normalized.profiles[0] ??
    defaultProfile()
  );
}

/** The first problem that keeps a task from being submitted with this profile, or null. */
export function checkProfileForSubmit(profile: Partial<SettingsProfile> | null | undefined): string | null {
  const p = profile ?? {};
  if (!isNonBlankString(p.id)) return PROFILE_CHECK_TEXTS.missingId;
  if (!isNonBlankString(p.name)) return PROFILE_CHECK_TEXTS.missingName;
  if (!isNonBlankString(p.model)) return PROFILE_CHECK_TEXTS.missingModel;
  if (p.hasApiKey === false) return PROFILE_CHECK_TEXTS.missingApiKey;
  return null;
}

function presetKey(url: unknown): string {
  return trimBaseUrl(url).toLowerCase();
}

function findPreset(url: unknown): ProviderPreset {
  const key = presetKey(url);
  return ProviderPresets.find((preset) => presetKey(preset.baseUrl) === key) ?? ProviderPresets[0];
}

export function presetBaseUrlFor(url: unknown): string {
  return findPreset(url).baseUrl;
}

export function presetLabelFor(url: unknown): string {
  return findPreset(url).label;
}

/** The API served by the preset that matches the URL (else by the first preset). */
export function presetProviderTypeFor(url: unknown): ProviderType {
  return PRESET_PROVIDER_TYPES[findPreset(url).baseUrl] ?? "openai";
}

/** The first preset that serves the given API. */
export function firstPresetOfType(type: ProviderType): ProviderPreset {
  return (
    ProviderPresets.find((preset) => PRESET_PROVIDER_TYPES[preset.baseUrl] === type) ?? ProviderPresets[0]
  );
}

const BASE36_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
let taskIdCounter = 0;

function randomBase36(length: number): string {
  const bytes = new Uint32Array(length);
  crypto.getRandomValues(bytes);
  let text = "";
  for (const value of bytes) text += BASE36_DIGITS[value % 36];
  return text;
}

/** A new task id: the time in base 36, the page's task counter in base 36, then four random base-36 characters. */
export function createTaskId(now: number = Date.now()): string {
  taskIdCounter += 1;
  return now.toString(36) + taskIdCounter.toString(36) + randomBase36(4);
}
