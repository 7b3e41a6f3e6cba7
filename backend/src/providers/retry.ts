// When a provider call is sent again, for both provider kinds (the SDKs' own
// retries are off). An image is paid for when the provider makes it, so a
// request is sent again only when nothing can have been made:
// - the connection never opened, or the request was not wholly sent;
// - the provider answered that it did nothing: 500, 502, 503, or a 429 that
//   waiting mends (a rate limit, not a spent quota or a daily limit).
// A connection dropped after the whole request went out, a gateway time-out
// (504, 524) or anything else fails at once, saying the request arrived.
// Waits follow Retry-After, retry-after-ms and Google's RetryInfo.
import { isPlainObject } from "../../../shared/plainObject.ts";
import { cleanMessage, httpFailureText, providerMessageOf, causeMessage } from "./errors.ts";
import { htmlPageText, isHtmlPage } from "./htmlPage.ts";
import { FetchFailure } from "./nodeFetch.ts";
import { ProviderError } from "./types.ts";

/** Statuses that say the provider did nothing with the request. */
const NOTHING_DONE_STATUSES = new Set([500, 502, 503]);
/** Gateway time-outs: the provider may still be working on the request (524 is Cloudflare's). */
const GATEWAY_TIMEOUT_STATUSES = new Set([504, 524]);
const FIRST_BACKOFF_MS = 500;
const MAX_BACKOFF_MS = 8000;
/** A provider that asks for a longer wait is not waited for: the job fails with its answer. */
export const MAX_HONOURED_WAIT_MS = 60_000;

export const DELIVERED_DROP_TEXT =
  "请求已送达服务商，但连接在服务商应答之前断开了。服务商可能已经在生成并计费，为免重复计费没有重新发送；请稍后在服务商处确认后再重试。";

export function gatewayTimeoutText(status: number, message: string | undefined): string {
  return `${httpFailureText(status, message)}。请求已送达服务商，网关在服务商应答之前超时，服务商可能仍在生成并已计费，为免重复计费没有重新发送；请稍后重试。`;
}

/** OpenAI error codes and types that no wait mends. */
const SPENT_QUOTA_CODES = new Set(["insufficient_quota", "billing_hard_limit_reached", "billing_not_active"]);

function parsed(text: string): Record<string, unknown> | undefined {
  try {
    const value: unknown = JSON.parse(text);
    return isPlainObject(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

/** The error object of an OpenAI or Google error body. */
function errorOf(body: Record<string, unknown> | undefined): Record<string, unknown> | undefined {
  const error = body?.error;
  return isPlainObject(error) ? error : undefined;
}

/** Google's error details (google.rpc.*), each with its "@type". */
function detailsOf(body: Record<string, unknown> | undefined): Array<Record<string, unknown>> {
  const details = errorOf(body)?.details;
  return Array.isArray(details) ? details.filter(isPlainObject) : [];
}

function isDetail(detail: Record<string, unknown>, type: string): boolean {
  return typeof detail["@type"] === "string" && detail["@type"].endsWith(`google.rpc.${type}`);
}

/** Whether a 429 body says the limit is one no retry within this job can wait out. */
export function isUnmendable429(text: string): boolean {
  const body = parsed(text);
  const error = errorOf(body);
  for (const key of ["code", "type"]) {
    const value = error?.[key];
    if (typeof value === "string" && SPENT_QUOTA_CODES.has(value)) return true;
  }
  for (const detail of detailsOf(body)) {
    if (!isDetail(detail, "QuotaFailure") || !Array.isArray(detail.violations)) continue;
    for (const violation of detail.violations as Array<Record<string, unknown>>) {
      const names = `${String(violation?.quotaId ?? "")} ${String(violation?.quotaMetric ?? "")}`;
      if (/per_?day|daily/i.test(names)) return true;
    }
  }
  return false;
}

/** "3s", "1.5s" (a protobuf Duration in JSON) in milliseconds. */
function durationMs(text: unknown): number | undefined {
  const match = typeof text === "string" ? /^\s*(\d+(?:\.\d+)?)s\s*$/.exec(text) : null;
  return match === null ? undefined : Math.ceil(Number(match[1]) * 1000);
}

/** The wait the answer asks for, in milliseconds, or undefined when it names none. */
export function requestedWaitMs(headers: Headers, text: string, now = Date.now()): number | undefined {
  const waits: number[] = [];
  const ms = headers.get("retry-after-ms");
  if (ms !== null && /^\s*\d+(\.\d+)?\s*$/.test(ms)) waits.push(Number(ms));
  const after = headers.get("retry-after");
  if (after !== null) {
    if (/^\s*\d+\s*$/.test(after)) waits.push(Number(after) * 1000);
    else if (!Number.isNaN(Date.parse(after))) waits.push(Math.max(0, Date.parse(after) - now));
  }
  for (const detail of detailsOf(parsed(text))) {
    if (!isDetail(detail, "RetryInfo")) continue;
    const wait = durationMs(detail.retryDelay);
    if (wait !== undefined) waits.push(wait);
  }
  return waits.length === 0 ? undefined : Math.max(...waits);
}

function backoffMs(attempt: number): number {
  const base = Math.min(MAX_BACKOFF_MS, FIRST_BACKOFF_MS * 2 ** attempt);
  return base * (0.75 + Math.random() * 0.5);
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("This operation was aborted", "AbortError");
}

function sleep(ms: number, signal: AbortSignal | undefined): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortError(signal));
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError(signal!));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

async function bodyText(response: Response): Promise<string> {
  try {
    return await response.text();
  } catch {
    return "";
  }
}

/** What becomes of a failed answer: sent again after a wait, or handed on as it is. */
function retryWait(status: number, headers: Headers, text: string, attempt: number): number | undefined {
  const mendable = NOTHING_DONE_STATUSES.has(status) || (status === 429 && !isUnmendable429(text));
  if (!mendable) return undefined;
  const wait = requestedWaitMs(headers, text) ?? backoffMs(attempt);
  return wait <= MAX_HONOURED_WAIT_MS ? wait : undefined;
}

/**
 * A fetch that sends a request again under the rules above, at most
 * `maxRetries` times. Failed answers reach the caller with their body intact;
 * a web page among them, a gateway time-out and a drop after delivery fail
 * here with a ProviderError that says what happened.
 */
export function retryingFetch(base: typeof fetch, maxRetries: number, apiKey: string): typeof fetch {
  return async (input, init) => {
    const signal = init?.signal ?? undefined;
    for (let attempt = 0; ; attempt++) {
      const retriesLeft = attempt < maxRetries;
      let response: Response;
      try {
        response = await base(input, init);
      } catch (error) {
        if (signal?.aborted || !(error instanceof FetchFailure)) throw error;
        if (error.delivered) {
          const detail = cleanMessage(causeMessage(error) ?? "", apiKey);
          throw new ProviderError(`${DELIVERED_DROP_TEXT}${detail === "" ? "" : `（${detail}）`}`, {
            cause: error,
          });
        }
        if (!retriesLeft) throw error;
        await sleep(backoffMs(attempt), signal);
        continue;
      }
      if (response.ok) return response;

      const text = await bodyText(response);
      const wait = retriesLeft ? retryWait(response.status, response.headers, text, attempt) : undefined;
      if (wait !== undefined) {
        await sleep(wait, signal);
        continue;
      }
      const html = isHtmlPage(text) ? htmlPageText(text) : undefined;
      if (GATEWAY_TIMEOUT_STATUSES.has(response.status)) {
        const message = html ?? providerMessageOf(text);
        throw new ProviderError(
          gatewayTimeoutText(
            response.status,
            message === undefined ? undefined : cleanMessage(message, apiKey),
          ),
        );
      }
      if (html !== undefined)
        throw new ProviderError(httpFailureText(response.status, cleanMessage(html, apiKey)));
      return new Response(text, {
        status: response.status,
        statusText: response.statusText,
        headers: response.headers,
      });
    }
  };
}

/** The ProviderError somewhere in an SDK error's chain of causes, if any. */
export function providerErrorIn(error: unknown): ProviderError | undefined {
  let current: unknown = error;
  for (let depth = 0; depth < 6 && current instanceof Error; depth++) {
    if (current instanceof ProviderError) return current;
    current = (current as { cause?: unknown }).cause;
  }
  return undefined;
}
