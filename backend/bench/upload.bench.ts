// Measures the service's overhead on a large edit: 4 reference images of 5 MB
// each. Compares the time from the job's POST to its result being available with
// the same provider exchange made directly with the OpenAI SDK, in one run,
// against one fake provider on loopback. Prints the ratio of the medians.
//
// Run: npm run bench   (builds the bundle first)
import crypto from "node:crypto";
import http from "node:http";
import type { AddressInfo } from "node:net";
import OpenAI from "openai";
import { api, createProfile, startService, TEST_TOKEN, TOKEN_HEADER } from "../test/helpers/service.ts";

const IMAGE_COUNT = 4;
const IMAGE_BYTES = 5 * 1024 * 1024;
const RESULT_BYTES = 1536 * 1024;
const ROUNDS = 10;
const WARMUP = 2;
const KEY = "sk-bench-0000";

function fakeImage(size: number): Buffer {
  const bytes = crypto.randomBytes(size);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(bytes);
  return bytes;
}

const resultBase64 = fakeImage(RESULT_BYTES).toString("base64");
const images = Array.from({ length: IMAGE_COUNT }, () => fakeImage(IMAGE_BYTES));

// The provider reads the whole upload and answers one image, as the edits endpoint does.
let received = 0;
const provider = http.createServer((req, res) => {
  let size = 0;
  req.on("data", (chunk: Buffer) => (size += chunk.length));
  req.on("end", () => {
    received = size;
    const body = JSON.stringify({ created: 1, data: [{ b64_json: resultBase64 }], output_format: "png" });
    res.writeHead(200, { "content-type": "application/json", "content-length": Buffer.byteLength(body) });
    res.end(body);
  });
});
await new Promise<void>((resolve) => provider.listen(0, "127.0.0.1", resolve));
const providerUrl = `http://127.0.0.1:${(provider.address() as AddressInfo).port}/v1`;

const service = await startService();
const profile = await createProfile(service, {
  name: "bench",
  type: "openai",
  baseUrl: providerUrl,
  model: "gpt-image-2",
  mode: "normal",
  apiKey: KEY,
});
const fields = { size: "1024x1024", quality: "high", output_format: "png", moderation: "auto" };

async function direct(): Promise<number> {
  const started = performance.now();
  const client = new OpenAI({ apiKey: KEY, baseURL: providerUrl, maxRetries: 0 });
  const response = await client.images.edit({
    model: "gpt-image-2",
    prompt: "combine the references",
    n: 1,
    ...fields,
    image: images.map((bytes, i) => new File([bytes], `input-${i + 1}.png`, { type: "image/png" })),
  } as OpenAI.Images.ImageEditParamsNonStreaming);
  if (response.data?.[0]?.b64_json?.length !== resultBase64.length) throw new Error("direct: wrong result");
  return performance.now() - started;
}

/** The form as a browser writes it: encoded natively, piece after piece. */
function encodeForm(boundary: string): Buffer[] {
  const text = (name: string, value: string) =>
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`);
  const pieces: Buffer[] = [
    text("profileId", profile.id),
    text("maxRetries", "0"),
    text("prompt", "combine the references"),
    text("n", "1"),
  ];
  for (const [name, value] of Object.entries(fields)) pieces.push(text(name, value));
  images.forEach((bytes, i) => {
    pieces.push(
      Buffer.from(
        `--${boundary}\r\nContent-Disposition: form-data; name="images"; filename="input-${i + 1}.png"\r\nContent-Type: image/png\r\n\r\n`,
      ),
      bytes,
      Buffer.from("\r\n"),
    );
  });
  pieces.push(Buffer.from(`--${boundary}--\r\n`));
  return pieces;
}

function post(pieces: Buffer[], boundary: string): Promise<string> {
  const length = pieces.reduce((sum, piece) => sum + piece.length, 0);
  return new Promise((resolve, reject) => {
    const req = http.request(`${service.url}/api/images/generate`, {
      method: "POST",
      headers: {
        "content-type": `multipart/form-data; boundary=${boundary}`,
        "content-length": length,
        [TOKEN_HEADER]: TEST_TOKEN,
      },
    });
    req.once("response", (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () =>
        res.statusCode === 202
          ? resolve(JSON.parse(text).jobId)
          : reject(new Error(`submit answered ${res.statusCode}: ${text}`)),
      );
    });
    req.once("error", reject);
    for (const piece of pieces) req.write(piece);
    req.end();
  });
}

async function viaService(): Promise<number> {
  const started = performance.now();
  const boundary = `----bench${crypto.randomBytes(8).toString("hex")}`;
  const jobId = await post(encodeForm(boundary), boundary);
  submitTimes.push(performance.now() - started);
  for (;;) {
    const answer = await api(service, "GET", `/api/images/jobs/${jobId}`);
    service.answers.length = 0;
    if (answer.body.status === "succeeded") {
      if (answer.body.result.images[0].base64.length !== resultBase64.length)
        throw new Error("service: wrong result");
      return performance.now() - started;
    }
    if (answer.body.status === "failed") throw new Error(`service: ${answer.body.error}`);
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

const submitTimes: number[] = [];
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const directTimes: number[] = [];
const serviceTimes: number[] = [];
try {
  for (let round = 0; round < WARMUP + ROUNDS; round++) {
    // Alternate the order so neither side always runs on a warmer machine.
    const pair =
      round % 2 === 0 ? [await direct(), await viaService()] : [await viaService(), await direct()].reverse();
    if (received < IMAGE_COUNT * IMAGE_BYTES) throw new Error(`the provider received only ${received} bytes`);
    if (round >= WARMUP) {
      directTimes.push(pair[0]!);
      serviceTimes.push(pair[1]!);
    }
  }
  const ratio = median(serviceTimes) / median(directTimes);
  console.log(`upload of ${IMAGE_COUNT} x ${IMAGE_BYTES / 1024 / 1024} MB, ${ROUNDS} rounds`);
  console.log(`direct SDK exchange: median ${median(directTimes).toFixed(1)} ms`);
  console.log(`through the service (POST to result available): median ${median(serviceTimes).toFixed(1)} ms`);
  console.log(`of which the POST until its answer: median ${median(submitTimes).toFixed(1)} ms`);
  if (process.env.BENCH_VERBOSE)
    console.log(service.lines.filter((line) => line.includes("succeeded")).join("\n"));
  console.log(`ratio ${ratio.toFixed(2)} (target <= 1.5)`);
} finally {
  await service.stop();
  provider.close();
}
