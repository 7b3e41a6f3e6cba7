import assert from "node:assert/strict";
import http from "node:http";
import type { AddressInfo } from "node:net";
import zlib from "node:zlib";
import { after, before, test } from "node:test";
import { nodeFetch } from "../src/providers/nodeFetch.ts";

interface Seen {
  path: string;
  method: string;
  headers: http.IncomingHttpHeaders;
  body: Buffer;
}

function startServer(
  handle: (seen: Seen, res: http.ServerResponse) => void,
): Promise<{ url: string; seen: Seen[]; server: http.Server }> {
  const seen: Seen[] = [];
  const server = http.createServer(async (req, res) => {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const entry = {
      path: req.url ?? "",
      method: req.method ?? "",
      headers: req.headers,
      body: Buffer.concat(chunks),
    };
    seen.push(entry);
    handle(entry, res);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({ url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`, seen, server }),
    ),
  );
}

let home: Awaited<ReturnType<typeof startServer>>;
let elsewhere: Awaited<ReturnType<typeof startServer>>;

before(async () => {
  elsewhere = await startServer((_seen, res) => res.end("elsewhere"));
  home = await startServer((seen, res) => {
    if (seen.path === "/moved-here") return void res.writeHead(307, { location: "/target" }).end();
    if (seen.path === "/moved-away")
      return void res.writeHead(307, { location: `${elsewhere.url}/target` }).end();
    if (seen.path === "/see-other") return void res.writeHead(303, { location: "/target" }).end();
    if (seen.path === "/gzip")
      return void res
        .writeHead(200, { "content-encoding": "gzip", "content-type": "application/json" })
        .end(zlib.gzipSync('{"ok":true}'));
    if (seen.path === "/slow") return void setTimeout(() => res.end("late"), 5000);
    res.writeHead(201, { "x-answer": "yes" }).end(`got ${seen.body.length}`);
  });
});
after(() => {
  home.server.closeAllConnections();
  home.server.close();
  elsewhere.server.closeAllConnections();
  elsewhere.server.close();
});

test("form data goes out as one multipart body the platform can read back, with its length", async () => {
  const form = new FormData();
  form.append("prompt", "a\r\nb");
  form.append("image[]", new File([Buffer.alloc(200000, 1)], "input-1.png", { type: "image/png" }));
  form.append("image[]", new File([Buffer.from("second")], 'a"b.jpeg', { type: "image/jpeg" }));
  const response = await nodeFetch(`${home.url}/upload`, {
    method: "POST",
    body: form,
    headers: { authorization: "Bearer k" },
  });
  assert.equal(response.status, 201);
  assert.equal(response.headers.get("x-answer"), "yes");
  const request = home.seen.at(-1)!;
  assert.equal(Number(request.headers["content-length"]), request.body.length);
  const parsed = await new Response(request.body, {
    headers: { "content-type": request.headers["content-type"]! },
  }).formData();
  const entries = [...parsed.entries()];
  assert.equal(entries[0]![1], "a\r\nb");
  assert.deepEqual(
    entries.map(([name, value]) => [
      name,
      typeof value === "string" ? "text" : value.name,
      typeof value === "string" ? 0 : value.size,
    ]),
    [
      ["prompt", "text", 0],
      ["image[]", "input-1.png", 200000],
      ["image[]", 'a"b.jpeg', 6],
    ],
  );
  assert.equal(await response.text(), `got ${request.body.length}`);
});

test("redirects are followed; the key stays behind when the redirect leaves the origin", async () => {
  const headers = {
    authorization: "Bearer secret",
    "x-goog-api-key": "secret",
    "content-type": "application/json",
  };
  const same = await nodeFetch(`${home.url}/moved-here`, { method: "POST", body: "{}", headers });
  assert.equal(same.status, 201);
  assert.equal(home.seen.at(-1)!.headers.authorization, "Bearer secret");
  assert.equal(home.seen.at(-1)!.body.toString(), "{}");
  const away = await nodeFetch(`${home.url}/moved-away`, { method: "POST", body: "{}", headers });
  assert.equal(await away.text(), "elsewhere");
  assert.equal(elsewhere.seen.at(-1)!.headers.authorization, undefined);
  assert.equal(elsewhere.seen.at(-1)!.headers["x-goog-api-key"], undefined);
  const seeOther = await nodeFetch(`${home.url}/see-other`, { method: "POST", body: "{}", headers });
  assert.equal(seeOther.status, 201);
  assert.equal(home.seen.at(-1)!.method, "GET");
});

test("compressed answers are decoded", async () => {
  const response = await nodeFetch(`${home.url}/gzip`);
  assert.deepEqual(await response.json(), { ok: true });
});

test("an abort ends the request with an AbortError, and a refused connection is a fetch failure", async () => {
  const controller = new AbortController();
  setTimeout(() => controller.abort(), 50);
  await assert.rejects(
    nodeFetch(`${home.url}/slow`, { signal: controller.signal }),
    (error: any) => error.name === "AbortError",
  );
  await assert.rejects(
    nodeFetch("http://127.0.0.1:9/"),
    (error: any) => error instanceof TypeError && /fetch failed/.test(error.message),
  );
});
