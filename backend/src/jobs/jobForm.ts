// The job submission form, parsed once into a typed request.
import { JobFormPart } from "../../../shared/backendProtocol.ts";
import {
  GEMINI_ASPECT_RATIOS,
  isGeminiAspectRatio,
  type GeminiAspectRatio,
} from "../../../shared/generationOptions.ts";
import { badRequest } from "../http/httpError.ts";
import { partText, type FormPart } from "../http/multipart.ts";
import { sniffImageType } from "../providers/media.ts";

export const MAX_IMAGES_PER_JOB = 16;
export const MAX_OUTPUTS_PER_JOB = 5;
export const MAX_RETRIES_LIMIT = 3;
export const GEMINI_MASK_REFUSAL =
  "Gemini 服务商不支持遮罩编辑。请清除遮罩后在提示词中描述要修改的区域，或改用 OpenAI 类型的服务商配置。";

export interface InputImage {
  /** Carries the part's file name and media type. */
  file: File;
}

export interface OpenAiParams {
  kind: "openai";
  size: string | undefined;
  quality: string | undefined;
  outputFormat: "png" | "jpeg" | "webp" | undefined;
  outputCompression: number | undefined;
  moderation: string | undefined;
}

export type GeminiVariant = "pro" | "flash";

export interface GeminiParams {
  kind: "gemini";
  variant: GeminiVariant;
  aspectRatio: GeminiAspectRatio;
  /** The provider's spelling: "512", "1K", "2K" or "4K". */
  imageSize: string;
}

export interface JobForm {
  profileId: string;
  maxRetries: number;
  prompt: string;
  n: number;
  images: InputImage[];
  mask: InputImage | undefined;
  params: OpenAiParams | GeminiParams;
}

const GEMINI_IMAGE_SIZES: Record<string, string> = { "512": "512", "1k": "1K", "2k": "2K", "4k": "4K" };

function integerIn(text: string | undefined, min: number, max: number): number | undefined {
  if (text === undefined || !/^\s*\d+\s*$/.test(text)) return undefined;
  const value = Number(text);
  return value >= min && value <= max ? value : undefined;
}

function optionalText(fields: Map<string, string>, name: string): string | undefined {
  const value = fields.get(name)?.trim();
  return value === undefined || value === "" ? undefined : value;
}

function toImage(part: FormPart, fallbackName: string): InputImage {
  let mediaType = part.contentType?.split(";")[0]?.trim() || "application/octet-stream";
  if (mediaType === "application/octet-stream") {
    // An untyped blob: its first bytes tell what it is.
    mediaType = sniffImageType(Buffer.concat(part.chunks.slice(0, 2)).subarray(0, 16), mediaType);
  }
  if (!mediaType.startsWith("image/")) {
    throw badRequest(`上传的文件 ${part.filename ?? fallbackName} 不是图片（${mediaType}）。`);
  }
  if (part.size === 0) throw badRequest(`上传的图片 ${part.filename ?? fallbackName} 是空文件。`);
  // The one copy of the image the service makes: later steps share the File's storage.
  return { file: new File(part.chunks, part.filename || fallbackName, { type: mediaType }) };
}

function parseOpenAiParams(fields: Map<string, string>): OpenAiParams {
  const outputFormat = optionalText(fields, JobFormPart.outputFormat);
  if (
    outputFormat !== undefined &&
    outputFormat !== "png" &&
    outputFormat !== "jpeg" &&
    outputFormat !== "webp"
  ) {
    throw badRequest("输出格式（output_format）必须是 png、jpeg 或 webp。");
  }
  const compressionText = optionalText(fields, JobFormPart.outputCompression);
  const outputCompression = compressionText === undefined ? undefined : integerIn(compressionText, 0, 100);
  if (compressionText !== undefined && outputCompression === undefined) {
    throw badRequest("压缩率（output_compression）必须是 0 到 100 之间的整数。");
  }
  return {
    kind: "openai",
    size: optionalText(fields, JobFormPart.size),
    quality: optionalText(fields, JobFormPart.quality),
    outputFormat,
    outputCompression,
    moderation: optionalText(fields, JobFormPart.moderation),
  };
}

function parseGeminiParams(fields: Map<string, string>): GeminiParams {
  const variant = optionalText(fields, JobFormPart.variant) ?? "flash";
  if (variant !== "pro" && variant !== "flash") throw badRequest("模型档位（variant）必须是 pro 或 flash。");
  const aspectRatio = optionalText(fields, JobFormPart.aspectRatio) ?? "1:1";
  if (!isGeminiAspectRatio(aspectRatio)) {
    throw badRequest(`比例（aspectRatio）必须是 ${GEMINI_ASPECT_RATIOS.join("、")} 之一。`);
  }
  const resolution = (optionalText(fields, JobFormPart.resolution) ?? "2k").toLowerCase();
  const imageSize = GEMINI_IMAGE_SIZES[resolution];
  if (imageSize === undefined) throw badRequest("分辨率（resolution）必须是 512、1k、2k 或 4k。");
  return { kind: "gemini", variant, aspectRatio, imageSize };
}

/**
 * A text field's value as the page typed it: a browser's form encoding turns every line break of a
 * field into CR LF, so CR LF is read back as the line feed the page held.
 */
function fieldText(part: FormPart): string {
  return partText(part).replace(/\r\n/g, "\n");
}

/**
 * Checks the form. providerTypeOf answers the type of the named profile (and
 * fails for an unknown one); it decides which parameter parts apply.
 */
export function parseJobForm(
  parts: FormPart[],
  providerTypeOf: (profileId: string) => "openai" | "gemini",
): JobForm {
  const fields = new Map<string, string>();
  const imageParts: FormPart[] = [];
  const maskParts: FormPart[] = [];
  for (const part of parts) {
    if (part.name === JobFormPart.images) imageParts.push(part);
    else if (part.name === JobFormPart.mask) maskParts.push(part);
    else if (part.filename === undefined && !fields.has(part.name)) fields.set(part.name, fieldText(part));
  }

  const profileId = fields.get(JobFormPart.profileId)?.trim() ?? "";
  if (profileId === "") throw badRequest("缺少服务商配置（profileId），请在设置中选择服务商配置。");
  const providerType = providerTypeOf(profileId);
  const retriesText = fields.get(JobFormPart.maxRetries);
  const maxRetries = retriesText === undefined ? 1 : integerIn(retriesText, 0, MAX_RETRIES_LIMIT);
  if (maxRetries === undefined)
    throw badRequest(`重试次数（maxRetries）必须是 0 到 ${MAX_RETRIES_LIMIT} 之间的整数。`);
  const prompt = fields.get(JobFormPart.prompt) ?? "";
  if (prompt.trim() === "") throw badRequest("提示词不能为空。");
  const n = integerIn(fields.get(JobFormPart.n) ?? "1", 1, MAX_OUTPUTS_PER_JOB);
  if (n === undefined) throw badRequest(`生成数量（n）必须是 1 到 ${MAX_OUTPUTS_PER_JOB} 之间的整数。`);
  if (imageParts.length > MAX_IMAGES_PER_JOB) {
    throw badRequest(`参考图最多 ${MAX_IMAGES_PER_JOB} 张，本次上传了 ${imageParts.length} 张。`);
  }
  if (maskParts.length > 1) throw badRequest("只能上传一个蒙版（mask）。");
  if (maskParts.length === 1 && imageParts.length === 0) throw badRequest("蒙版需要至少一张参考图。");
  // Gemini takes no mask: sent as one more picture it would be a hint the model may ignore, and an
  // edit outside the painted area would come back as if the mask had held. Refused before any paid call.
  if (maskParts.length === 1 && providerType === "gemini") throw badRequest(GEMINI_MASK_REFUSAL);

  return {
    profileId,
    maxRetries,
    prompt,
    n,
    images: imageParts.map((part, index) => toImage(part, `input-${index + 1}.png`)),
    mask: maskParts[0] === undefined ? undefined : toImage(maskParts[0], "mask.png"),
    params: providerType === "gemini" ? parseGeminiParams(fields) : parseOpenAiParams(fields),
  };
}
