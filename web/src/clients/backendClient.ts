// The page's client of the local backend service: its base URL and token (learned from the host's
// ensure_backend_service), the provider profiles, and generation jobs (submit, poll, cancel, forget).
//
// The service holds the API keys, so it answers only requests that carry the token the host made for
// this run; every request below goes through `backendFetch`, which adds it. In the desktop window the
// page talks only to the backend the host announced: when the host cannot bring it up, requests fail
// with the host's own text rather than going to whatever listens at the configured URL.

import {
  getActiveProfile,
  normalizeProfileMode,
  normalizeProviderType,
  normalizeSettings,
  type GenerationParams,
  type SettingsProfile,
  type SettingsRecord,
} from "../lib/records";
import { maskBlobAsPng } from "../lib/canvasImage";
import { referenceImageBlob } from "../lib/providerImage";
import { invokeNative, isDesktopShell } from "./bridge";
import { requestChain } from "./requestChain";

/** The answer of ensure_backend_service: where the backend listens and the token its requests carry. */
export interface BackendServiceInfo {
  baseUrl: string;
  token?: string;
}

/** The request header that carries the run's token. */
export const BACKEND_TOKEN_HEADER = "x-vardelle-token";

/** What the page says when it cannot reach the local backend service. */
export const BACKEND_UNREACHABLE_TEXT = "无法连接本地后端服务，请稍后重试或在设置中刷新服务状态。";

/** The desktop host could not give the page its backend; the message is the host's own text. */
export class BackendUnavailableError extends Error {
  override name = "BackendUnavailableError";
}

/** A job at the backend, which the page deletes once it has stored the job's images (or aborted it). */
export interface BackendJob {
  baseUrl: string;
  jobId: string;
}

/** A provider profile as the backend answers it; the API key itself never leaves the backend. */
export interface ProviderProfile {
  id: string;
  name: string;
  type: "openai" | "gemini";
  baseUrl: string;
  model: string;
  mode: "normal" | "adb";
  hasApiKey: boolean;
}

/** The JSON body of a profile create or update, keys in this order. apiKey is left out of an update that keeps the stored key. */
export interface ProviderProfileInput {
  name: string;
  type: "openai" | "gemini";
  baseUrl: string;
  model: string;
  mode: "normal" | "adb";
  apiKey?: string;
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
}

export interface JobStatusResponse {
  status: string;
  result?: JobResult;
  error?: string;
}

export interface BackendErrorBody {
  error?: { message?: string } | string;
  detail?: string | unknown[];
  message?: string;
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
  /** The job that made the images, held by the backend until `deleteBackendJob` (once they are stored). */
  job?: BackendJob;
}

export interface ImagePayload {
  imageBlobs: Blob[];
  maskBlob: Blob | null;
}

export const POLL_INTERVAL_MS = 1500;
/**
 * Added to the job status GET: the backend then answers each image as {mediaType, url} (the path of its
 * bytes) instead of Base64, so a multi-megabyte picture is neither parsed out of JSON nor decoded on the page.
 * A backend that does not know it answers Base64 as before.
 */
export const IMAGE_LINKS_QUERY = "?images=links";
export const MASK_PART_LIMIT_BYTES = 52_428_800;
export const TOTAL_IMAGE_PAYLOAD_LIMIT_BYTES = 536_870_912;

export const NO_JOB_ID_TEXT = "后端服务没有返回任务 ID。";
export const NO_IMAGES_TEXT = "后端服务没有返回图片。";
export const JOB_FAILED_TEXT = "生成失败。";
export const JOB_GONE_TEXT = "生成任务已过期或本地后端已重启，请重试。";

const MASK_SOURCE_LABEL = "Mask source image file ";
const MASK_FILE_LABEL = "Mask file ";
const TOTAL_PAYLOAD_LABEL = "图像输入有效负载总大小";

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// ---------------------------------------------------------------------------------------------
// Base URL

type BackendServiceAnswer = { info: BackendServiceInfo } | { failure: string };

let backendServiceCall: Promise<BackendServiceAnswer> | null = null;

/** The backend the host last announced and its token: requests to it, and only to it, carry the token. */
let announcedBackend: { baseUrl: string; token: string } | null = null;

function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === "string" ? failure : String(failure);
}

/**
 * Asks the host for the backend's base URL and token. Callers that arrive while a call is in flight share
 * it; nothing is cached after it settles.
 */
function askBackendService(): Promise<BackendServiceAnswer> {
  if (!backendServiceCall) {
    const call = invokeNative("ensure_backend_service", {}).then(
      (reply): BackendServiceAnswer => {
        if (!isPlainObject(reply)) return { failure: BACKEND_UNREACHABLE_TEXT };
        const info = reply as unknown as BackendServiceInfo;
        if (typeof info.baseUrl === "string" && typeof info.token === "string" && info.token !== "") {
          announcedBackend = { baseUrl: trimBaseUrl(info.baseUrl), token: info.token };
        }
        return { info };
      },
      (failure: unknown): BackendServiceAnswer => ({ failure: failureText(failure) }),
    );
    backendServiceCall = call.finally(() => {
      backendServiceCall = null;
    });
  }
  return backendServiceCall;
}

/** The host's answer of ensure_backend_service, or null when it fails or the page runs outside the desktop shell. */
export async function ensureBackendService(): Promise<BackendServiceInfo | null> {
  const answer = await askBackendService();
  return "info" in answer ? answer.info : null;
}

/** Trims white space and removes every trailing "/". */
export function trimBaseUrl(url: string): string {
  return String(url ?? "")
    .trim()
    .replace(/\/+$/, "");
}

/**
 * The base URL the page's backend requests go to. In the desktop window it is the one the host announces,
 * and a host that cannot give one fails the request with its own text (`BackendUnavailableError`): the
 * configured URL may be served by anything, and the page's requests carry keys and profiles. In an
 * ordinary browser it is the configured URL.
 */
export async function resolveBackendBaseUrl(configuredUrl: string): Promise<string> {
  if (!isDesktopShell()) return trimBaseUrl(configuredUrl);
  const answer = await askBackendService();
  if ("failure" in answer) throw new BackendUnavailableError(answer.failure);
  const announced = answer.info.baseUrl;
  if (typeof announced !== "string" || trimBaseUrl(announced) === "")
    throw new BackendUnavailableError(BACKEND_UNREACHABLE_TEXT);
  return trimBaseUrl(announced);
}

function isUnder(url: string, baseUrl: string): boolean {
  return url.startsWith(`${baseUrl}/`) || url.startsWith(`${baseUrl}?`) || url === baseUrl;
}

export interface BackendFetchOptions {
  method?: string;
  body?: BodyInit | null;
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

/** Every request of the page to the backend: cache mode "no-store", and the run's token for the host's backend. */
export function backendFetch(url: string, options: BackendFetchOptions = {}): Promise<Response> {
  const token =
    announcedBackend !== null && isUnder(url, announcedBackend.baseUrl) ? announcedBackend.token : null;
  const headers = { ...options.headers, ...(token !== null ? { [BACKEND_TOKEN_HEADER]: token } : {}) };
  return fetch(url, { cache: "no-store", ...options, headers });
}

// ---------------------------------------------------------------------------------------------
// Errors

/** The message of a non-2xx answer, taken from its body; "HTTP " + status when the body gives none. */
export async function formatBackendError(response: Response): Promise<string> {
  const fallback = `HTTP ${response.status}`;
  let text: string;
  try {
    text = await response.text();
  } catch {
    return fallback;
  }
  let message: string;
  try {
    message = messageFromBody(JSON.parse(text)) ?? fallback;
  } catch {
    message = text;
  }
  return message.trim() === "" ? fallback : message;
}

function messageFromBody(body: unknown): string | undefined {
  if (!isPlainObject(body)) return undefined;
  const { error, detail, message } = body;
  if (isPlainObject(error) && typeof error.message === "string" && error.message !== "") return error.message;
  if (typeof detail === "string") return detail;
  if (Array.isArray(detail)) {
    return detail.map((item) => (typeof item === "string" ? item : JSON.stringify(item))).join("\n");
  }
  if (typeof error === "string") return error;
  if (typeof message === "string" && message !== "") return message;
  return undefined;
}

// ---------------------------------------------------------------------------------------------
// Provider profiles

export type BackendRequestOptions = BackendFetchOptions;

/** One HTTP request to the backend that answers JSON; a non-2xx answer rejects with its message. */
export async function backendJsonRequest<T = unknown>(
  baseUrl: string,
  path: string,
  options: BackendRequestOptions = {},
): Promise<T> {
  const { headers: callerHeaders, ...rest } = options;
  const isMultipart = typeof FormData !== "undefined" && rest.body instanceof FormData;
  const headers: Record<string, string> = {
    ...(isMultipart ? {} : { "content-type": "application/json" }),
    ...callerHeaders,
  };
  const response = await backendFetch(trimBaseUrl(baseUrl) + path, { ...rest, headers });
  if (!response.ok) throw new Error(await formatBackendError(response));
  return (await response.json()) as T;
}

export async function listProviderProfiles(configuredUrl: string): Promise<ProviderProfile[]> {
  const base = await resolveBackendBaseUrl(configuredUrl);
  const body = await backendJsonRequest<{ profiles?: unknown }>(base, "/api/provider-profiles", {
    method: "GET",
  });
  return Array.isArray(body?.profiles) ? (body.profiles as ProviderProfile[]) : [];
}

export async function createProviderProfile(
  configuredUrl: string,
  input: ProviderProfileInput,
): Promise<ProviderProfile> {
  const base = await resolveBackendBaseUrl(configuredUrl);
  const body = await backendJsonRequest<{ profile: ProviderProfile }>(base, "/api/provider-profiles", {
    method: "POST",
    body: JSON.stringify(input),
  });
  return body?.profile;
}

export async function updateProviderProfile(
  configuredUrl: string,
  profileId: string,
  input: ProviderProfileInput,
): Promise<ProviderProfile> {
  const base = await resolveBackendBaseUrl(configuredUrl);
  const body = await backendJsonRequest<{ profile: ProviderProfile }>(
    base,
    `/api/provider-profiles/${encodeURIComponent(profileId)}`,
    { method: "PUT", body: JSON.stringify(input) },
  );
  return body?.profile;
}

export async function deleteProviderProfile(configuredUrl: string, profileId: string): Promise<void> {
  const base = await resolveBackendBaseUrl(configuredUrl);
  await backendJsonRequest(base, `/api/provider-profiles/${encodeURIComponent(profileId)}`, {
    method: "DELETE",
  });
}

/** The copy of a backend profile kept in the settings (no key, the fixed fields filled in). */
export function toSettingsProfile(profile: ProviderProfile): SettingsProfile {
  return {
    id: profile.id,
    name: profile.name,
    type: normalizeProviderType(profile.type),
    provider: "backend",
    baseUrl: profile.baseUrl,
    apiKey: "",
    model: profile.model,
    mode: normalizeProfileMode(profile.mode),
    timeout: 1800,
    apiMode: "images",
    codexCli: false,
    apiProxy: false,
    hasApiKey: Boolean(profile.hasApiKey),
  };
}

// ---------------------------------------------------------------------------------------------
// Generation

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

function mebibytes(bytes: number): string {
  return `${(bytes / 1_048_576).toFixed(1)} MiB`;
}

function checkSize(label: string, size: number, limit: number): void {
  if (size > limit) throw new Error(`${label}过大：${mebibytes(size)}，上限为 ${mebibytes(limit)}`);
}

/**
 * Turns the reference images and the mask into blobs for the form, each image as the user sees it
 * (`referenceImageBlob`; with a mask, the first image, the mask's target, is re-encoded as PNG). With a
 * mask, that first image and the mask are held to the per-part limit; the whole payload is held to the
 * total limit.
 */
export async function buildImagePayload(request: {
  inputImageDataUrls: string[];
  inputImageBlobs?: (Blob | null)[];
  maskDataUrl?: string | null;
}): Promise<ImagePayload> {
  const hasMask = Boolean(request.maskDataUrl);
  const imageBlobs: Blob[] = [];
  for (const [position, dataUrl] of request.inputImageDataUrls.entries()) {
    if (!dataUrl) continue;
    const first = imageBlobs.length === 0;
    const picture = request.inputImageBlobs?.[position] ?? dataUrl;
    imageBlobs.push(await referenceImageBlob(picture, hasMask && first));
  }
  const maskBlob = hasMask ? await maskBlobAsPng(request.maskDataUrl as string) : null;
  if (hasMask) {
    checkSize(MASK_SOURCE_LABEL, imageBlobs[0]?.size ?? 0, MASK_PART_LIMIT_BYTES);
    checkSize(MASK_FILE_LABEL, maskBlob?.size ?? 0, MASK_PART_LIMIT_BYTES);
  }
  const total = imageBlobs.reduce((sum, blob) => sum + blob.size, 0) + (maskBlob?.size ?? 0);
  checkSize(TOTAL_PAYLOAD_LABEL, total, TOTAL_IMAGE_PAYLOAD_LIMIT_BYTES);
  return { imageBlobs, maskBlob };
}

function mediaSubtype(mediaType: string): string {
  const slash = mediaType.indexOf("/");
  const subtype = slash >= 0 ? mediaType.slice(slash + 1) : "";
  return subtype === "" ? "png" : subtype;
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === "string" && value !== "" ? value : fallback;
}

/** The multipart body of a job submission, parts in their fixed order. */
export function buildGenerateJobForm(job: {
  profile: Pick<SettingsProfile, "id" | "type">;
  maxRetries: number;
  prompt: string;
  params: GenerationParams;
  payload?: ImagePayload | null;
}): FormData {
  const { profile, params, payload } = job;
  const form = new FormData();
  form.append("profileId", profile.id);
  form.append("maxRetries", String(job.maxRetries));
  form.append("prompt", job.prompt);
  form.append("n", String(params.n));
  if (profile.type === "gemini") {
    form.append("variant", textOr(params.geminiVariant, "flash"));
    form.append("aspectRatio", textOr(params.geminiAspectRatio, "1:1"));
    form.append("resolution", textOr(params.geminiResolution, "2k"));
  } else {
    form.append("size", String(params.size));
    form.append("quality", String(params.quality));
    form.append("output_format", String(params.output_format));
    form.append("moderation", String(params.moderation));
    if (
      params.output_format !== "png" &&
      params.output_compression !== null &&
      params.output_compression !== undefined
    ) {
      form.append("output_compression", String(params.output_compression));
    }
  }
  if (payload && payload.imageBlobs.length > 0) {
    payload.imageBlobs.forEach((blob, index) => {
      form.append("images", blob, `input-${index + 1}.${mediaSubtype(blob.type)}`);
    });
    if (payload.maskBlob) form.append("mask", payload.maskBlob, "mask.png");
  }
  return form;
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

/**
 * Polls a job every 1,500 ms until it ends. When the request is aborted the job is also deleted at the
 * backend (fire and forget).
 */
export async function pollJob(
  baseUrl: string,
  jobId: string,
  signal?: AbortSignal | null,
): Promise<JobResult> {
  const url = `${trimBaseUrl(baseUrl)}/api/images/jobs/${encodeURIComponent(jobId)}`;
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
  const url = `${trimBaseUrl(job.baseUrl)}/api/images/jobs/${encodeURIComponent(job.jobId)}`;
  backendFetch(url, { method: "DELETE" }).catch(() => undefined);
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
export async function generateImages(request: GenerationRequest): Promise<GenerationResult> {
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
    job: { baseUrl, jobId },
  };
}

/** Runs one generation inside the page's request chain: one at a time. */
export function requestGeneration(request: GenerationRequest): Promise<GenerationResult> {
  return requestChain.run(() => generateImages(request));
}

export const BackendClient = {
  ensureBackendService,
  resolveBackendBaseUrl,
  trimBaseUrl,
  backendJsonRequest,
  listProviderProfiles,
  createProviderProfile,
  updateProviderProfile,
  deleteProviderProfile,
  toSettingsProfile,
  requestGeneration,
  deleteBackendJob,
  formatBackendError,
  pollJob,
  abortableDelay,
  buildImagePayload,
};
