// gemini profiles: generateContent on the profile's base URL, one call per
// requested image, the reference images sent inline.
import { ApiError, GoogleGenAI, type GenerateContentResponse, type Part } from "@google/genai";
import type { GeminiParams, GeminiVariant, JobForm } from "../jobs/jobForm.ts";
import { geminiBaseUrl } from "./baseUrl.ts";
import {
  causeMessage,
  cleanMessage,
  httpFailureText,
  networkFailureText,
  providerMessageOf,
} from "./errors.ts";
import { readJsonAnswer } from "./answers.ts";
import { imageLabel, readProviderImage, type ImageCheck, type ImageSource } from "./providerImages.ts";
import {
  ProviderError,
  type JobImage,
  type JobResult,
  type ProviderAdapter,
  type ProviderTarget,
} from "./types.ts";

export const GEMINI_MODELS: Record<GeminiVariant, string> = {
  pro: "gemini-3.0-pro-image",
  flash: "gemini-3.1-flash-image",
};

/** 429 and every 5xx are worth another try; other statuses will answer the same again. */
const TRANSIENT_STATUSES = [408, 429, ...Array.from({ length: 100 }, (_, i) => 500 + i)];

/** A fetch failure the SDK's retry loop treats as retryable (it stops at a TypeError). */
class NetworkFailure extends Error {
  override name = "NetworkFailure";
}

/**
 * The SDK's transport: a failed connection becomes retryable, and a successful
 * answer's body is read by our own reader, so that an empty, cut-off or
 * interrupted body or an error sent with a success status fails in words that
 * say so. The body is read after the SDK's retry loop, so none of these is
 * sent again (the provider may have billed the image already).
 */
function answerFetch(base: typeof fetch, apiKey: string): typeof fetch {
  return async (input, init) => {
    let response: Response;
    try {
      response = await base(input, init);
    } catch (error) {
      if (error instanceof TypeError && init?.signal?.aborted !== true)
        throw new NetworkFailure(error.message, { cause: error });
      throw error;
    }
    if (response.ok) {
      const signal = init?.signal ?? new AbortController().signal;
      Object.defineProperty(response, "json", {
        value: () => readJsonAnswer(response, "candidates", apiKey, signal),
      });
    }
    return response;
  };
}

function describeFailure(error: unknown, apiKey: string, signal: AbortSignal): Error {
  if (signal.aborted) return error instanceof Error ? error : new Error(String(error));
  if (error instanceof ApiError) {
    const message = providerMessageOf(error.message);
    return new ProviderError(
      httpFailureText(error.status, message === undefined ? undefined : cleanMessage(message, apiKey)),
    );
  }
  if (error instanceof NetworkFailure || error instanceof TypeError) {
    return new ProviderError(networkFailureText(cleanMessage(causeMessage(error) ?? "", apiKey)));
  }
  if (error instanceof ProviderError) return error;
  return new ProviderError(cleanMessage(error instanceof Error ? error.message : String(error), apiKey));
}

interface CallOutcome {
  images: JobImage[];
  text: string;
}

/** Where an image part's bytes are: inline, or a link in fileData. */
function imageSourceOf(part: Part): ImageSource | undefined {
  if (part.inlineData?.data) return { base64: part.inlineData.data };
  const uri = part.fileData?.fileUri?.trim();
  return uri ? { url: uri } : undefined;
}

/** The checked images and text of one reply; a reply without an image is a failure that names the reason. */
async function readReply(
  response: GenerateContentResponse,
  check: Omit<ImageCheck, "label">,
): Promise<CallOutcome> {
  const apiKey = check.apiKey;
  const candidate = response.candidates?.[0];
  const parts = candidate?.content?.parts ?? [];
  const sources: ImageSource[] = [];
  const texts: string[] = [];
  for (const part of parts) {
    if (part.thought === true) continue; // interim drafts of thinking models
    const source = imageSourceOf(part);
    if (source !== undefined) sources.push(source);
    else if (typeof part.text === "string" && part.text.trim() !== "") texts.push(part.text.trim());
  }
  const images: JobImage[] = [];
  for (const [index, source] of sources.entries()) {
    images.push(await readProviderImage(source, { ...check, label: imageLabel(index, sources.length) }));
  }
  const text = texts.join("\n");
  if (images.length === 0) {
    const reason = candidate?.finishReason ?? response.promptFeedback?.blockReason ?? "UNKNOWN";
    const detail = candidate?.finishMessage ?? response.promptFeedback?.blockReasonMessage ?? text;
    const said = detail ? `：${cleanMessage(detail, apiKey)}` : "";
    throw new ProviderError(`Gemini 没有返回图片（finishReason: ${reason}）${said}`);
  }
  return { images, text };
}

export function createGeminiAdapter(options: { fetch?: typeof fetch } = {}): ProviderAdapter {
  const baseFetch = options.fetch ?? fetch;
  return async (target: ProviderTarget, form: JobForm, signal: AbortSignal): Promise<JobResult> => {
    const params = form.params as GeminiParams;
    const fetchImpl = answerFetch(baseFetch, target.apiKey);
    const { baseUrl, apiVersion } = geminiBaseUrl(target.baseUrl);
    const ai = new GoogleGenAI({
      apiKey: target.apiKey,
      vertexai: false,
      httpOptions: {
        baseUrl,
        apiVersion,
        fetch: fetchImpl,
        retryOptions: {
          attempts: form.maxRetries + 1,
          initialDelay: 0.5,
          maxDelay: 8,
          httpStatusCodes: TRANSIENT_STATUSES,
        },
      },
    });
    const parts: Part[] = [];
    for (const image of form.images) {
      parts.push({
        inlineData: {
          mimeType: image.file.type,
          data: Buffer.from(await image.file.arrayBuffer()).toString("base64"),
        },
      });
    }
    parts.push({ text: form.prompt });
    const call = async (): Promise<CallOutcome> => {
      try {
        const response = await ai.models.generateContent({
          model: GEMINI_MODELS[params.variant],
          contents: [{ role: "user", parts }],
          config: {
            responseModalities: ["TEXT", "IMAGE"],
            imageConfig: { aspectRatio: params.aspectRatio, imageSize: params.imageSize },
            abortSignal: signal,
          },
        });
        return await readReply(response, { apiKey: target.apiKey, signal, fetch: baseFetch });
      } catch (error) {
        throw describeFailure(error, target.apiKey, signal);
      }
    };

    const outcomes = await Promise.allSettled(Array.from({ length: form.n }, call));
    if (signal.aborted) throw signal.reason ?? new Error("aborted");
    const succeeded = outcomes.flatMap((outcome) => (outcome.status === "fulfilled" ? [outcome.value] : []));
    if (succeeded.length === 0) {
      throw (outcomes[0] as PromiseRejectedResult).reason;
    }
    // Images from calls that failed are simply fewer images; the page counts what arrives.
    const images = succeeded.flatMap((outcome) => outcome.images);
    const revisedPrompts = succeeded.flatMap((outcome) => outcome.images.map(() => outcome.text));
    return revisedPrompts.some((text) => text !== "") ? { images, revisedPrompts } : { images };
  };
}
