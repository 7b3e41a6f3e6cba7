// Provider profiles as the page sees them, and the parsing of the page's input.
import { isPlainObject } from "../../shared/plainObject.ts";
import { badRequest } from "./http/httpError.ts";

export type ProviderType = "openai" | "gemini";
export type ProfileMode = "normal" | "adb";

/** A profile as answered to the page: never the key, only whether one is held. */
export interface ProviderProfile {
  id: string;
  name: string;
  type: ProviderType;
  baseUrl: string;
  model: string;
  mode: ProfileMode;
  hasApiKey: boolean;
}

/** A validated create or update body; apiKey undefined keeps the stored key on update. */
export interface ProfileInput {
  name: string;
  type: ProviderType;
  baseUrl: string;
  model: string;
  mode: ProfileMode;
  apiKey: string | undefined;
}

const MAX_TEXT = 2048;

function requiredText(body: Record<string, unknown>, key: string, blankMessage: string): string {
  const value = body[key];
  if (value !== undefined && typeof value !== "string") throw badRequest(`${key} 必须是文本。`);
  const text = (value ?? "").trim();
  if (text === "") throw badRequest(blankMessage);
  if (text.length > MAX_TEXT) throw badRequest(`${key} 过长（最多 ${MAX_TEXT} 个字符）。`);
  return text;
}

function parseBaseUrl(body: Record<string, unknown>): string {
  const text = requiredText(body, "baseUrl", "请填写服务商地址（baseUrl）。");
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw badRequest("服务商地址（baseUrl）不是有效的网址。");
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") {
    throw badRequest("服务商地址（baseUrl）必须以 http:// 或 https:// 开头。");
  }
  if (url.username !== "" || url.password !== "") {
    throw badRequest("服务商地址（baseUrl）不能包含用户名或密码，请把密钥填在 API Key 中。");
  }
  return text;
}

/** Parses a create (key required to be a string when present) or update body. */
export function parseProfileInput(body: unknown): ProfileInput {
  if (!isPlainObject(body)) throw badRequest("请求体必须是 JSON 对象。");
  const name = requiredText(body, "name", "请填写配置名称。");
  const type = body.type;
  if (type !== "openai" && type !== "gemini") throw badRequest("服务商类型（type）必须是 openai 或 gemini。");
  const baseUrl = parseBaseUrl(body);
  const model = requiredText(body, "model", "请填写模型 ID。");
  const mode = body.mode ?? "normal";
  if (mode !== "normal" && mode !== "adb") throw badRequest("模型模式（mode）必须是 normal 或 adb。");
  const rawKey = body.apiKey;
  if (rawKey !== undefined && rawKey !== null && typeof rawKey !== "string")
    throw badRequest("API Key 必须是文本。");
  let apiKey: string | undefined;
  if (typeof rawKey === "string" && rawKey.trim() !== "") {
    // The key travels in an HTTP header: line breaks or control characters would break the request.
    if (/[\u0000-\u001f\u007f]/.test(rawKey)) throw badRequest("API Key 不能包含换行或控制字符。");
    if (rawKey.length > 8192) throw badRequest("API Key 过长。");
    apiKey = rawKey;
  }
  return { name, type, baseUrl, model, mode, apiKey };
}
