// Provider failures told in words a user can act on: the provider's own
// message with the HTTP status. API keys never appear in them.
import { htmlPageText, isHtmlPage } from "./htmlPage.ts";

const MAX_MESSAGE = 600;

/** The message inside a provider's error body ({"error":{"message"}} and the like), else the text itself. */
export function providerMessageOf(body: unknown): string | undefined {
  if (typeof body === "string") {
    const text = body.trim();
    if (text === "") return undefined;
    if (isHtmlPage(text)) return htmlPageText(text);
    try {
      return providerMessageOf(JSON.parse(text)) ?? text;
    } catch {
      return text;
    }
  }
  if (typeof body !== "object" || body === null) return undefined;
  const record = body as Record<string, unknown>;
  const error = record.error;
  if (typeof error === "object" && error !== null) {
    const message = (error as Record<string, unknown>).message;
    if (typeof message === "string" && isHtmlPage(message)) return htmlPageText(message);
    if (typeof message === "string" && message.trim() !== "") return message.trim();
  }
  if (typeof error === "string" && error.trim() !== "") return providerMessageOf(error);
  for (const key of ["message", "detail"]) {
    const value = record[key];
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  }
  return undefined;
}

/** Removes every occurrence of the secret, collapses white space and bounds the length. */
export function cleanMessage(message: string, secret: string | undefined): string {
  let text = message;
  if (secret !== undefined && secret.length > 0) text = text.split(secret).join("[API Key]");
  text = text
    .replace(/<[^>]*>/g, " ")
    .replace(/\s+/g, " ")
    .trim();
  return text.length > MAX_MESSAGE ? `${text.slice(0, MAX_MESSAGE)}…` : text;
}

export function httpFailureText(status: number, message: string | undefined): string {
  return message === undefined || message === ""
    ? `服务商请求失败（HTTP ${status}）`
    : `服务商请求失败（HTTP ${status}）：${message}`;
}

export function networkFailureText(detail: string | undefined): string {
  return detail === undefined || detail === "" ? "无法连接服务商" : `无法连接服务商：${detail}`;
}

/** The innermost cause's message of a fetch failure ("connect ECONNREFUSED ..."). */
export function causeMessage(error: unknown): string | undefined {
  let current: unknown = error;
  let message: string | undefined;
  for (let depth = 0; depth < 5 && current instanceof Error; depth++) {
    message = current.message;
    current = (current as { cause?: unknown }).cause;
  }
  return message;
}
