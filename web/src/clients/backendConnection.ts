// Where the page finds the local backend service and how it talks to it: the base URL and token learned
// from the host's ensure_backend_service, the one fetch every backend request goes through, and the
// message of a failed answer.
//
// The service holds the API keys, so it answers only requests that carry the token the host made for
// this run; `backendFetch` adds it. In the desktop window the page talks only to the backend the host
// announced: when the host cannot bring it up, requests fail with the host's own text rather than going
// to whatever listens at the configured URL.

import { trimBaseUrl } from "../../../shared/baseUrl";
import { BACKEND_TOKEN_HEADER } from "../../../shared/backendProtocol";
import { isPlainObject } from "../../../shared/plainObject";
import { invokeNative, isDesktopShell } from "./bridge";

/** The answer of ensure_backend_service: where the backend listens and the token its requests carry. */
export interface BackendServiceInfo {
  baseUrl: string;
  token?: string;
}

/** What the page says when it cannot reach the local backend service. */
export const BACKEND_UNREACHABLE_TEXT = "无法连接本地后端服务，请稍后重试或在设置中刷新服务状态。";

/** The desktop host could not give the page its backend; the message is the host's own text. */
export class BackendUnavailableError extends Error {
  override name = "BackendUnavailableError";
}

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

/** The message of an error body: {error: {message}}, {detail} (a text or a list), {error} as a text, or {message}. */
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

/** One HTTP request to the backend that answers JSON; a non-2xx answer rejects with its message. */
export async function backendJsonRequest<T = unknown>(
  baseUrl: string,
  path: string,
  options: BackendFetchOptions = {},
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
