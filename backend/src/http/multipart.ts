// multipart/form-data (RFC 7578) read from a body held whole in memory. Part
// contents are views into that body, not copies: reference images are large.
import { badRequest } from "./httpError.ts";

export interface FormPart {
  name: string;
  /** Present for file parts. */
  filename: string | undefined;
  contentType: string | undefined;
  data: Buffer;
}

/** The boundary parameter of a multipart/form-data content type, or undefined. */
export function multipartBoundary(contentType: string | undefined): string | undefined {
  if (contentType === undefined) return undefined;
  const [type, ...params] = splitParams(contentType);
  if (type?.toLowerCase() !== "multipart/form-data") return undefined;
  for (const param of params) {
    const [key, value] = param;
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

const CRLF = Buffer.from("\r\n");
const HEADER_END = Buffer.from("\r\n\r\n");

function malformed(): Error {
  return badRequest("上传的表单格式不正确（multipart/form-data）。");
}

function parsePartHeaders(block: string): { name: string; filename: string | undefined; contentType: string | undefined } {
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

export function parseMultipart(body: Buffer, boundary: string): FormPart[] {
  const delimiter = Buffer.from(`--${boundary}`);
  const nextDelimiter = Buffer.from(`\r\n--${boundary}`);
  // The first delimiter opens the body or follows a preamble line.
  let position: number;
  if (body.subarray(0, delimiter.length).equals(delimiter)) {
    position = delimiter.length;
  } else {
    const found = body.indexOf(nextDelimiter);
    if (found < 0) throw malformed();
    position = found + nextDelimiter.length;
  }
  const parts: FormPart[] = [];
  for (;;) {
    if (body[position] === 0x2d && body[position + 1] === 0x2d) return parts; // "--": the closing delimiter
    // Transport padding, then the line break that ends the delimiter line.
    while (body[position] === 0x20 || body[position] === 0x09) position++;
    if (!body.subarray(position, position + 2).equals(CRLF)) throw malformed();
    position += 2;
    const headerEnd = body.indexOf(HEADER_END, position);
    // A part without headers starts its content right after the delimiter line.
    const headerBlock = body.subarray(position, position + 2).equals(CRLF) ? "" : headerEnd < 0 ? undefined : body.toString("utf8", position, headerEnd);
    if (headerBlock === undefined) throw malformed();
    const contentStart = headerBlock === "" ? position + 2 : headerEnd + HEADER_END.length;
    const contentEnd = body.indexOf(nextDelimiter, contentStart);
    if (contentEnd < 0) throw malformed();
    parts.push({ ...parsePartHeaders(headerBlock), data: body.subarray(contentStart, contentEnd) });
    position = contentEnd + nextDelimiter.length;
  }
}
