// The settings panel's rules without React: the provider profile form (filled from a backend profile,
// checked, turned into the request body), the option lists of its menus, the profile list's entry
// labels, and the reading of the retries field.

import type { DamagedStoreNotice } from "../../../../shared/backendProtocol";
import type { ProviderProfile, ProviderProfileInput } from "../../lib/providerProfile";
import {
  DEFAULT_MODEL,
  GEMINI_MODEL,
  OPENAI_MODEL_OPTIONS,
  ProviderPresets,
  firstPresetOfType,
  normalizeMaxRetries,
  presetBaseUrlFor,
  presetLabelFor,
  presetProviderTypeFor,
  type ProfileMode,
  type ProviderType,
} from "../../lib/records";
import type { SelectOption } from "../ui/SelectMenu";

export type SettingsTab = "general" | "api" | "data";
export type BackendStatus = "checking" | "ready" | "error";

/** The profile being edited; apiKey is what was typed in this form and is never kept anywhere else. */
export interface ProfileForm {
  id: string | null;
  name: string;
  type: ProviderType;
  baseUrl: string;
  apiKey: string;
  model: string;
  mode: ProfileMode;
  hasApiKey: boolean;
}

export const SETTINGS_TABS: readonly { id: SettingsTab; label: string }[] = [
  { id: "general", label: "通用" },
  { id: "api", label: "API" },
  { id: "data", label: "数据" },
];

export const SettingsTexts = {
  title: "设置",
  subtitle: "后端服务会随应用自动启动。",
  close: "关闭",
  missingName: "请填写配置名称。",
  missingModel: "请填写模型 ID。",
  keyRequiredOnCreate: "创建配置时必须填写 API Key。",
  keyMissingOnEdit: "当前配置还没有 API Key，请填写后保存。",
  profileUpdated: "配置已更新",
  profileCreated: "配置已创建",
  profileDeleted: "配置已删除",
  deleteTitle: "删除配置",
  clearTitle: "清空所选数据",
  clearMessage: "此操作无法撤销。",
  loadingProfiles: "正在加载配置...",
  noProfiles: "暂无服务商配置。",
  browserStorage: "浏览器存储",
} as const;

/**
 * What the panel tells when the backend found its stored profiles unreadable: that they could not be
 * read, where the file was kept, what was carried over, and that the rest must be entered again with
 * their keys.
 */
export function damagedStoreMessage({ keptAs, carriedOver }: DamagedStoreNotice): string {
  const kept = `数据文件已损坏，原文件已保留在 ${keptAs}。`;
  return carriedOver > 0
    ? `无法完整读取已保存的服务商配置：${kept}\n已恢复其中 ${carriedOver} 个配置；其余配置需要重新创建，并重新填写 API Key。`
    : `无法读取已保存的服务商配置：${kept}\n请重新创建服务商配置，并重新填写 API Key。`;
}

export function deleteProfileMessage(name: string): string {
  return `确定删除服务商配置「${name}」吗？`;
}

const isBlank = (text: string) => text.trim() === "";

export function emptyProfileForm(): ProfileForm {
  return {
    id: null,
    name: ProviderPresets[0].label,
    type: "openai",
    baseUrl: ProviderPresets[0].baseUrl,
    apiKey: "",
    model: DEFAULT_MODEL,
    mode: "normal",
    hasApiKey: false,
  };
}

/**
 * The form of a backend profile. A base URL that matches no preset shows (and saves) as the first preset's,
 * and one whose preset serves the other API as the first preset of the profile's own API.
 */
export function profileFormOf(profile: ProviderProfile): ProfileForm {
  const type: ProviderType = profile.type === "gemini" ? "gemini" : "openai";
  const model = String(profile.model ?? "").trim();
  const preset = presetBaseUrlFor(profile.baseUrl);
  return {
    id: profile.id,
    name: profile.name,
    type,
    baseUrl: presetProviderTypeFor(preset) === type ? preset : firstPresetOfType(type).baseUrl,
    apiKey: "",
    model: type === "gemini" ? GEMINI_MODEL : model || DEFAULT_MODEL,
    mode: profile.mode === "adb" ? "adb" : "normal",
    hasApiKey: profile.hasApiKey === true,
  };
}

/** The first problem that keeps the form from being saved, or null. */
export function checkProfileForm(form: ProfileForm): string | null {
  if (isBlank(form.name)) return SettingsTexts.missingName;
  if (isBlank(form.model)) return SettingsTexts.missingModel;
  if (form.id === null && isBlank(form.apiKey)) return SettingsTexts.keyRequiredOnCreate;
  if (form.id !== null && !form.hasApiKey && isBlank(form.apiKey)) return SettingsTexts.keyMissingOnEdit;
  return null;
}

/**
 * The create or update body. The key goes as typed; an update with a blank key leaves it out, so the
 * backend keeps the stored one. A gemini profile always has the one gemini model and mode "normal".
 */
export function profileInputOf(form: ProfileForm): ProviderProfileInput {
  const gemini = form.type === "gemini";
  const input: ProviderProfileInput = {
    name: form.name.trim(),
    type: form.type,
    baseUrl: form.baseUrl.trim(),
    model: gemini ? GEMINI_MODEL : form.model.trim(),
    mode: gemini ? "normal" : form.mode,
  };
  if (form.id === null || !isBlank(form.apiKey)) input.apiKey = form.apiKey;
  return input;
}

/** The form after choosing a preset: its URL, and its label as the name unless the user typed one of their own. */
export function withPreset(form: ProfileForm, baseUrl: string): ProfileForm {
  const preset = ProviderPresets.find((entry) => entry.baseUrl === baseUrl) ?? ProviderPresets[0];
  const nameIsPreset = isBlank(form.name) || ProviderPresets.some((entry) => entry.label === form.name);
  return { ...form, baseUrl: preset.baseUrl, name: nameIsPreset ? preset.label : form.name };
}

/**
 * The form after an edit of its fields. A new type whose API the chosen preset does not serve moves the form
 * to the first preset of that API (renamed as a preset choice renames it), so a saved profile reaches its API.
 */
export function withFormChange(form: ProfileForm, change: Partial<ProfileForm>): ProfileForm {
  const next = { ...form, ...change };
  if (change.type === undefined || presetProviderTypeFor(next.baseUrl) === next.type) return next;
  return withPreset(next, firstPresetOfType(next.type).baseUrl);
}

/** The preferred id when the list holds it, else the first profile's, else empty. */
export function activeIdIn(profiles: readonly ProviderProfile[], preferred: string): string {
  if (preferred && profiles.some((profile) => profile.id === preferred)) return preferred;
  return profiles[0]?.id ?? "";
}

/** The form of the profile with this id, else of the first, else the empty form. */
export function formForActive(profiles: readonly ProviderProfile[], activeId: string): ProfileForm {
  const profile = profiles.find((entry) => entry.id === activeId) ?? profiles[0];
  return profile ? profileFormOf(profile) : emptyProfileForm();
}

export const TYPE_OPTIONS: SelectOption<ProviderType>[] = [
  { label: "openai", value: "openai" },
  { label: "gemini", value: "gemini" },
];

export const MODE_OPTIONS: SelectOption<ProfileMode>[] = [
  { label: "普通", value: "normal" },
  { label: "adb", value: "adb" },
];

export const MODEL_OPTIONS: SelectOption<string>[] = OPENAI_MODEL_OPTIONS.map((option) => ({ ...option }));

export const PRESET_OPTIONS: SelectOption<string>[] = ProviderPresets.map((preset) => ({
  label: preset.label,
  value: preset.baseUrl,
}));

export function modeLabel(mode: string): string {
  return mode === "adb" ? "adb" : "普通";
}

/** A profile list entry: name · type · preset · mode (or "gemini"). */
export function profileEntryLabel(profile: ProviderProfile): string {
  const gemini = profile.type === "gemini";
  return [
    profile.name,
    profile.type,
    presetLabelFor(profile.baseUrl),
    gemini ? "gemini" : modeLabel(profile.mode),
  ].join(" · ");
}

/** The retries field's text as a stored value: an integer clamped to 0..3 (empty reads 0), else null. */
export function readRetriesText(text: string): number | null {
  const value = text.trim() === "" ? 0 : Number(text);
  return Number.isInteger(value) ? normalizeMaxRetries(value) : null;
}

/** What the image folder box shows. */
export function shownImageFolder(localImageDirectory: string, defaultFolder: string): string {
  return localImageDirectory.trim() || defaultFolder || SettingsTexts.browserStorage;
}
