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

// The parts of a multipart body in order, through the platform's own form reader (not the service's).
async function parseMultipart(body: Buffer, contentType: string): Promise<FormPart[]> {
  const form = await new Response(new Uint8Array(body), {
    headers: { "content-type": contentType },
  }).formData();
  const parts: FormPart[] = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === "string") {
      parts.push({ name, data: Buffer.from(value, "utf8"), text: value });
      continue;
    }
    const data = Buffer.from(await value.arrayBuffer());
    parts.push({
      name,
      filename: value.name,
      ...(value.type !== "" ? { contentType: value.type } : {}),
      data,
      text: data.toString("utf8"),
    });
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
          ? { parts: await parseMultipart(body, contentType) }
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
