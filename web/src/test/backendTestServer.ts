// A stand-in for the local backend service on loopback, for the client's tests: it records every
// request exactly as it arrived (method, path, headers, raw body, multipart parts in order) and answers
// through the test's route function.

import http from "node:http";
import type { AddressInfo } from "node:net";

export interface FormPart {
  name: string;
  filename?: string;
  contentType?: string;
  data: Buffer;
  text: string;
}

export interface RecordedRequest {
  method: string;
  path: string;
  headers: http.IncomingHttpHeaders;
  body: Buffer;
  parts?: FormPart[];
}

export type Answer = { status?: number; json?: unknown; text?: string; headers?: Record<string, string> };
export type Route = (request: RecordedRequest) => Answer | Promise<Answer>;

export interface TestBackend {
  url: string;
  requests: RecordedRequest[];
  close(): Promise<void>;
}

function parseMultipart(body: Buffer, contentType: string): FormPart[] {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType);
  if (!boundary) return [];
  const delimiter = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const parts: FormPart[] = [];
  let start = body.indexOf(delimiter);
  while (start >= 0) {
    const next = body.indexOf(delimiter, start + delimiter.length);
    if (next < 0) break;
    const chunk = body.subarray(start + delimiter.length + 2, next - 2); // skip CRLF after the delimiter and before the next
    const headerEnd = chunk.indexOf("\r\n\r\n");
    const headerText = chunk.subarray(0, headerEnd).toString("utf8");
    const data = chunk.subarray(headerEnd + 4);
    const disposition = /content-disposition:[^\r\n]*/i.exec(headerText)?.[0] ?? "";
    const type = /content-type:\s*([^\r\n]+)/i.exec(headerText)?.[1];
    const filename = /filename="([^"]*)"/.exec(disposition)?.[1];
    parts.push({
      name: /name="([^"]*)"/.exec(disposition)?.[1] ?? "",
      ...(filename !== undefined ? { filename } : {}),
      ...(type !== undefined ? { contentType: type.trim() } : {}),
      data: Buffer.from(data),
      text: data.toString("utf8"),
    });
    start = next;
  }
  return parts;
}

export function startTestBackend(route: Route): Promise<TestBackend> {
  const requests: RecordedRequest[] = [];
  const server = http.createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", async () => {
      const body = Buffer.concat(chunks);
      const contentType = req.headers["content-type"] ?? "";
      const recorded: RecordedRequest = {
        method: req.method ?? "",
        path: req.url ?? "",
        headers: req.headers,
        body,
        ...(contentType.startsWith("multipart/form-data")
          ? { parts: parseMultipart(body, contentType) }
          : {}),
      };
      requests.push(recorded);
      let answer: Answer;
      try {
        answer = await route(recorded);
      } catch (failure) {
        answer = { status: 500, text: String(failure) };
      }
      const payload = answer.json !== undefined ? JSON.stringify(answer.json) : (answer.text ?? "");
      res.writeHead(answer.status ?? 200, {
        "content-type": answer.json !== undefined ? "application/json" : "text/plain; charset=utf-8",
        ...answer.headers,
      });
      res.end(payload);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as AddressInfo;
      resolve({
        url: `http://127.0.0.1:${port}`,
        requests,
        close: () =>
          new Promise<void>((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      });
    });
  });
}
