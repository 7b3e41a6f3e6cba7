// A provider's picture, whichever way it came (Base64, a data URL or a link
// to its bytes), checked before it counts as an output: its bytes must be a
// picture of a kind the app stores, and its media type is the one its bytes
// show, whatever the provider called it.
import { causeMessage, cleanMessage } from "./errors.ts";
import { pictureTypeOf } from "../../../shared/pictureType.ts";
import { PICTURE_KINDS } from "./media.ts";
import { ProviderError, type JobImage } from "./types.ts";

export type ImageSource = { base64: string } | { url: string };

export interface ImageCheck {
  /** "图片", or "第 2 张图片" when the answer holds several. */
  label: string;
  apiKey: string;
  signal: AbortSignal;
  /** Fetches a link's bytes; no credentials go with it. */
  fetch: typeof fetch;
}

/** The label of image `index` (from 0) of `count`. */
export function imageLabel(index: number, count: number): string {
  return count > 1 ? `第 ${index + 1} 张图片` : "图片";
}

const PREVIEW_BYTES = 120;
/** Base64 characters enough for the signatures and a preview, line breaks among them included. */
const BASE64_HEAD_CHARACTERS = 168;
const PREVIEW_CHARACTERS = 60;

/** Control characters other than tab, line breaks and form feed: the mark of binary data. */
function hasControlCharacters(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if ((code < 0x20 && (code < 0x09 || code > 0x0d)) || code === 0x7f) return true;
  }
  return false;
}

/** What the bytes look like, for a message: their start when they are text. */
function describeBytes(head: Buffer, apiKey: string): string {
  if (head.length === 0) return "内容是空的";
  let text: string;
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(head.subarray(0, PREVIEW_BYTES));
  } catch {
    // A cut in the middle of a character still counts as text; anything else is binary.
    text = new TextDecoder("utf-8").decode(head.subarray(0, PREVIEW_BYTES));
    if (/\uFFFD./s.test(text)) return "内容是无法识别的二进制数据";
  }
  if (hasControlCharacters(text)) return "内容是无法识别的二进制数据";
  const shown = cleanMessage(text, apiKey).replace(/\uFFFD$/, "");
  const cut = shown.length > PREVIEW_CHARACTERS ? `${shown.slice(0, PREVIEW_CHARACTERS)}…` : shown;
  return `内容是文本：“${cut}”`;
}

/** A JobImage of the bytes (given whole or as their Base64), or the failure that says why they are no picture. */
function checked(head: Buffer, base64: () => string, check: ImageCheck, what: string): JobImage {
  const mediaType = pictureTypeOf(head);
  if (mediaType === null) {
    throw new ProviderError(
      `服务商返回的${check.label}${what}无法使用：不是 ${PICTURE_KINDS} 图片，${describeBytes(head, check.apiKey)}。`,
    );
  }
  return { base64: base64(), mediaType };
}

function fromBase64(payload: string, check: ImageCheck): JobImage {
  if (payload.trim() === "") throw new ProviderError(`服务商返回的${check.label}没有数据。`);
  const start = payload.slice(0, BASE64_HEAD_CHARACTERS);
  if (/[^A-Za-z0-9+/=_\-\s]/.test(start)) {
    throw new ProviderError(
      `服务商返回的${check.label}数据无法使用：不是 Base64，${describeBytes(Buffer.from(start), check.apiKey)}。`,
    );
  }
  return checked(Buffer.from(start, "base64"), () => payload, check, "数据");
}

/** A data URL's Base64 payload; undefined when it is no Base64 data URL. */
function dataUrlPayload(text: string): string | undefined {
  const match = /^data:[^,]*;base64,/i.exec(text);
  return match === null ? undefined : text.slice(match[0].length);
}

async function fromLink(url: string, check: ImageCheck): Promise<JobImage> {
  const payload = dataUrlPayload(url);
  if (payload !== undefined) return fromBase64(payload, check);
  let target: URL;
  try {
    target = new URL(url);
  } catch {
    target = new URL("invalid:");
  }
  if (target.protocol !== "http:" && target.protocol !== "https:") {
    throw new ProviderError(`服务商返回的${check.label}链接无法下载：${cleanMessage(url, check.apiKey)}`);
  }
  let bytes: Buffer;
  try {
    const response = await check.fetch(target, { signal: check.signal, cache: "no-store" });
    if (!response.ok) {
      await response.body?.cancel().catch(() => {});
      throw new ProviderError(`下载服务商返回的${check.label}失败（HTTP ${response.status}）。`);
    }
    bytes = Buffer.from(await response.arrayBuffer());
  } catch (error) {
    if (check.signal.aborted || error instanceof ProviderError) throw error;
    const detail = cleanMessage(causeMessage(error) ?? "", check.apiKey);
    throw new ProviderError(`无法下载服务商返回的${check.label}${detail === "" ? "" : `：${detail}`}`);
  }
  return checked(bytes, () => bytes.toString("base64"), check, "链接下载到的内容");
}

/** The checked picture of one image the provider answered. */
export async function readProviderImage(source: ImageSource, check: ImageCheck): Promise<JobImage> {
  if ("url" in source) return fromLink(source.url, check);
  const payload = dataUrlPayload(source.base64);
  return fromBase64(payload ?? source.base64, check);
}
