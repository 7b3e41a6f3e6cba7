// A provider's successful (2xx) answer read as JSON, and every way it can fail
// to be one told in the user's words: an empty body, a body cut off part-way,
// a body that is no JSON at all, a connection lost while the body arrived, and
// a body that is an error although the status said success (relays answer
// quota and billing failures that way).
import { cleanMessage, httpFailureText, providerMessageOf } from "./errors.ts";
import { htmlPageText, isHtmlPage } from "./htmlPage.ts";
import { ProviderError } from "./types.ts";

const PREVIEW_CHARACTERS = 120;

/** Where JSON.parse stopped, when its message says so. */
function failurePosition(error: unknown): number | undefined {
  const match = /at position (\d+)/.exec(error instanceof Error ? error.message : "");
  return match === null ? undefined : Number(match[1]);
}

/** Whether the text is the start of a JSON value whose rest is missing. */
function isCutOff(text: string, error: unknown): boolean {
  if (!/^[[{"]/.test(text)) return false;
  const message = error instanceof Error ? error.message : "";
  if (/Unexpected end of JSON input/.test(message)) return true;
  const position = failurePosition(error);
  return position !== undefined && position >= text.length;
}

/**
 * The parsed body of a 2xx answer. `expected` names the member a real answer
 * carries; a body without it that holds an error message fails with that message.
 */
export async function readJsonAnswer(
  response: Response,
  expected: string,
  apiKey: string,
  signal: AbortSignal,
): Promise<unknown> {
  let text: string;
  try {
    text = await response.text();
  } catch (error) {
    if (signal.aborted) throw error;
    throw new ProviderError(
      "接收服务商的应答时连接断开，应答没有收完整，图片没有收到。服务商可能已经计费，请稍后重试。",
    );
  }
  const body = text.trim();
  if (body === "") {
    throw new ProviderError(`服务商返回了空的应答（HTTP ${response.status}，没有内容），没有图片。`);
  }
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch (error) {
    if (isCutOff(body, error)) {
      throw new ProviderError(
        `服务商的应答不完整：JSON 在第 ${body.length} 个字符处中断，图片没有收到。服务商可能已经计费，请稍后重试。`,
      );
    }
    if (isHtmlPage(body)) {
      throw new ProviderError(
        `服务商的应答不是 JSON（HTTP ${response.status}）：${cleanMessage(htmlPageText(body), apiKey)}`,
      );
    }
    const preview = cleanMessage(body, apiKey);
    const cut = preview.length > PREVIEW_CHARACTERS ? `${preview.slice(0, PREVIEW_CHARACTERS)}…` : preview;
    throw new ProviderError(`服务商的应答不是 JSON（HTTP ${response.status}）：${cut}`);
  }
  if (typeof value === "object" && value !== null && !Array.isArray(value)) {
    const record = value as Record<string, unknown>;
    if (record[expected] === undefined || record[expected] === null) {
      const message = providerMessageOf(record);
      if (message !== undefined)
        throw new ProviderError(httpFailureText(response.status, cleanMessage(message, apiKey)));
    }
  }
  return value;
}
