// Fake image providers on loopback. They check requests the way the real APIs
// do (path, method, key header, body shape) and answer in the APIs' formats.
import http from "node:http";
import https from "node:https";
import type { AddressInfo } from "node:net";

/** A 1x1 PNG. */
export const PNG_BASE64 =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
export const PNG_BYTES = Buffer.from(PNG_BASE64, "base64");
/** The first bytes of a JPEG, enough for sniffing. */
export const JPEG_BASE64 = Buffer.from([
  0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46, 0x49, 0x46, 0, 1,
]).toString("base64");

export interface FormEntry {
  name: string;
  filename?: string;
  type?: string;
  bytes?: Buffer;
  text?: string;
}

export interface RecordedRequest {
  method: string;
  path: string;
  headers: http.IncomingHttpHeaders;
  body: Buffer;
  json?: any;
  form?: FormEntry[];
  /** Set when the client went away before the answer was sent. */
  aborted: boolean;
  /** When the whole request had arrived (performance.now()). */
  at: number;
}

export interface Reply {
  status: number;
  body: unknown;
  headers?: Record<string, string>;
  /** Milliseconds to hold the answer back (the request can be aborted meanwhile). */
  delayMs?: number;
  /** Drop the connection instead of answering (a network failure). */
  drop?: boolean;
  /** Send the headers (with the whole body's length) and this many bytes of the body, then drop the connection. */
  cutAfter?: number;
}

/** A file the fake serves on GET at its path, as a provider's image link would. */
export interface ServedFile {
  type: string;
  bytes: Buffer;
}

export type Responder = (request: RecordedRequest, index: number) => Reply | Promise<Reply>;

export interface FakeProvider {
  url: string;
  requests: RecordedRequest[];
  /** The answer for the next requests; the default one succeeds. */
  respond: Responder;
  /** Files served on GET by path, outside the API (and not recorded). */
  files: Map<string, ServedFile>;
  reset(): void;
  close(): Promise<void>;
}

async function parseForm(body: Buffer, contentType: string): Promise<FormEntry[]> {
  // The platform's own multipart reader, independent of the service's.
  const form = await new Response(body, { headers: { "content-type": contentType } }).formData();
  const entries: FormEntry[] = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === "string") entries.push({ name, text: value });
    else
      entries.push({
        name,
        filename: value.name,
        type: value.type,
        bytes: Buffer.from(await value.arrayBuffer()),
      });
  }
  return entries;
}

/** Sets up a fake: `check` refuses what the API refuses, else `respond` answers. `port` 0 picks a free one. */
export async function startFake(
  check: (request: RecordedRequest) => Reply | undefined,
  defaultResponder: Responder,
  port = 0,
  tls?: { key: string | Buffer; cert: string | Buffer },
): Promise<FakeProvider> {
  const requests: RecordedRequest[] = [];
  const fake: FakeProvider = {
    url: "",
    requests,
    respond: defaultResponder,
    files: new Map(),
    reset() {
      requests.length = 0;
      fake.respond = defaultResponder;
      fake.files.clear();
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
  const handler: http.RequestListener = async (req, res) => {
    const file = req.method === "GET" ? fake.files.get(req.url ?? "") : undefined;
    if (file !== undefined) {
      res.writeHead(200, { "content-type": file.type, "content-length": file.bytes.length });
      res.end(file.bytes);
      return;
    }
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const body = Buffer.concat(chunks);
    const request: RecordedRequest = {
      method: req.method ?? "",
      path: req.url ?? "",
      headers: req.headers,
      body,
      aborted: false,
      at: performance.now(),
    };
    const contentType = req.headers["content-type"] ?? "";
    try {
      if (contentType.startsWith("application/json")) request.json = JSON.parse(body.toString("utf8"));
      if (contentType.startsWith("multipart/form-data")) request.form = await parseForm(body, contentType);
    } catch (error) {
      request.json = { unparsable: String(error) };
    }
    res.on("close", () => {
      if (!res.writableFinished) request.aborted = true;
    });
    const index = requests.push(request) - 1;
    const reply = check(request) ?? (await fake.respond(request, index));
    if (reply.delayMs) await new Promise((resolve) => setTimeout(resolve, reply.delayMs));
    if (res.destroyed) return;
    if (reply.drop) {
      req.socket.destroy();
      return;
    }
    const text = typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body);
    res.writeHead(reply.status, {
      "content-type": typeof reply.body === "string" ? "text/plain" : "application/json",
      ...(reply.cutAfter === undefined ? {} : { "content-length": String(Buffer.byteLength(text)) }),
      ...reply.headers,
    });
    if (reply.cutAfter !== undefined) {
      res.write(Buffer.from(text).subarray(0, reply.cutAfter), () =>
        setTimeout(() => req.socket.destroy(), 50),
      );
      return;
    }
    res.end(text);
  };
  const server = tls === undefined ? http.createServer(handler) : https.createServer(tls, handler);
  await new Promise<void>((resolve) => server.listen(port, "127.0.0.1", resolve));
  fake.url = `${tls === undefined ? "http" : "https"}://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return fake;
}

export function openAiError(status: number, message: string, type = "invalid_request_error"): Reply {
  return { status, body: { error: { message, type, param: null, code: null } } };
}

/** Answers n images (n from the request), with the given revised prompts. */
export function openAiImages(
  n: number,
  options: { revised?: string[]; base64?: string; format?: string } = {},
): Reply {
  return {
    status: 200,
    body: {
      created: 1765843200,
      ...(options.format ? { output_format: options.format } : {}),
      data: Array.from({ length: n }, (_, i) => ({
        b64_json: options.base64 ?? PNG_BASE64,
        ...(options.revised?.[i] !== undefined ? { revised_prompt: options.revised[i] } : {}),
      })),
      usage: { total_tokens: 100, input_tokens: 50, output_tokens: 50 },
    },
  };
}

function requestedN(request: RecordedRequest): number {
  const text = request.json?.n ?? request.form?.find((entry) => entry.name === "n")?.text ?? 1;
  return Number(text);
}

/** The images API: generations (JSON) and edits (multipart), bearer key. */
export function startFakeOpenAi(apiKey: string): Promise<FakeProvider> {
  return startFake(
    (request) => {
      if (
        request.method !== "POST" ||
        !["/v1/images/generations", "/v1/images/edits"].includes(request.path)
      ) {
        return openAiError(404, `Invalid URL (${request.method} ${request.path})`);
      }
      if (request.headers.authorization !== `Bearer ${apiKey}`) {
        return openAiError(401, `Incorrect API key provided: ${request.headers.authorization ?? "none"}.`);
      }
      const isEdit = request.path === "/v1/images/edits";
      if (isEdit && request.form === undefined)
        return openAiError(400, "The edits endpoint expects multipart/form-data.");
      if (!isEdit && request.json === undefined)
        return openAiError(400, "We could not parse the JSON body of your request.");
      const prompt = request.json?.prompt ?? request.form?.find((entry) => entry.name === "prompt")?.text;
      if (typeof prompt !== "string" || prompt === "")
        return openAiError(400, "Missing required parameter: 'prompt'.");
      if (isEdit && !request.form!.some((entry) => entry.name === "image[]" || entry.name === "image")) {
        return openAiError(400, "Missing required parameter: 'image'.");
      }
      return undefined;
    },
    (request) => openAiImages(requestedN(request)),
  );
}

export function geminiError(status: number, message: string, statusText = "INVALID_ARGUMENT"): Reply {
  return { status, body: { error: { code: status, message, status: statusText } } };
}

export function geminiReply(parts: unknown[], finishReason = "STOP"): Reply {
  return {
    status: 200,
    body: {
      candidates: [{ content: { role: "model", parts }, finishReason, index: 0 }],
      usageMetadata: { promptTokenCount: 10, candidatesTokenCount: 1290, totalTokenCount: 1300 },
      modelVersion: "gemini-3.1-flash-image",
    },
  };
}

/** generateContent with the key in x-goog-api-key. */
export function startFakeGemini(apiKey: string): Promise<FakeProvider> {
  return startFake(
    (request) => {
      const match = /^\/v1beta\/models\/([^/:]+):generateContent$/.exec(request.path);
      if (request.method !== "POST" || match === null)
        return geminiError(404, `Method not found: ${request.path}`, "NOT_FOUND");
      if (request.headers["x-goog-api-key"] !== apiKey) {
        return geminiError(400, "API key not valid. Please pass a valid API key.");
      }
      if (!Array.isArray(request.json?.contents))
        return geminiError(400, "Invalid JSON payload: contents is required.");
      return undefined;
    },
    () =>
      geminiReply([
        { text: "A lighthouse, redrawn." },
        { inlineData: { mimeType: "image/png", data: PNG_BASE64 } },
      ]),
  );
}
