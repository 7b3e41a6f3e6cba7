// Texts of the task detail view derived from a task record: the model line, the creation time, the revised
// prompt of one output, and the raw response with its embedded pictures left out.
import type { TaskRecord } from "./records";

export const DetailTexts = {
  unknownProfile: "未知配置",
  unknownModel: "未知模型",
  noPrompt: "(无提示词)",
  generationFailed: "生成失败",
} as const;

/** The model line: the gemini model, ratio and resolution for gemini tasks, else the profile's model. */
export function detailModelText(task: Pick<TaskRecord, "apiProviderType" | "apiModel" | "params">): string {
  if (task.apiProviderType === "gemini") {
    const params = task.params;
    const model =
      (params.geminiVariant ?? "flash") === "pro" ? "gemini-3.0-pro-image" : "gemini-3.1-flash-image";
    const ratio = String(params.geminiAspectRatio ?? "1:1").replace(/:/g, "-");
    return `${model}_${ratio}_${params.geminiResolution ?? "2k"}`;
  }
  return task.apiModel || DetailTexts.unknownModel;
}

export function detailProfileText(task: Pick<TaskRecord, "apiProfileName">): string {
  return task.apiProfileName || DetailTexts.unknownProfile;
}

function pad2(value: number): string {
  return String(value).padStart(2, "0");
}

/** The local date and time as year/month/day hh:mm:ss (month and day without leading zeros); empty for 0. */
export function createdText(createdAt: number | null | undefined): string {
  if (!createdAt || !Number.isFinite(createdAt)) return "";
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return "";
  return (
    `${date.getFullYear()}/${date.getMonth() + 1}/${date.getDate()} ` +
    `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`
  );
}

/** The revised prompt of an output, trimmed; empty when there is none or it only repeats the prompt. */
export function revisedPromptFor(
  task: Pick<TaskRecord, "revisedPromptByImage" | "prompt">,
  outputId: string,
): string {
  if (!outputId) return "";
  const revised = task.revisedPromptByImage?.[outputId];
  if (revised === undefined) return "";
  const trimmed = revised.trim();
  return trimmed !== "" && trimmed !== task.prompt.trim() ? trimmed : "";
}

// A JSON string as a whole (escaped quotes and backslashes inside it included), optionally followed by a colon
// and a second whole string: a member with a string value. Reading the text string by string keeps a quote
// inside a value, or a key-like text inside another string, from being taken for the end of a member.
const STRING_OR_MEMBER = /("(?:[^"\\]|\\.)*")(?:(\s*:\s*)("(?:[^"\\]|\\.)*"))?/g;
const EMBEDDED_DATA_KEYS = new Set(['"b64_json"', '"base64"', '"data"']);

function stringValue(token: string): string | null {
  try {
    const value: unknown = JSON.parse(token);
    return typeof value === "string" ? value : null;
  } catch {
    return null;
  }
}

/**
 * The raw response with every embedded picture string shown as "<base64_data>": members named b64_json,
 * base64 or data whose value is a non-empty string without double quotes.
 */
export function redactRawResponse(payload: string): string {
  return payload.replace(
    STRING_OR_MEMBER,
    (whole, key: string, colon: string | undefined, value: string | undefined) => {
      if (colon === undefined || value === undefined || !EMBEDDED_DATA_KEYS.has(key)) return whole;
      const text = stringValue(value);
      if (text === null || text === "" || text.includes('"')) return whole;
      return `${key}: "<base64_data>"`;
    },
  );
}

/** The first reference picture: the mask target when the task has one among its references. */
export function firstReferenceId(
  task: Pick<TaskRecord, "inputImageIds" | "maskTargetImageId">,
): string | null {
  const ids = task.inputImageIds;
  if (task.maskTargetImageId && ids.includes(task.maskTargetImageId)) return task.maskTargetImageId;
  return ids[0] ?? null;
}
