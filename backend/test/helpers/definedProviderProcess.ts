// The fakes of ./definedProviders.ts as a process of their own, for tests that
// run outside this package (the end-to-end tests of the window):
//   node definedProviderProcess.ts <openai|gemini> <apiKey>
// with VRD_FAKE_TLS_KEY and VRD_FAKE_TLS_CERT naming PEM files to serve HTTPS.
// It writes one line "FAKE_URLS=<provider url> <control url>" and serves, on
// the control URL, GET /requests (what the provider received, file parts as
// their media type, kind, size and Base64) and POST /replies (a JSON array of
// answers for the next requests, by position; null keeps the fake's own).
import fs from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { bytesKind, startDefinedGemini, startDefinedOpenAi } from "./definedProviders.ts";
import type { Reply } from "./fakeProvider.ts";

const [kind, apiKey] = process.argv.slice(2);
if ((kind !== "openai" && kind !== "gemini") || !apiKey) throw new Error("usage: <openai|gemini> <apiKey>");
const keyFile = process.env.VRD_FAKE_TLS_KEY;
const certFile = process.env.VRD_FAKE_TLS_CERT;
const tls =
  keyFile && certFile ? { key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) } : undefined;
const fake =
  kind === "openai" ? await startDefinedOpenAi(apiKey, { tls }) : await startDefinedGemini(apiKey, { tls });
const own = fake.respond;
let replies: Array<Reply | null> = [];
fake.respond = (request, index) => replies[index] ?? own(request, index);

const control = http.createServer(async (req, res) => {
  if (req.method === "POST" && req.url === "/replies") {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    replies = JSON.parse(Buffer.concat(chunks).toString("utf8"));
    fake.requests.length = 0;
    res.end("{}");
    return;
  }
  const requests = fake.requests.map((request) => ({
    method: request.method,
    path: request.path,
    headers: request.headers,
    json: request.json,
    form: request.form?.map((entry) =>
      entry.bytes === undefined
        ? { name: entry.name, text: entry.text }
        : {
            name: entry.name,
            filename: entry.filename,
            type: entry.type,
            kind: bytesKind(entry.bytes),
            size: entry.bytes.length,
          },
    ),
  }));
  res.setHeader("content-type", "application/json");
  res.end(JSON.stringify(requests));
});
await new Promise<void>((resolve) => control.listen(0, "127.0.0.1", resolve));
process.stdout.write(`FAKE_URLS=${fake.url} http://127.0.0.1:${(control.address() as AddressInfo).port}\n`);
// Ends with the test that started it.
process.stdin.resume();
process.stdin.on("end", () => process.exit(0));
