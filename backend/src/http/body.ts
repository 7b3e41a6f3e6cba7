import type { IncomingMessage } from "node:http";
import { HttpError } from "./httpError.ts";

export interface ReceivedBody {
  /** The body as it arrived, not joined. */
  chunks: Buffer[];
  size: number;
}

/** Whether the request's declared length is over limit bytes, so that it is refused before it is read. */
export function declaredOver(req: IncomingMessage, limit: number): boolean {
  const declared = Number(req.headers["content-length"]);
  return Number.isFinite(declared) && declared > limit;
}

/**
 * Reads the whole request body, refusing one larger than limit bytes. A refused
 * body is left unread (the answer then closes the connection).
 */
export function readBody(
  req: IncomingMessage,
  limit: number,
  tooLargeMessage: string,
): Promise<ReceivedBody> {
  return new Promise((resolve, reject) => {
    if (declaredOver(req, limit)) {
      reject(new HttpError(413, tooLargeMessage));
      return;
    }
    const chunks: Buffer[] = [];
    let size = 0;
    const onData = (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) {
        cleanup();
        req.pause();
        reject(new HttpError(413, tooLargeMessage));
        return;
      }
      chunks.push(chunk);
    };
    const onEnd = () => {
      cleanup();
      resolve({ chunks, size });
    };
    const onError = () => {
      cleanup();
      reject(new HttpError(400, "上传中断。"));
    };
    const cleanup = () => {
      req.off("data", onData);
      req.off("end", onEnd);
      req.off("error", onError);
    };
    req.on("data", onData);
    req.on("end", onEnd);
    req.on("error", onError);
  });
}

export async function readJsonBody(req: IncomingMessage): Promise<unknown> {
  const body = await readBody(req, 1024 * 1024, "请求体过大。");
  const text = Buffer.concat(body.chunks, body.size).toString("utf8");
  if (text.trim() === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(400, "请求体不是有效的 JSON。");
  }
}
