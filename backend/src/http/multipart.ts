// multipart/form-data (RFC 7578) read from a body received as a list of
// chunks. The parts' contents stay views into those chunks: reference images
// run to hundreds of MiB, and every copy of them into fresh memory costs time.
import { badRequest } from "./httpError.ts";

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

/** Chunks addressed as one byte sequence. */
class ChunkedBytes {
  readonly length: number;
  private readonly chunks: Buffer[];
  private readonly starts: number[];

  constructor(chunks: Buffer[]) {
    this.chunks = chunks;
    this.starts = [];
    let offset = 0;
    for (const chunk of chunks) {
      this.starts.push(offset);
      offset += chunk.length;
    }
    this.length = offset;
  }

  /** Index of the chunk holding position (position < length). */
  private chunkAt(position: number): number {
    let low = 0;
    let high = this.chunks.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (this.starts[mid]! <= position) low = mid;
      else high = mid - 1;
    }
    return low;
  }

  /** Views of the range [start, end). */
  views(start: number, end: number): Buffer[] {
    const views: Buffer[] = [];
    if (start >= end) return views;
    for (let index = this.chunkAt(start); index < this.chunks.length && this.starts[index]! < end; index++) {
      const chunk = this.chunks[index]!;
      const from = Math.max(0, start - this.starts[index]!);
      const to = Math.min(chunk.length, end - this.starts[index]!);
      views.push(from === 0 && to === chunk.length ? chunk : chunk.subarray(from, to));
    }
    return views;
  }

  /** A copy of a short range. */
  copy(start: number, end: number): Buffer {
    return Buffer.concat(this.views(start, Math.min(end, this.length)));
  }

  startsWith(position: number, bytes: Buffer): boolean {
    return (
      position + bytes.length <= this.length && this.copy(position, position + bytes.length).equals(bytes)
    );
  }

  byteAt(position: number): number | undefined {
    if (position < 0 || position >= this.length) return undefined;
    const index = this.chunkAt(position);
    return this.chunks[index]![position - this.starts[index]!];
  }

  /** First position at or after from where needle occurs, also across chunk borders; -1 when none. */
  indexOf(needle: Buffer, from: number): number {
    if (from >= this.length) return -1;
    for (let index = this.chunkAt(from); index < this.chunks.length; index++) {
      const chunk = this.chunks[index]!;
      const base = this.starts[index]!;
      const local = Math.max(0, from - base);
      const found = chunk.indexOf(needle, local);
      if (found >= 0) return base + found;
      // A match that starts in this chunk's last bytes and ends in the next ones.
      const tailStart = Math.max(local, chunk.length - (needle.length - 1));
      if (index + 1 < this.chunks.length && tailStart < chunk.length) {
        const window = this.copy(base + tailStart, base + chunk.length + needle.length - 1);
        const straddling = window.indexOf(needle);
        if (straddling >= 0) return base + tailStart + straddling;
      }
    }
    return -1;
  }
}

const CRLF = Buffer.from("\r\n");
const HEADER_END = Buffer.from("\r\n\r\n");
const MAX_HEADER_BYTES = 16 * 1024;

function malformed(): Error {
  return badRequest("上传的表单格式不正确（multipart/form-data）。");
}

function parsePartHeaders(block: string): {
  name: string;
  filename: string | undefined;
  contentType: string | undefined;
} {
  let name: string | undefined;
  let filename: string | undefined;
  let contentType: string | undefined;
  for (const line of block.split("\r\n")) {
    const colon = line.indexOf(":");
    if (colon <= 0) continue;
    const key = line.slice(0, colon).trim().toLowerCase();
    const value = line.slice(colon + 1).trim();
    if (key === "content-disposition") {
      const [kind, ...params] = splitParams(value);
      if (kind.toLowerCase() !== "form-data") throw malformed();
      for (const [param, paramValue] of params) {
        if (param === "name") name = paramValue;
        else if (param === "filename") filename = paramValue;
      }
    } else if (key === "content-type") {
      contentType = value.toLowerCase();
    }
  }
  if (name === undefined) throw malformed();
  return { name, filename, contentType };
}

export function parseMultipart(chunks: Buffer[], boundary: string): FormPart[] {
  const body = new ChunkedBytes(chunks);
  const delimiter = Buffer.from(`--${boundary}`);
  const nextDelimiter = Buffer.from(`\r\n--${boundary}`);
  // The first delimiter opens the body or follows a preamble line.
  let position: number;
  if (body.startsWith(0, delimiter)) {
    position = delimiter.length;
  } else {
    const found = body.indexOf(nextDelimiter, 0);
    if (found < 0) throw malformed();
    position = found + nextDelimiter.length;
  }
  const parts: FormPart[] = [];
  for (;;) {
    if (body.byteAt(position) === 0x2d && body.byteAt(position + 1) === 0x2d) return parts; // "--" closes the body
    // Transport padding, then the line break that ends the delimiter line.
    while (body.byteAt(position) === 0x20 || body.byteAt(position) === 0x09) position++;
    if (!body.startsWith(position, CRLF)) throw malformed();
    position += CRLF.length;
    const headerEnd = body.indexOf(HEADER_END, position);
    if (headerEnd < 0 || headerEnd - position > MAX_HEADER_BYTES) throw malformed();
    const headers = parsePartHeaders(body.copy(position, headerEnd).toString("utf8"));
    const contentStart = headerEnd + HEADER_END.length;
    const contentEnd = body.indexOf(nextDelimiter, contentStart);
    if (contentEnd < 0) throw malformed();
    parts.push({ ...headers, chunks: body.views(contentStart, contentEnd), size: contentEnd - contentStart });
    position = contentEnd + nextDelimiter.length;
  }
}
