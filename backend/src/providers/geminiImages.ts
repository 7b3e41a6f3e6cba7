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
import { providerReadyImages } from "./referenceImages.ts";
import { providerErrorIn, retryingFetch } from "./retry.ts";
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

/**
 * The SDK's transport: retries under the shared rules (./retry.ts), and a
 * successful answer's body read by our own reader, so that an empty, cut-off
 * or interrupted body or an error sent with a success status fails in words
 * that say so. `onBody` receives the raw JSON of the answer, which carries
 * fields (finishMessage) that the SDK's converted answer drops.
 */
function answerFetch(
  base: typeof fetch,
  maxRetries: number,
  apiKey: string,
  onBody: (body: unknown) => void,
): typeof fetch {
  const send = retryingFetch(base, maxRetries, apiKey);
  return async (input, init) => {
    const response = await send(input, init);
    if (response.ok) {
      const signal = init?.signal ?? new AbortController().signal;
      Object.defineProperty(response, "json", {
        value: async () => {
          const body = await readJsonAnswer(response, "candidates", apiKey, signal);
          onBody(body);
          return body;
        },
      });
    }
    return response;
  };
}

function describeFailure(error: unknown, apiKey: string, signal: AbortSignal): Error {
  if (signal.aborted) return error instanceof Error ? error : new Error(String(error));
  const told = providerErrorIn(error);
  if (told !== undefined) return told;
  if (error instanceof ApiError) {
    const message = providerMessageOf(error.message);
    return new ProviderError(
      httpFailureText(error.status, message === undefined ? undefined : cleanMessage(message, apiKey)),
    );
  }
  if (error instanceof TypeError) {
    return new ProviderError(networkFailureText(cleanMessage(causeMessage(error) ?? "", apiKey)));
  }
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

/** A text member of the raw answer's first candidate (finishMessage and the like). */
function rawCandidateText(raw: unknown, key: string): string | undefined {
  const candidates = (raw as { candidates?: unknown } | undefined)?.candidates;
  const first: unknown = Array.isArray(candidates) ? candidates[0] : undefined;
  const value =
    typeof first === "object" && first !== null ? (first as Record<string, unknown>)[key] : undefined;
  return typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
}

/** The checked images and text of one reply; a reply without an image is a failure that names the reason. */
async function readReply(
  response: GenerateContentResponse,
  raw: unknown,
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
    const detail =
      candidate?.finishMessage ??
      rawCandidateText(raw, "finishMessage") ??
      response.promptFeedback?.blockReasonMessage ??
      text;
    const said = detail ? `：${cleanMessage(detail, apiKey)}` : "";
    throw new ProviderError(`Gemini 没有返回图片（finishReason: ${reason}）${said}`);
  }
  return { images, text };
}

/** Why the missing images of a partly answered job are missing: each distinct reason once. */
function missingText(requested: number, reasons: string[]): string {
  const distinct = [...new Set(reasons)];
  return `请求 ${requested} 张，${reasons.length} 张没有生成：${distinct.join("；")}`;
}

export function createGeminiAdapter(options: { fetch?: typeof fetch } = {}): ProviderAdapter {
  const baseFetch = options.fetch ?? fetch;
  return async (target: ProviderTarget, form: JobForm, signal: AbortSignal): Promise<JobResult> => {
    const params = form.params as GeminiParams;
    const { baseUrl, apiVersion } = geminiBaseUrl(target.baseUrl);
    const images = await providerReadyImages(form.images.map((image) => image.file));
    const parts: Part[] = [];
    for (const image of images) {
      parts.push({
        inlineData: {
          mimeType: image.type,
          data: Buffer.from(await image.arrayBuffer()).toString("base64"),
        },
      });
    }
    parts.push({ text: form.prompt });
    const call = async (): Promise<CallOutcome> => {
      // A client per call, so that each call's raw answer is its own.
      let raw: unknown;
      const ai = new GoogleGenAI({
        apiKey: target.apiKey,
        vertexai: false,
        httpOptions: {
          baseUrl,
          apiVersion,
          fetch: answerFetch(baseFetch, form.maxRetries, target.apiKey, (body) => (raw = body)),
        },
      });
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
        return await readReply(response, raw, { apiKey: target.apiKey, signal, fetch: baseFetch });
      } catch (error) {
        throw describeFailure(error, target.apiKey, signal);
      }
    };

    const outcomes = await Promise.allSettled(Array.from({ length: form.n }, call));
    if (signal.aborted) throw signal.reason ?? new Error("aborted");
    const succeeded = outcomes.flatMap((outcome) => (outcome.status === "fulfilled" ? [outcome.value] : []));
    const reasons = outcomes.flatMap((outcome) =>
      outcome.status === "rejected" ? [(outcome.reason as Error).message ?? String(outcome.reason)] : [],
    );
    if (succeeded.length === 0) {
      throw (outcomes[0] as PromiseRejectedResult).reason;
    }
    const result: JobResult = { images: succeeded.flatMap((outcome) => outcome.images) };
    const revisedPrompts = succeeded.flatMap((outcome) => outcome.images.map(() => outcome.text));
    if (revisedPrompts.some((text) => text !== "")) result.revisedPrompts = revisedPrompts;
    // The pictures that did arrive are kept; the job says why the others did not.
    if (reasons.length > 0) result.missingImagesReason = missingText(form.n, reasons);
    return result;
  };
}
