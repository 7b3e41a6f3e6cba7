// The transport under both SDKs (they accept a fetch of our own). Built on
// node:http(s) so that:
// - form data is written straight from the files' own storage: reference images
//   run to hundreds of MiB, and every copy into fresh memory costs time;
// - no fixed five-minute wait for the answer's headers cuts off a slow image
//   model: the SDK's own timeout bounds a request, plus an idle limit here;
// - a redirect to another origin never carries the API key along.
import crypto from "node:crypto";
import http from "node:http";
import https from "node:https";
import { agentFor } from "./proxy.ts";
import { Readable } from "node:stream";
import tls from "node:tls";
import zlib from "node:zlib";

const IDLE_TIMEOUT_MS = 30 * 60 * 1000;
const MAX_REDIRECTS = 5;
const SECRET_HEADERS = ["authorization", "x-goog-api-key", "api-key", "cookie", "proxy-authorization"];

// A fresh connection per request (the agents of ./proxy.ts keep none alive): a
// kept-alive one that the provider closes at the wrong moment fails a request
// that may or may not have arrived, and resending it could pay for an image
// twice. A handshake costs little next to an image generation.

/**
 * A request that failed before its answer began. `delivered` tells whether the
 * whole request had been handed to the connection by then: when it had not,
 * the provider cannot have started on it, and sending it again is safe.
 */
export class FetchFailure extends TypeError {
  override name = "FetchFailure";
  readonly delivered: boolean;
  constructor(delivered: boolean, cause: unknown) {
    super("fetch failed", { cause });
    this.delivered = delivered;
  }
}

/** A request body as pieces written one after another; Blob pieces are streamed from their own storage. */
interface EncodedBody {
  pieces: Array<Buffer | Blob>;
  length: number;
  contentType: string | undefined;
}

function quoteFormName(name: string): string {
  return name.replace(/\r/g, "%0D").replace(/\n/g, "%0A").replace(/"/g, "%22");
}

function encodeFormData(form: FormData): EncodedBody {
  const boundary = `----VardelleFormBoundary${crypto.randomBytes(12).toString("hex")}`;
  const pieces: Array<Buffer | Blob> = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === "string") {
      pieces.push(
        Buffer.from(
          `--${boundary}\r\nContent-Disposition: form-data; name="${quoteFormName(name)}"\r\n\r\n${value}\r\n`,
        ),
      );
    } else {
      const type = value.type || "application/octet-stream";
      pieces.push(
        Buffer.from(
          `--${boundary}\r\nContent-Disposition: form-data; name="${quoteFormName(name)}"; filename="${quoteFormName(value.name)}"\r\nContent-Type: ${type}\r\n\r\n`,
        ),
        value,
        Buffer.from("\r\n"),
      );
    }
  }
  pieces.push(Buffer.from(`--${boundary}--\r\n`));
  return {
    pieces,
    length: pieces.reduce((sum, piece) => sum + (piece instanceof Blob ? piece.size : piece.length), 0),
    contentType: `multipart/form-data; boundary=${boundary}`,
  };
}

function single(bytes: Buffer, contentType: string | undefined): EncodedBody {
  return { pieces: [bytes], length: bytes.length, contentType };
}

async function encodeBody(body: unknown): Promise<EncodedBody | undefined> {
  if (body === undefined || body === null) return undefined;
  if (typeof body === "string") return single(Buffer.from(body, "utf8"), "text/plain;charset=UTF-8");
  if (body instanceof FormData) return encodeFormData(body);
  if (body instanceof URLSearchParams)
    return single(Buffer.from(body.toString()), "application/x-www-form-urlencoded;charset=UTF-8");
  if (body instanceof Blob) return { pieces: [body], length: body.size, contentType: body.type || undefined };
  if (body instanceof ArrayBuffer) return single(Buffer.from(body), undefined);
  if (ArrayBuffer.isView(body))
    return single(Buffer.from(body.buffer, body.byteOffset, body.byteLength), undefined);
  if (body instanceof ReadableStream || Symbol.asyncIterator in (body as object)) {
    const chunks: Buffer[] = [];
    for await (const chunk of body as AsyncIterable<Uint8Array | string>)
      chunks.push(typeof chunk === "string" ? Buffer.from(chunk) : Buffer.from(chunk));
    return single(Buffer.concat(chunks), undefined);
  }
  throw new TypeError("unsupported request body");
}

function drained(req: http.ClientRequest): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      req.off("drain", done);
      req.off("close", done);
      resolve();
    };
    req.on("drain", done);
    req.on("close", done);
  });
}

async function writeBody(req: http.ClientRequest, body: EncodedBody | undefined): Promise<void> {
  for (const piece of body?.pieces ?? []) {
    const chunks: AsyncIterable<Uint8Array> | Uint8Array[] =
      piece instanceof Blob ? (piece.stream() as unknown as AsyncIterable<Uint8Array>) : [piece];
    for await (const chunk of chunks) {
      if (req.destroyed) return;
      if (!req.write(chunk)) await drained(req);
    }
  }
  if (!req.destroyed) req.end();
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("This operation was aborted", "AbortError");
}

function decoded(res: http.IncomingMessage): Readable {
  switch ((res.headers["content-encoding"] ?? "").toLowerCase()) {
    case "gzip":
    case "x-gzip":
      return res.pipe(zlib.createGunzip());
    case "deflate":
      return res.pipe(zlib.createInflate());
    case "br":
      return res.pipe(zlib.createBrotliDecompress());
    default:
      return res;
  }
}

interface Attempt {
  url: URL;
  method: string;
  headers: Record<string, string>;
  body: EncodedBody | undefined;
}

function send(attempt: Attempt, signal: AbortSignal | undefined): Promise<http.IncomingMessage> {
  return new Promise((resolve, reject) => {
    const protocol = attempt.url.protocol;
    if (protocol !== "http:" && protocol !== "https:") {
      reject(new FetchFailure(false, new Error(`unsupported protocol ${protocol}`)));
      return;
    }
    let agent: http.Agent;
    try {
      agent = agentFor(attempt.url);
    } catch (error) {
      reject(error);
      return;
    }
    const transport = protocol === "https:" ? https : http;
    // The certificate is checked against the URL's own host: a CONNECT tunnel's TLS layer is not told
    // an IP address host and would check it against "localhost".
    const host = attempt.url.hostname.replace(/^\[(.*)\]$/, "$1");
    const req = transport.request(attempt.url, {
      method: attempt.method,
      headers: attempt.headers,
      agent,
      ...(protocol === "https:"
        ? {
            checkServerIdentity: (_name: string, cert: tls.PeerCertificate) =>
              tls.checkServerIdentity(host, cert),
          }
        : {}),
    });
    let delivered = false;
    req.once("finish", () => (delivered = true));
    const onAbort = () => req.destroy(abortError(signal!) as Error);
    signal?.addEventListener("abort", onAbort, { once: true });
    req.setTimeout(IDLE_TIMEOUT_MS, () => req.destroy(new Error("the provider sent nothing for too long")));
    req.once("response", (res) => {
      signal?.removeEventListener("abort", onAbort);
      if (signal !== undefined) {
        const onBodyAbort = () => res.destroy(abortError(signal) as Error);
        signal.addEventListener("abort", onBodyAbort, { once: true });
        res.once("close", () => signal.removeEventListener("abort", onBodyAbort));
      }
      resolve(res);
    });
    req.once("error", (error) => {
      signal?.removeEventListener("abort", onAbort);
      reject(signal?.aborted ? abortError(signal) : new FetchFailure(delivered, error));
    });
    writeBody(req, attempt.body).catch((error: unknown) => req.destroy(error as Error));
  });
}

function responseHeaders(res: http.IncomingMessage): Headers {
  const headers = new Headers();
  for (let i = 0; i + 1 < res.rawHeaders.length; i += 2)
    headers.append(res.rawHeaders[i]!, res.rawHeaders[i + 1]!);
  return headers;
}

export const nodeFetch: typeof fetch = async (input, init = {}) => {
  const request = input instanceof Request ? input : undefined;
  const signal = init.signal ?? request?.signal ?? undefined;
  if (signal?.aborted) throw abortError(signal);
  const headers = new Headers(init.headers ?? request?.headers);
  const encoded = await encodeBody(init.body ?? (request?.body ? await request.arrayBuffer() : undefined));
  if (encoded?.contentType !== undefined && (!headers.has("content-type") || init.body instanceof FormData)) {
    headers.set("content-type", encoded.contentType);
  }
  if (encoded !== undefined) headers.set("content-length", String(encoded.length));
  const attempt: Attempt = {
    url: new URL(request?.url ?? String(input)),
    method: (init.method ?? request?.method ?? "GET").toUpperCase(),
    headers: Object.fromEntries(headers.entries()),
    body: encoded,
  };

  for (let redirects = 0; ; redirects++) {
    const res = await send(attempt, signal);
    const status = res.statusCode ?? 0;
    const location = res.headers.location;
    if ([301, 302, 303, 307, 308].includes(status) && location !== undefined && init.redirect !== "manual") {
      res.resume();
      if (redirects >= MAX_REDIRECTS || init.redirect === "error")
        throw new FetchFailure(true, new Error("too many redirects"));
      const next = new URL(location, attempt.url);
      if (next.origin !== attempt.url.origin) {
        for (const name of SECRET_HEADERS) delete attempt.headers[name];
      }
      if (status === 303 || ((status === 301 || status === 302) && attempt.method === "POST")) {
        attempt.method = "GET";
        attempt.body = undefined;
        delete attempt.headers["content-type"];
        delete attempt.headers["content-length"];
      }
      attempt.url = next;
      continue;
    }
    const noBody = attempt.method === "HEAD" || status === 204 || status === 205 || status === 304;
    if (noBody) res.resume();
    const stream = decoded(res);
    const headers = responseHeaders(res);
    if (stream !== res) {
      headers.delete("content-encoding");
      headers.delete("content-length");
    }
    const body = noBody ? null : (Readable.toWeb(stream) as ReadableStream<Uint8Array>);
    const response = new Response(body, { status, statusText: res.statusMessage ?? "", headers });
    Object.defineProperty(response, "url", { value: attempt.url.toString() });
    return response;
  }
};
