// openai profiles: the images generations endpoint without reference images,
// the images edits endpoint (multipart) with them.
import { ADB_QUALITY_TIERS, adbModelName, isAdbQualityTier } from "../../../shared/generationOptions.ts";
import OpenAI, { APIConnectionError, APIConnectionTimeoutError, APIError, APIUserAbortError } from "openai";
import type { JobForm, OpenAiParams } from "../jobs/jobForm.ts";
import { openAiBaseUrl } from "./baseUrl.ts";
import {
  causeMessage,
  cleanMessage,
  httpFailureText,
  networkFailureText,
  providerMessageOf,
} from "./errors.ts";
import { readJsonAnswer } from "./answers.ts";
import { imageLabel, readProviderImage, type ImageSource } from "./providerImages.ts";
import { providerReadyImage, providerReadyImages } from "./referenceImages.ts";
import { providerErrorIn, retryingFetch } from "./retry.ts";
import {
  ProviderError,
  type JobImage,
  type JobResult,
  type ProviderAdapter,
  type ProviderTarget,
} from "./types.ts";

/** One request may take long: high-quality images are slow, and the page bounds the task itself. */
const REQUEST_TIMEOUT_MS = 30 * 60 * 1000;

function modelFor(target: ProviderTarget, params: OpenAiParams): string {
  if (target.mode !== "adb") return target.model;
  const tier = params.quality ?? "";
  if (!isAdbQualityTier(tier)) {
    throw new ProviderError(
      `adb 模式的质量（quality）只能是 ${ADB_QUALITY_TIERS.join("、")}，收到的是 "${tier}"。`,
    );
  }
  return adbModelName(tier, target.model);
}

function describeFailure(error: unknown, apiKey: string): Error {
  if (error instanceof APIUserAbortError) return error;
  const told = providerErrorIn(error);
  if (told !== undefined) return told;
  if (error instanceof APIConnectionTimeoutError) return new ProviderError("服务商请求超时");
  if (error instanceof APIConnectionError) {
    return new ProviderError(
      networkFailureText(cleanMessage(causeMessage(error.cause) ?? error.message, apiKey)),
    );
  }
  if (error instanceof APIError && error.status !== undefined) {
    const message =
      providerMessageOf(error.error) ?? providerMessageOf(error.message.replace(/^\d{3}\s*/, ""));
    return new ProviderError(
      httpFailureText(error.status, message === undefined ? undefined : cleanMessage(message, apiKey)),
    );
  }
  if (error instanceof ProviderError) return error;
  return new ProviderError(cleanMessage(error instanceof Error ? error.message : String(error), apiKey));
}

/** The part of an images answer this adapter reads; a relay may send anything in its place. */
interface ImagesAnswer {
  data?: Array<{ b64_json?: unknown; url?: unknown; revised_prompt?: unknown } | null>;
}

/** Where an answered image's bytes are: inline Base64 first, else a link. */
function imageSourceOf(
  item: { b64_json?: unknown; url?: unknown } | null | undefined,
): ImageSource | undefined {
  if (typeof item?.b64_json === "string" && item.b64_json !== "") return { base64: item.b64_json };
  if (typeof item?.url === "string" && item.url.trim() !== "") return { url: item.url.trim() };
  return undefined;
}

export function createOpenAiAdapter(options: { fetch?: typeof fetch } = {}): ProviderAdapter {
  const fetchImpl = options.fetch ?? fetch;
  return async (target: ProviderTarget, form: JobForm, signal: AbortSignal): Promise<JobResult> => {
    const params = form.params as OpenAiParams;
    const model = modelFor(target, params);
    const client = new OpenAI({
      apiKey: target.apiKey,
      baseURL: openAiBaseUrl(target.baseUrl),
      organization: null,
      project: null,
      // Sending again is decided by retryingFetch, which knows whether the provider may have started.
      maxRetries: 0,
      timeout: REQUEST_TIMEOUT_MS,
      logLevel: "off",
      fetch: retryingFetch(fetchImpl, form.maxRetries, target.apiKey),
    });
    const fields = {
      model,
      prompt: form.prompt,
      n: form.n,
      ...(params.size === undefined ? {} : { size: params.size }),
      ...(params.quality === undefined ? {} : { quality: params.quality as "auto" }),
      ...(params.outputFormat === undefined ? {} : { output_format: params.outputFormat }),
      ...(params.outputCompression === undefined ? {} : { output_compression: params.outputCompression }),
    };
    // moderation belongs to generations only: the edits API has no such field.
    const moderation = params.moderation === undefined ? {} : { moderation: params.moderation as "auto" };
    let answer: Response;
    try {
      if (form.images.length === 0) {
        answer = await client.images.generate({ ...fields, ...moderation }, { signal }).asResponse();
      } else {
        const image = await providerReadyImages(form.images.map((item) => item.file));
        const mask = form.mask === undefined ? undefined : await providerReadyImage(form.mask.file, "遮罩");
        answer = await client.images
          .edit({ ...fields, image, ...(mask === undefined ? {} : { mask }) }, { signal })
          .asResponse();
      }
    } catch (error) {
      throw describeFailure(error, target.apiKey);
    }
    const response = (await readJsonAnswer(answer, "data", target.apiKey, signal)) as ImagesAnswer;

    const data = Array.isArray(response.data) ? response.data : [];
    if (data.length === 0) throw new ProviderError("服务商没有返回图片。");
    const check = { apiKey: target.apiKey, signal, fetch: fetchImpl };
    const images: JobImage[] = [];
    for (const [index, item] of data.entries()) {
      const label = imageLabel(index, data.length);
      const source = imageSourceOf(item);
      if (source === undefined) throw new ProviderError(`服务商返回的${label}没有数据。`);
      images.push(await readProviderImage(source, { ...check, label }));
    }
    const revisedPrompts = data.map((item) =>
      typeof item?.revised_prompt === "string" ? item.revised_prompt : "",
    );
    return revisedPrompts.some((text) => text.trim() !== "") ? { images, revisedPrompts } : { images };
  };
}
