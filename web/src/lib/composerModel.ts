// The composer's values derived from the store, and the rules of its count and compression fields and of its
// submit button. Pure: no React, no I/O.
import {
  getActiveProfile,
  normalizeSettings,
  type SettingsProfile,
  type SettingsRecord,
  type TaskRecord,
} from "./records";
import { clampImageCount, referenceImageLimit } from "./sizeRules";

export interface ComposerInputs {
  settings: SettingsRecord;
  reusedTaskApiProfileId: string | null;
  tasks: readonly Pick<TaskRecord, "status">[];
  prompt: string;
  referenceCount: number;
}

export interface ComposerDerived {
  effectiveProfile: SettingsProfile;
  effectiveSettings: SettingsRecord;
  referenceLimit: number;
  configured: boolean;
  running: boolean;
  canSubmit: boolean;
  isGemini: boolean;
  isAdb: boolean;
}

/** The profile and limits in effect: a temporarily reused task profile while it is still listed. */
export function deriveComposer(inputs: ComposerInputs): ComposerDerived {
  const { settings, reusedTaskApiProfileId } = inputs;
  const activeProfile = getActiveProfile(settings);
  const reused =
    settings.reuseTaskApiProfileTemporarily && reusedTaskApiProfileId
      ? settings.profiles.find((profile) => profile.id === reusedTaskApiProfileId)
      : undefined;
  const effectiveProfile = reused ?? activeProfile;
  const effectiveSettings =
    effectiveProfile.id === activeProfile.id
      ? settings
      : normalizeSettings({ ...settings, activeProfileId: effectiveProfile.id });
  const referenceLimit = referenceImageLimit(getActiveProfile(effectiveSettings).type);
  const configured = effectiveProfile.id !== "" && effectiveProfile.hasApiKey !== false;
  const running = inputs.tasks.some((task) => task?.status === "running");
  const canSubmit =
    inputs.prompt.trim() !== "" && configured && !running && inputs.referenceCount <= referenceLimit;
  const isGemini = effectiveProfile.type === "gemini";
  const isAdb = !isGemini && effectiveProfile.mode === "adb";
  return {
    effectiveProfile,
    effectiveSettings,
    referenceLimit,
    configured,
    running,
    canSubmit,
    isGemini,
    isAdb,
  };
}

/** A field's text as a number, or null when it is blank or not a number. */
export function fieldNumber(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

/** The count stored when the count field is left. */
export function committedCount(text: string, currentN: number, limit: number): number {
  const value = text.trim() === "" ? 1 : (fieldNumber(text) ?? currentN);
  return clampImageCount(value, limit);
}

/**
 * The outcome of leaving the compression field: the field's new text and the value to store, or
 * `undefined` when nothing is stored (a text that is not a number falls back to the stored value).
 */
export function committedCompression(
  text: string,
  current: number | null,
): { text: string; value: number | null | undefined } {
  if (text.trim() === "") return { text: "", value: null };
  const value = fieldNumber(text);
  if (value === null) return { text: current === null ? "" : String(current), value: undefined };
  return { text: String(value), value };
}

export interface SubmitButtonInputs {
  configured: boolean;
  running: boolean;
  referenceCount: number;
  referenceLimit: number;
  hasMask: boolean;
}

export function submitButtonTitle(inputs: SubmitButtonInputs): string {
  if (!inputs.running && !inputs.configured) return "请先创建并选择服务商配置";
  if (inputs.running) return "已有任务正在请求，请等待完成";
  if (inputs.referenceCount > inputs.referenceLimit) return `参考图最多 ${inputs.referenceLimit} 张`;
  if (inputs.hasMask) return "提交遮罩编辑 (Ctrl+Enter)";
  return "生成图像 (Ctrl+Enter)";
}

/** The tooltip over the submit button, or null. */
export function submitButtonHint(inputs: Pick<SubmitButtonInputs, "configured" | "running">): string | null {
  if (!inputs.running && !inputs.configured) return "尚未完成 API 配置，请在右上角设置中进行";
  if (inputs.running) return "已有任务正在请求，请等待完成";
  return null;
}
