// The types of fakeProvider.mjs, for the backend's tests.
import type { IncomingHttpHeaders } from 'node:http';

export const PNG_BASE64: string;
export const PNG_BYTES: Buffer;
export const JPEG_BASE64: string;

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
  headers: IncomingHttpHeaders;
  body: Buffer;
  /** Whatever JSON the client sent ({ unparsable } when it was not JSON). */
  json?: any;
  form?: FormEntry[];
  /** Set when the client went away before the answer was sent. */
  aborted: boolean;
  /** When the whole request had arrived (performance.now()). */
  at: number;
  /** When the answer was written (Date.now()). */
  answeredAt?: number;
}

export interface Reply {
  status?: number;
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
  /** The answer for requests that pass the checks; the usual one succeeds. */
  respond: Responder;
  /** Files served on GET by path, outside the API (and not recorded). */
  files: Map<string, ServedFile>;
  /** The picture of the usual answers. */
  image: string;
  setImage(base64: string): void;
  /** Answers from `answer` (undefined from it: the usual answer); undefined: the usual answers again. */
  setAnswer(answer: ((request: RecordedRequest) => Reply | undefined) | undefined): void;
  reset(): void;
  close(): Promise<void>;
}

export interface FakeOptions {
  /** 0 (the default) picks a free port. */
  port?: number;
  /** Serve HTTPS with this key and certificate. */
  tls?: { key: string | Buffer; cert: string | Buffer };
  /** The picture of the usual answers (PNG_BASE64). */
  imageBase64?: string;
}

export interface OpenAiOptions extends FakeOptions {
  /** The revised prompt of each image of the usual answers (none by default). */
  revisedPrompt?: string;
  /** How long the usual answer is held back. */
  answerAfterMs?: number;
}

export interface DefinedOpenAiOptions extends OpenAiOptions {
  /** Where the API lives under the fake's root ("/v1" as at api.openai.com). */
  prefix?: string;
}

type Rule = 'string' | 'integer' | 'boolean' | 'file' | readonly string[];

export const CREATE_IMAGE_FIELDS: Readonly<Record<string, Rule>>;
export const CREATE_IMAGE_EDIT_FIELDS: Readonly<Record<string, Rule>>;

export function bytesKind(bytes: Buffer): string;
export function filesOf(request: RecordedRequest): (FormEntry & { bytes: Buffer })[];
export function requestedN(request: RecordedRequest): number;
export function startFake(
  check: (request: RecordedRequest) => Reply | undefined,
  usual: (request: RecordedRequest, fake: FakeProvider) => Reply | Promise<Reply>,
  options?: FakeOptions,
): Promise<FakeProvider>;
export function openAiError(status: number, message: string, type?: string): Reply;
export function openAiImages(
  n: number,
  options?: { revised?: string[]; base64?: string; format?: string },
): Reply;
export function geminiError(status: number, message: string, statusText?: string): Reply;
export function geminiReply(parts: unknown[], finishReason?: string): Reply;
export function startFakeOpenAi(apiKey: string, options?: OpenAiOptions): Promise<FakeProvider>;
export function startFakeGemini(apiKey: string, options?: FakeOptions): Promise<FakeProvider>;
export function startDefinedOpenAi(apiKey: string, options?: DefinedOpenAiOptions): Promise<FakeProvider>;
export function startDefinedGemini(apiKey: string, options?: FakeOptions): Promise<FakeProvider>;
