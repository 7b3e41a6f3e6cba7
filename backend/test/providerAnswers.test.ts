// What the service makes of a provider's answer, answer kind by answer kind,
// for both provider kinds: pictures count only when their bytes are pictures
// (typed by those bytes), and every odd answer fails the job in words that say
// what happened, without a second paid call.
import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
import {
  geminiReply,
  JPEG_BASE64,
  PNG_BASE64,
  PNG_BYTES,
  startFakeGemini,
  startFakeOpenAi,
  type FakeProvider,
  type Reply,
  type ServedFile,
} from "../../e2e/fakeProvider.mjs";
import { api, jobForm, startService, submitJob, waitForJob, type RunningService } from "./helpers/service.ts";
import { createProfileId, geminiProfile, openAiProfile } from "./helpers/profiles.ts";

const OPENAI_KEY = "sk-test-answers-0e9d8c7b";
const GEMINI_KEY = "AIzaSy-test-answers-4f3e2d";
const OPENAI_FIELDS = { size: "auto", quality: "auto", output_format: "png", moderation: "auto" };

const TEXT = Buffer.from("not a picture: the relay's quota is used up");
const JPEG_BYTES = Buffer.from(JPEG_BASE64, "base64");
const WEBP_BYTES = Buffer.concat([Buffer.from("RIFF"), Buffer.from([26, 0, 0, 0]), Buffer.from("WEBPVP8L")]);
const GIF_BYTES = Buffer.from("GIF89a\x01\x00\x01\x00\x00\x00\x00;", "latin1");
const b64 = (bytes: Buffer) => bytes.toString("base64");

let service: RunningService;
let openai: FakeProvider;
let gemini: FakeProvider;
const profiles = { openai: "", gemini: "" };

before(async () => {
  [service, openai, gemini] = await Promise.all([
    startService(),
    startFakeOpenAi(OPENAI_KEY),
    startFakeGemini(GEMINI_KEY),
  ]);
  profiles.openai = await createProfileId(service, openAiProfile(openai, OPENAI_KEY));
  profiles.gemini = await createProfileId(service, geminiProfile(gemini, GEMINI_KEY));
});
after(async () => {
  await service.stop();
  await Promise.all([openai.close(), gemini.close()]);
});
beforeEach(() => {
  openai.reset();
  gemini.reset();
});

type Kind = "openai" | "gemini";
type Expected = { images: Array<{ base64: string; mediaType: string }> } | { error: RegExp };

interface AnswerCase {
  label: string;
  kind: Kind;
  /** The answer, given the provider's URL (for links to its files). */
  reply: (url: string) => Reply;
  files?: Record<string, ServedFile>;
  n?: number;
  expected: Expected;
}

const openAiData = (items: unknown[]): Reply => ({ status: 200, body: { created: 1765843200, data: items } });
const inline = (mimeType: string, bytes: Buffer | string) => ({
  inlineData: { mimeType, data: typeof bytes === "string" ? bytes : b64(bytes) },
});
const png = { base64: PNG_BASE64, mediaType: "image/png" };
const jsonText = (text: string): Reply => ({
  status: 200,
  body: text,
  headers: { "content-type": "application/json" },
});
const CUT_BODY = JSON.stringify({ created: 1, data: [{ b64_json: b64(Buffer.alloc(3000, 7)) }] });

const CASES: AnswerCase[] = [
  // Pictures and their media types.
  ...(
    [
      ["PNG", PNG_BYTES, "image/png"],
      ["JPEG", JPEG_BYTES, "image/jpeg"],
      ["WebP", WEBP_BYTES, "image/webp"],
      ["GIF", GIF_BYTES, "image/gif"],
    ] as const
  ).flatMap(([name, bytes, mediaType]): AnswerCase[] => [
    {
      label: `${name} bytes, typed by their signature`,
      kind: "openai",
      reply: () => openAiData([{ b64_json: b64(bytes) }]),
      expected: { images: [{ base64: b64(bytes), mediaType }] },
    },
    {
      label: `${name} bytes called image/png`,
      kind: "gemini",
      reply: () => geminiReply([inline("image/png", bytes)]),
      expected: { images: [{ base64: b64(bytes), mediaType }] },
    },
  ]),
  {
    label: "a data URL whose declared type is not its bytes'",
    kind: "openai",
    reply: () => openAiData([{ b64_json: `data:image/png;base64,${JPEG_BASE64}` }]),
    expected: { images: [{ base64: JPEG_BASE64, mediaType: "image/jpeg" }] },
  },
  {
    label: "a data URL inline",
    kind: "gemini",
    reply: () => geminiReply([inline("image/webp", `data:image/webp;base64,${PNG_BASE64}`)]),
    expected: { images: [png] },
  },
  {
    label: "a link to a picture is fetched",
    kind: "openai",
    reply: (url) => openAiData([{ url: `${url}/files/out.png` }]),
    files: { "/files/out.png": { type: "application/octet-stream", bytes: PNG_BYTES } },
    expected: { images: [png] },
  },
  {
    label: "a file link to a picture is fetched",
    kind: "gemini",
    reply: (url) => geminiReply([{ fileData: { mimeType: "image/png", fileUri: `${url}/files/out.jpg` } }]),
    files: { "/files/out.jpg": { type: "image/png", bytes: JPEG_BYTES } },
    expected: { images: [{ base64: JPEG_BASE64, mediaType: "image/jpeg" }] },
  },

  // Bytes that are no picture.
  {
    label: "text bytes as b64_json",
    kind: "openai",
    reply: () => openAiData([{ b64_json: b64(TEXT) }]),
    expected: {
      error: /^服务商返回的图片数据无法使用：不是 PNG、JPEG、WebP 或 GIF 图片，内容是文本：“not a picture/,
    },
  },
  {
    label: "text bytes inline, called image/png",
    kind: "gemini",
    reply: () => geminiReply([inline("image/png", TEXT)]),
    expected: {
      error: /^服务商返回的图片数据无法使用：不是 PNG、JPEG、WebP 或 GIF 图片，内容是文本：“not a picture/,
    },
  },
  {
    label: "binary bytes of no picture kind",
    kind: "gemini",
    reply: () => geminiReply([inline("image/png", Buffer.from([0x42, 0x4d, 0, 1, 2, 3, 0xfe, 0xff, 0, 0]))]),
    expected: { error: /图片数据无法使用：.*无法识别的二进制数据/ },
  },
  {
    label: "plain text in place of Base64",
    kind: "openai",
    reply: () => openAiData([{ b64_json: "Error: quota exceeded, please top up" }]),
    expected: { error: /图片数据无法使用：不是 Base64，内容是文本：“Error: quota exceeded, please top up”/ },
  },
  {
    label: "the second of two images is text",
    kind: "openai",
    n: 2,
    reply: () => openAiData([{ b64_json: PNG_BASE64 }, { b64_json: b64(TEXT) }]),
    expected: { error: /^服务商返回的第 2 张图片数据无法使用/ },
  },
  {
    label: "a link to text",
    kind: "openai",
    reply: (url) => openAiData([{ url: `${url}/files/out.png` }]),
    files: { "/files/out.png": { type: "image/png", bytes: TEXT } },
    expected: { error: /^服务商返回的图片链接下载到的内容无法使用：.*内容是文本：“not a picture/ },
  },
  {
    label: "a link that answers 404",
    kind: "openai",
    reply: (url) => openAiData([{ url: `${url}/files/gone.png` }]),
    expected: { error: /^下载服务商返回的图片失败（HTTP 404）/ },
  },

  // Odd answers.
  ...(["openai", "gemini"] as const).flatMap((kind): AnswerCase[] => [
    {
      label: "an empty 200 with a JSON type",
      kind,
      reply: () => ({
        ...jsonText(""),
        headers: { "content-type": "application/json", "content-length": "0" },
      }),
      expected: { error: /^服务商返回了空的应答（HTTP 200，没有内容）/ },
    },
    {
      label: "an empty 200 without a type",
      kind,
      reply: () => ({ status: 200, body: "" }),
      expected: { error: /^服务商返回了空的应答（HTTP 200，没有内容）/ },
    },
    {
      label: "a JSON body cut off in a string",
      kind,
      reply: () => jsonText(CUT_BODY.slice(0, 74)),
      expected: { error: /^服务商的应答不完整：JSON 在第 74 个字符处中断/ },
    },
    {
      label: "a JSON body cut off between members",
      kind,
      reply: () => jsonText('{"created":1,"data":[{"b64_json":"iVBOR"}'),
      expected: { error: /^服务商的应答不完整/ },
    },
    {
      label: "an HTML page with status 200",
      kind,
      reply: () => ({
        status: 200,
        body: "<html><body><h1>502 Bad Gateway</h1></body></html>",
        headers: { "content-type": "text/html" },
      }),
      expected: { error: /^服务商的应答不是 JSON（HTTP 200）：服务商返回的是一个网页，.*：502 Bad Gateway$/ },
    },
    {
      label: "the connection lost while the body arrives",
      kind,
      reply: () => ({ ...jsonText(CUT_BODY), cutAfter: 1000 }),
      expected: { error: /^接收服务商的应答时连接断开，应答没有收完整/ },
    },
    {
      label: "a relay's error object with status 200",
      kind,
      reply: () => ({
        status: 200,
        body: { error: { message: "当前令牌额度已用尽 (quota exhausted)", type: "insufficient_quota" } },
      }),
      expected: { error: /^服务商请求失败（HTTP 200）：当前令牌额度已用尽 \(quota exhausted\)$/ },
    },
    {
      label: "a relay's message with status 200",
      kind,
      reply: () => ({ status: 200, body: { code: 403, message: "余额不足，请充值" } }),
      expected: { error: /^服务商请求失败（HTTP 200）：余额不足，请充值$/ },
    },
  ]),
];

function formFor(kind: Kind, n: number): FormData {
  return kind === "openai"
    ? jobForm({ profileId: profiles.openai, maxRetries: 1, n, fields: OPENAI_FIELDS })
    : jobForm({ profileId: profiles.gemini, maxRetries: 1, n });
}

test("provider answers, kind by kind", async () => {
  for (const item of CASES) {
    const fake = item.kind === "openai" ? openai : gemini;
    fake.reset();
    for (const [path, file] of Object.entries(item.files ?? {})) fake.files.set(path, file);
    fake.respond = () => item.reply(fake.url);
    const n = item.n ?? 1;
    const job = await waitForJob(service, await submitJob(service, formFor(item.kind, n)));
    const label = `${item.kind}: ${item.label}`;
    if ("images" in item.expected) {
      assert.equal(job.status, "succeeded", `${label}: ${job.error}`);
      assert.deepEqual(job.result.images, item.expected.images, label);
    } else {
      assert.equal(job.status, "failed", `${label} ended ${job.status}`);
      assert.match(job.error, item.expected.error, label);
      assert.doesNotMatch(job.error, /abort|undefined|Unexpected|position/i, label);
    }
    // Gemini makes one call per image; nothing odd is asked again.
    const calls = fake.requests.filter((request) => request.method === "POST");
    assert.equal(calls.length, item.kind === "gemini" ? n : 1, `${label}: provider calls`);
  }
});

test("a finished job's image bytes are served with the type the bytes show", async () => {
  gemini.respond = () => geminiReply([inline("image/png", JPEG_BYTES)]);
  const jobId = await submitJob(service, formFor("gemini", 1));
  assert.equal((await waitForJob(service, jobId)).status, "succeeded");
  const linked = await api(service, "GET", `/api/images/jobs/${jobId}?images=links`);
  assert.deepEqual(
    linked.body.result.images.map((image: { mediaType: string }) => image.mediaType),
    ["image/jpeg"],
  );
  const bytes = await api(service, "GET", `/api/images/jobs/${jobId}/images/0`);
  assert.equal(bytes.headers.get("content-type"), "image/jpeg");
});

test("a cancel while the answer arrives still reads as a cancel: the job is gone", async () => {
  openai.respond = () => ({ ...jsonText(CUT_BODY), cutAfter: 1000, delayMs: 10000 });
  const jobId = await submitJob(service, formFor("openai", 1));
  const deadline = Date.now() + 10000;
  while (openai.requests.length === 0 && Date.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal((await api(service, "DELETE", `/api/images/jobs/${jobId}`)).status, 200);
  assert.equal((await api(service, "GET", `/api/images/jobs/${jobId}`)).status, 404);
});
