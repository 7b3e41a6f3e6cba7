// Generation jobs at the local backend service: one submitted with the task's form, polled to its end,
// its images answered as data URLs or as links to their bytes, and deleted once they are stored (or the
// request was aborted). Generation requests run one at a time, inside the page's request chain.

import { IMAGE_LINKS_QUERY } from "../../../shared/backendProtocol";
import { trimBaseUrl } from "../../../shared/baseUrl";
import { buildGenerateJobForm, buildImagePayload, textOr } from "../lib/jobForm";
import {
  getActiveProfile,
  normalizeSettings,
  type GenerationParams,
  type SettingsRecord,
} from "../lib/records";
import { backendFetch, formatBackendError, resolveBackendBaseUrl } from "./backendConnection";
import { requestChain } from "./requestChain";

/** A job at the backend, which the page deletes once it has stored the job's images (or aborted it). */
export interface BackendJob {
  baseUrl: string;
  jobId: string;
}

export interface GenerateJobResponse {
  jobId: string;
}

export interface JobImage {
  base64: string;
  mediaType?: string;
  /** Asked for with `IMAGE_LINKS_QUERY`: the path of the image's bytes at the backend, in place of base64. */
  url?: string;
}

/** A returned image as its bytes, fetched from the backend without a Base64 text. */
export interface ImageBytes {
  bytes: ArrayBuffer;
  mediaType: string;
}

/** A returned image the backend answered as a link: the absolute URL of its bytes, and their media type. */
export interface LinkedImage {
  link: string;
  mediaType: string;
}

/** A returned image: a data URL, or the link to its bytes when the backend answered one. */
export type GeneratedImage = string | LinkedImage;

export interface JobResult {
  images: JobImage[];
  revisedPrompts?: string[];
  /** Why fewer images came than were asked for (some of a job's calls were refused). */
  missingImagesReason?: string;
}

export interface JobStatusResponse {
  status: string;
  result?: JobResult;
  error?: string;
}

export interface GenerationRequest {
  /** Settings in which the task's profile is the active one. */
  settings: SettingsRecord;
  /** The prompt with its mentions already written as request text. */
  prompt: string;
  params: GenerationParams;
  /** Reference images as data URLs, in task order (the mask target first when there is a mask). */
  inputImageDataUrls: string[];
  /**
   * The same pictures' bytes as blobs where the page holds them (null where it does not), sent in place of
   * their data URLs, which a large picture would take seconds to turn back into bytes.
   */
  inputImageBlobs?: (Blob | null)[];
  /** PNG data URL of the edit mask. */
  maskDataUrl?: string | null;
  signal?: AbortSignal;
}

export interface GenerationResult {
  images: GeneratedImage[];
  actualParams: GenerationParams;
  actualParamsList: GenerationParams[];
  revisedPrompts?: string[];
  /** Why fewer images came than were asked for, when they did. */
  missingImagesReason?: string;
  /** The job that made the images, held by the backend until `deleteBackendJob` (once they are stored). */
  job?: BackendJob;
}

export const POLL_INTERVAL_MS = 1500;

export const NO_JOB_ID_TEXT = "后端服务没有返回任务 ID。";
export const NO_IMAGES_TEXT = "后端服务没有返回图片。";
export const JOB_FAILED_TEXT = "生成失败。";
export const JOB_GONE_TEXT = "生成任务已过期或本地后端已重启，请重试。";

function abortError(): DOMException {
  return new DOMException("Aborted", "AbortError");
}

/** Waits, failing at once with an AbortError when the signal is or becomes aborted. */
export function abortableDelay(ms: number, signal?: AbortSignal | null): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortError());
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

/** A returned image as a data URL: a complete data URL is kept, raw Base64 gets the media type. */
export function toImageDataUrl(
  image: Partial<JobImage> | null | undefined,
  fallbackMediaType: string,
): string {
  const base64 = typeof image?.base64 === "string" ? image.base64 : "";
  if (base64.startsWith("data:")) return base64;
  return `data:${textOr(image?.mediaType, fallbackMediaType)};base64,${base64}`;
}

function fallbackMediaTypeFor(outputFormat: unknown): string {
  if (outputFormat === "jpeg") return "image/jpeg";
  if (outputFormat === "webp") return "image/webp";
  return "image/png";
}

function jobUrl(baseUrl: string, jobId: string): string {
  return `${trimBaseUrl(baseUrl)}/api/images/jobs/${encodeURIComponent(jobId)}`;
}

/**
 * Polls a job every 1,500 ms until it ends. When the request is aborted the job is also deleted at the
 * backend (fire and forget).
 */
export async function pollJob(
  baseUrl: string,
  jobId: string,
  signal?: AbortSignal | null,
): Promise<JobResult> {
  const url = jobUrl(baseUrl, jobId);
  try {
    for (;;) {
      await abortableDelay(POLL_INTERVAL_MS, signal);
      const response = await backendFetch(url + IMAGE_LINKS_QUERY, { signal: signal ?? undefined });
      if (response.status === 404) throw new Error(JOB_GONE_TEXT);
      if (!response.ok) throw new Error(await formatBackendError(response));
      const body = (await response.json()) as Partial<JobStatusResponse> | null;
      if (body?.status === "succeeded") {
        if (!body.result) throw new Error(NO_IMAGES_TEXT);
        return body.result;
      }
      if (body?.status === "failed") throw new Error(textOr(body.error, JOB_FAILED_TEXT));
    }
  } catch (failure) {
    if (signal?.aborted) deleteBackendJob({ baseUrl, jobId });
    throw failure;
  }
}

/**
 * Tells the backend it may forget a job: its images are stored, or it was aborted. Sent without waiting and
 * without a signal; its failure is ignored (the backend forgets finished jobs by itself after a while).
 */
export function deleteBackendJob(job: BackendJob | undefined): void {
  if (!job) return;
  backendFetch(jobUrl(job.baseUrl, job.jobId), { method: "DELETE" }).catch(() => undefined);
}

/** The bytes of a returned image the backend answered as a link. */
export async function fetchLinkedImage(image: LinkedImage, signal?: AbortSignal | null): Promise<ImageBytes> {
  const response = await backendFetch(image.link, { signal: signal ?? undefined });
  if (!response.ok) throw new Error(await formatBackendError(response));
  const bytes = await response.arrayBuffer();
  performance.mark("vardelle:fetched-output");
  return { bytes, mediaType: image.mediaType };
}

/** Submits one job, polls it to its end and answers its images as data URLs, or as links to their bytes. */
async function generateImages(request: GenerationRequest): Promise<GenerationResult> {
  const settings = normalizeSettings(request.settings);
  const baseUrl = await resolveBackendBaseUrl(settings.backendBaseUrl);
  const profile = getActiveProfile(settings);
  const { params, signal } = request;

  const hasImages = request.inputImageDataUrls.length > 0;
  const payload = hasImages ? await buildImagePayload(request) : null;
  const form = buildGenerateJobForm({
    profile,
    maxRetries: settings.apiMaxRetries,
    prompt: request.prompt,
    params,
    payload,
  });

  const response = await backendFetch(`${baseUrl}/api/images/generate`, {
    method: "POST",
    body: form,
    signal: signal ?? undefined,
  });
  if (!response.ok) throw new Error(await formatBackendError(response));
  const accepted = (await response.json()) as Partial<GenerateJobResponse> | null;
  const jobId = accepted?.jobId;
  if (typeof jobId !== "string" || jobId === "") throw new Error(NO_JOB_ID_TEXT);

  const result = await pollJob(baseUrl, jobId, signal);
  const jobImages = Array.isArray(result.images) ? result.images : [];
  if (jobImages.length === 0) throw new Error(NO_IMAGES_TEXT);

  const fallback = fallbackMediaTypeFor(params.output_format);
  const images: GeneratedImage[] = [];
  for (const image of jobImages) {
    // A linked image's bytes are read by whoever stores them: the host, when the backend is its own.
    images.push(
      typeof image?.url === "string" && typeof image.base64 !== "string"
        ? { link: trimBaseUrl(baseUrl) + image.url, mediaType: textOr(image.mediaType, fallback) }
        : toImageDataUrl(image, fallback),
    );
  }
  return {
    images,
    actualParams: { ...params, n: images.length },
    actualParamsList: images.map(() => ({ ...params })),
    ...(result.revisedPrompts !== undefined ? { revisedPrompts: result.revisedPrompts } : {}),
    ...(textOr(result.missingImagesReason, "") !== ""
      ? { missingImagesReason: result.missingImagesReason }
      : {}),
    job: { baseUrl, jobId },
  };
}

/** Runs one generation inside the page's request chain: one at a time. */
export function requestGeneration(request: GenerationRequest): Promise<GenerationResult> {
  return requestChain.run(() => generateImages(request));
}
