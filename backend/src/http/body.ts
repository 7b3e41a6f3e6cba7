import type { IncomingMessage } from "node:http";
import { HttpError } from "./httpError.ts";

/** Reads the whole request body, refusing one larger than limit bytes. */
export async function readBody(req: IncomingMessage, limit: number, tooLargeMessage: string): Promise<Buffer> {
  const declared = Number(req.headers["content-length"]);
  if (Number.isFinite(declared) && declared > limit) throw new HttpError(413, tooLargeMessage);
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > limit) throw new HttpError(413, tooLargeMessage);
    chunks.push(chunk as Buffer);
  }
  return chunks.length === 1 ? chunks[0]! : Buffer.concat(chunks, size);
}

export async function readJsonBody(req: IncomingMessage): Promise<unknown> {
  const body = await readBody(req, 1024 * 1024, "请求体过大。");
  const text = body.toString("utf8");
  if (text.trim() === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(400, "请求体不是有效的 JSON。");
  }
}
