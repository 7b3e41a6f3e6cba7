// multipart/form-data (RFC 7578) read with busboy as the body arrives. The body
// is counted as it streams and refused once it passes its limit, so a form
// larger than the limit is never held; the parts' contents stay views into the
// received chunks: reference images run to hundreds of MiB, and every copy of
// them into fresh memory costs time.
import type { Readable } from "node:stream";
import busboy from "busboy";
import { badRequest, HttpError } from "./httpError.ts";

export interface FormPart {
  name: string;
  /** Present for file parts. */
  filename: string | undefined;
  contentType: string | undefined;
  /** The content, as views into the received chunks. */
  chunks: Buffer[];
  size: number;
}

export function partText(part: FormPart): string {
  return Buffer.concat(part.chunks, part.size).toString("utf8");
}

/** The boundary parameter of a multipart/form-data content type, or undefined. */
export function multipartBoundary(contentType: string | undefined): string | undefined {
  if (contentType === undefined) return undefined;
  const [type, ...params] = splitParams(contentType);
  if (type?.toLowerCase() !== "multipart/form-data") return undefined;
  for (const [key, value] of params) {
    if (key === "boundary" && value.length >= 1 && value.length <= 70) return value;
  }
  return undefined;
}

/** "type; a=1; b="x"" -> ["type", ["a","1"], ["b","x"]], keys lower-cased, quotes and escapes removed. */
function splitParams(header: string): [string, ...Array<[string, string]>] {
  const semicolon = header.indexOf(";");
  const head = (semicolon < 0 ? header : header.slice(0, semicolon)).trim();
  const params: Array<[string, string]> = [];
  let i = semicolon < 0 ? header.length : semicolon + 1;
  while (i < header.length) {
    while (i < header.length && (header[i] === " " || header[i] === "\t" || header[i] === ";")) i++;
    const eq = header.indexOf("=", i);
    if (eq < 0) break;
    const key = header.slice(i, eq).trim().toLowerCase();
    i = eq + 1;
    let value = "";
    if (header[i] === '"') {
      i++;
      while (i < header.length && header[i] !== '"') {
        if (header[i] === "\\" && i + 1 < header.length) i++;
        value += header[i];
        i++;
      }
      i++;
    } else {
      const end = header.indexOf(";", i);
      value = header.slice(i, end < 0 ? header.length : end).trim();
      i = end < 0 ? header.length : end;
    }
    params.push([key, value]);
  }
  return [head, ...params];
}

function malformed(): Error {
  return badRequest("上传的表单格式不正确（multipart/form-data）。");
}

/** What a form's reading is bounded by: its whole size, and the answer when it is larger. */
export interface FormLimit {
  bytes: number;
  tooLargeMessage: string;
}

/**
 * Reads the form that `body` streams, with the given boundary, into its parts
 * in their order. A body larger than the limit is refused with 413 as soon as
 * it passes the limit and is left unread from there (the answer then closes the
 * connection); a malformed form, or one that holds no form-data part, is
 * refused with 400.
 */
export function readMultipart(body: Readable, boundary: string, limit: FormLimit): Promise<FormPart[]> {
  return new Promise((resolve, reject) => {
    const form = busboy({
      headers: { "content-type": `multipart/form-data; boundary="${boundary.replace(/["\\]/g, "\\$&")}"` },
      // File names as the page's FormData writes them: UTF-8, with their folders if any.
      defParamCharset: "utf8",
      preservePath: true,
      // The whole body's limit bounds every part; no part is cut short on its own.
      limits: { fieldSize: Infinity, fileSize: Infinity },
    });
    const parts: FormPart[] = [];
    let size = 0;
    let settled = false;
    const fail = (error: Error) => {
      if (settled) return;
      settled = true;
      body.unpipe(form);
      body.pause();
      body.off("data", count);
      form.destroy();
      reject(error);
    };
    const count = (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit.bytes) fail(new HttpError(413, limit.tooLargeMessage));
    };

    form.on("field", (name: string | undefined, value: string) => {
      if (name === undefined) return fail(malformed());
      const bytes = Buffer.from(value, "utf8");
      parts.push({ name, filename: undefined, contentType: undefined, chunks: [bytes], size: bytes.length });
    });
    form.on("file", (name: string | undefined, content: Readable, info: busboy.FileInfo) => {
      if (name === undefined) {
        content.resume();
        return fail(malformed());
      }
      const part: FormPart = {
        name,
        filename: info.filename,
        contentType: info.mimeType,
        chunks: [],
        size: 0,
      };
      parts.push(part);
      content.on("data", (chunk: Buffer) => {
        part.chunks.push(chunk);
        part.size += chunk.length;
      });
      // A part cut off by the end of the body is the form's error, reported below.
      content.on("error", () => undefined);
    });
    form.on("error", () => fail(malformed()));
    form.on("close", () => {
      if (settled) return;
      if (parts.length === 0) return fail(malformed());
      settled = true;
      body.off("data", count);
      resolve(parts);
    });
    body.on("error", () => fail(new HttpError(400, "上传中断。")));
    // Counted before busboy sees the chunk, so nothing past the limit is parsed.
    body.on("data", count);
    body.pipe(form);
  });
}
