// Requests and answers, case by case, against fake providers written from the
// providers' published API definitions: what the service sends (fields each
// API has, the Gemini API's own path, pictures in kinds the APIs take), when it
// sends a request again (only when the provider cannot have started on it) and
// what the user reads when an answer is not a plain success.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { GifWriter } from "omggif";
import {
  startDefinedGemini,
  startDefinedOpenAi,
  bytesKind,
  geminiError,
  geminiReply,
  openAiError,
  PNG_BASE64,
  PNG_BYTES,
  type FakeProvider,
  type RecordedRequest,
  type Reply,
} from "../../e2e/fakeProvider.mjs";
import { createProfileId, geminiProfile, openAiProfile } from "./helpers/profiles.ts";
import {
  jobForm,
  startService,
  submitJob,
  waitForJob,
  type JobFormFields,
  type RunningService,
} from "./helpers/service.ts";

const OPENAI_KEY = "sk-test-exchanges-1a2b3c";
const GEMINI_KEY = "AIzaSy-test-exchanges-4d5e6f";
const OPENAI_FIELDS = { size: "auto", quality: "auto", output_format: "png", moderation: "low" };

/** A 3x2 GIF of two frames: red, then blue. */
function twoFrameGif(): Buffer {
  const buffer = Buffer.alloc(1024);
  const writer = new GifWriter(buffer, 3, 2, { palette: [0xff0000, 0x0000ff], loop: 0 });
  writer.addFrame(0, 0, 3, 2, [0, 0, 0, 0, 0, 0], { delay: 10 });
  writer.addFrame(0, 0, 3, 2, [1, 1, 1, 1, 1, 1], { delay: 10 });
  return buffer.subarray(0, writer.end());
}
const GIF = twoFrameGif();

/** Width and height from a PNG's IHDR. */
function pngSize(bytes: Buffer): [number, number] {
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

const image = (reply: Reply) => reply;
const pictureReply = () => image(geminiReply([{ inlineData: { mimeType: "image/png", data: PNG_BASE64 } }]));
const refusedReply = (finishMessage: string): Reply => ({
  status: 200,
  body: {
    candidates: [
      { content: { role: "model", parts: [] }, finishReason: "IMAGE_SAFETY", finishMessage, index: 0 },
    ],
    modelVersion: "gemini-3.1-flash-image",
  },
});
const withHeaders = (reply: Reply, headers: Record<string, string>): Reply => ({ ...reply, headers });
const quotaFailure = (quotaId: string, retryDelay?: string): Reply => ({
  status: 429,
  body: {
    error: {
      code: 429,
      message: `Quota exceeded for metric: generate_content_requests, limit: 10 (${quotaId})`,
      status: "RESOURCE_EXHAUSTED",
      details: [
        {
          "@type": "type.googleapis.com/google.rpc.QuotaFailure",
          violations: [
            { quotaMetric: "generativelanguage.googleapis.com/generate_content_requests", quotaId },
          ],
        },
        ...(retryDelay === undefined
          ? []
          : [{ "@type": "type.googleapis.com/google.rpc.RetryInfo", retryDelay }]),
      ],
    },
  },
});
const CHALLENGE_PAGE = `<!DOCTYPE html><html lang="en-US"><head><title>Just a moment...</title>
<style>*{box-sizing:border-box;margin:0;padding:0}html{line-height:1.15}</style>
<script>(function(){window._cf_chl_opt={cvId:'3'};})();</script></head>
<body><h1>Checking your browser &amp; connection</h1><h2>relay.example.net needs to review the security of your connection</h2>
<noscript>Enable JavaScript and cookies to continue</noscript></body></html>`;

interface ExchangeCase {
  label: string;
  kind: "openai" | "gemini";
  /** The profile to use, when not the kind's default one. */
  profile?: "geminiV1";
  form?: Partial<JobFormFields>;
  /** Answers by request index; a missing one is the fake's success. */
  replies?: Array<Reply | undefined>;
  expected: {
    status: "succeeded" | "failed";
    requests: number;
    error?: RegExp;
    errorLacks?: RegExp;
    images?: number;
    missing?: RegExp;
  };
  /** More checks on what the provider received. */
  check?: (requests: RecordedRequest[]) => void;
}

const formEntry = (request: RecordedRequest, name: string) =>
  request.form?.filter((entry) => entry.name === name) ?? [];
const gap = (requests: RecordedRequest[]) => requests[1]!.at - requests[0]!.at;

const CASES: ExchangeCase[] = [
  // What goes out.
  {
    label: "a generation carries moderation",
    kind: "openai",
    expected: { status: "succeeded", requests: 1, images: 1 },
    check: ([request]) => {
      assert.equal(request!.path, "/v1/images/generations");
      assert.equal(request!.json.moderation, "low");
    },
  },
  {
    label: "an edit leaves moderation out: the edits API has no such field",
    kind: "openai",
    form: { images: [{ bytes: PNG_BYTES, type: "image/png" }] },
    expected: { status: "succeeded", requests: 1, images: 1 },
    check: ([request]) => {
      assert.equal(request!.path, "/v1/images/edits");
      assert.deepEqual(formEntry(request!, "moderation"), []);
    },
  },
  {
    label: "a GIF reference goes to the edits API as a PNG of its first frame",
    kind: "openai",
    form: { images: [{ bytes: GIF, type: "image/gif", name: "input-1.gif" }] },
    expected: { status: "succeeded", requests: 1 },
    check: ([request]) => {
      const [part] = [...formEntry(request!, "image[]"), ...formEntry(request!, "image")];
      assert.equal(part!.type, "image/png");
      assert.equal(bytesKind(part!.bytes!), "image/png");
      assert.deepEqual(pngSize(part!.bytes!), [3, 2]);
    },
  },
  {
    label: "a GIF reference goes to Gemini inline as a PNG",
    kind: "gemini",
    form: { images: [{ bytes: GIF, type: "image/gif" }] },
    expected: { status: "succeeded", requests: 1 },
    check: ([request]) => {
      const blob = request!.json.contents[0].parts[0].inlineData;
      assert.equal(blob.mimeType, "image/png");
      assert.deepEqual(pngSize(Buffer.from(blob.data, "base64")), [3, 2]);
    },
  },
  ...(["openai", "gemini"] as const).map((kind): ExchangeCase => ({
    label: `${kind}: a reference of a kind no service takes and none converts is refused before any call`,
    kind,
    form: { images: [{ bytes: Buffer.from("BM\x3a\x00\x00\x00\x00\x00", "latin1"), type: "image/bmp" }] },
    expected: {
      status: "failed",
      requests: 0,
      error: /参考图的格式（image\/bmp）服务商不接受.*没有发送请求/,
    },
  })),
  {
    label: "a Gemini profile whose URL ends in /v1 still posts to v1beta",
    kind: "gemini",
    profile: "geminiV1",
    expected: { status: "succeeded", requests: 1 },
    check: ([request]) =>
      assert.equal(request!.path, "/v1beta/models/gemini-3.1-flash-image:generateContent"),
  },
  // Sending again: only when the provider cannot have started.
  ...([500, 502, 503] as const).map((status): ExchangeCase => ({
    label: `${status} says nothing was done: sent again`,
    kind: status === 502 ? "gemini" : "openai",
    form: { maxRetries: 1 },
    replies: [
      status === 502
        ? geminiError(502, "Bad Gateway", "UNAVAILABLE")
        : openAiError(status, "The server had an error", "server_error"),
    ],
    expected: { status: "succeeded", requests: 2 },
  })),
  ...(
    [
      ["openai", { status: 0, body: "", drop: true }, /请求已送达服务商.*可能已经在生成并计费/],
      ["gemini", { status: 0, body: "", drop: true }, /请求已送达服务商.*可能已经在生成并计费/],
      [
        "openai",
        { status: 504, body: "upstream request timeout" },
        /HTTP 504.*请求已送达服务商.*可能仍在生成并已计费/,
      ],
      [
        "gemini",
        { status: 524, body: "<html><head><title>A timeout occurred</title></head></html>" },
        /HTTP 524.*A timeout occurred.*可能仍在生成并已计费/,
      ],
    ] as const
  ).map(([kind, reply, error]): ExchangeCase => ({
    label: `${kind}: ${"drop" in reply ? "a connection dropped after delivery" : `a gateway time-out (${reply.status})`} is never sent again`,
    kind,
    form: { maxRetries: 3 },
    replies: [reply as Reply, undefined],
    expected: { status: "failed", requests: 1, error, errorLacks: /无法连接服务商/ },
  })),
  // 429s: a rate limit waits as long as asked; a spent quota fails at once.
  {
    label: "an OpenAI rate limit is sent again after its Retry-After",
    kind: "openai",
    form: { maxRetries: 1 },
    replies: [
      withHeaders(openAiError(429, "Rate limit reached for images per minute", "requests"), {
        "retry-after": "2",
      }),
    ],
    expected: { status: "succeeded", requests: 2 },
    check: (requests) => assert.ok(gap(requests) >= 1900, `waited ${gap(requests)} ms`),
  },
  {
    label: "a Gemini per-minute quota is sent again after its Retry-After and RetryInfo",
    kind: "gemini",
    form: { maxRetries: 1 },
    replies: [
      withHeaders(quotaFailure("GenerateRequestsPerMinutePerProjectPerModel", "2s"), { "retry-after": "2" }),
    ],
    expected: { status: "succeeded", requests: 2 },
    check: (requests) => assert.ok(gap(requests) >= 1900, `waited ${gap(requests)} ms`),
  },
  {
    label: "OpenAI insufficient_quota fails at once with the provider's message",
    kind: "openai",
    form: { maxRetries: 3 },
    replies: [
      {
        status: 429,
        body: {
          error: {
            message: "You exceeded your current quota, please check your plan and billing details.",
            type: "insufficient_quota",
            param: null,
            code: "insufficient_quota",
          },
        },
      },
    ],
    expected: { status: "failed", requests: 1, error: /HTTP 429.*You exceeded your current quota/ },
  },
  {
    label: "a Gemini daily quota fails at once with the provider's message",
    kind: "gemini",
    form: { maxRetries: 3 },
    replies: [quotaFailure("GenerateRequestsPerDayPerProjectPerModel", "30s")],
    expected: { status: "failed", requests: 1, error: /HTTP 429.*Quota exceeded.*PerDay/ },
  },
  // What the user reads.
  {
    label: "a challenge page reads as a web page: title and headings, no style or script",
    kind: "openai",
    form: { maxRetries: 1 },
    replies: [{ status: 403, body: CHALLENGE_PAGE, headers: { "content-type": "text/html; charset=UTF-8" } }],
    expected: {
      status: "failed",
      requests: 1,
      error:
        /HTTP 403.*网页.*Just a moment\.\.\. · Checking your browser & connection · relay\.example\.net needs/,
      errorLacks: /box-sizing|_cf_chl|function|Enable JavaScript/,
    },
  },
  {
    label: "Google's finishMessage reaches the error",
    kind: "gemini",
    replies: [refusedReply("The image was blocked because it may show a real person.")],
    expected: { status: "failed", requests: 1, error: /IMAGE_SAFETY.*may show a real person/ },
  },
  {
    label: "a partly refused Gemini job keeps its picture and says why the other is missing",
    kind: "gemini",
    form: { n: 2 },
    replies: [pictureReply(), refusedReply("Blocked: may show a real person.")],
    expected: {
      status: "succeeded",
      requests: 2,
      images: 1,
      missing: /请求 2 张，1 张没有生成.*IMAGE_SAFETY.*may show a real person/,
    },
  },
];

let service: RunningService;
const fakes: Record<"openai" | "gemini", FakeProvider> = {} as never;
const profiles: Record<string, string> = {};

before(async () => {
  [service, fakes.openai, fakes.gemini] = await Promise.all([
    startService(),
    startDefinedOpenAi(OPENAI_KEY),
    startDefinedGemini(GEMINI_KEY),
  ]);
  profiles.openai = await createProfileId(service, openAiProfile(fakes.openai, OPENAI_KEY));
  profiles.gemini = await createProfileId(service, geminiProfile(fakes.gemini, GEMINI_KEY));
  profiles.geminiV1 = await createProfileId(
    service,
    geminiProfile(fakes.gemini, GEMINI_KEY, { name: "v1", baseUrl: `${fakes.gemini.url}/v1/` }),
  );
});
after(async () => {
  await service.stop();
  await Promise.all([fakes.openai.close(), fakes.gemini.close()]);
});

for (const exchange of CASES) {
  test(exchange.label, async () => {
    const fake = fakes[exchange.kind];
    fake.reset();
    const replies = exchange.replies ?? [];
    const fallback = fake.respond;
    fake.respond = (request, index) => replies[index] ?? fallback(request, index);
    const form = jobForm({
      profileId: profiles[exchange.profile ?? exchange.kind]!,
      ...(exchange.kind === "openai" ? { fields: OPENAI_FIELDS } : {}),
      ...exchange.form,
    });
    const job = await waitForJob(service, await submitJob(service, form), 30000);
    const { expected } = exchange;
    assert.equal(job.status, expected.status, job.error);
    assert.equal(fake.requests.length, expected.requests, "requests the provider received");
    if (expected.error) assert.match(job.error, expected.error);
    if (expected.errorLacks) assert.doesNotMatch(job.error, expected.errorLacks);
    if (expected.images !== undefined) assert.equal(job.result.images.length, expected.images);
    if (expected.missing) assert.match(job.result.missingImagesReason, expected.missing);
    else if (job.result !== undefined) assert.equal(job.result.missingImagesReason, undefined);
    exchange.check?.(fake.requests);
  });
}

test("a connection that never opened is tried again until the provider listens", async () => {
  // The port is free when the job starts; the provider opens it a moment later.
  const probe = await startDefinedOpenAi(OPENAI_KEY);
  const port = Number(new URL(probe.url).port);
  await probe.close();
  const profileId = await createProfileId(
    service,
    openAiProfile({ url: `http://127.0.0.1:${port}` }, OPENAI_KEY, { name: "late" }),
  );
  const jobId = await submitJob(service, jobForm({ profileId, maxRetries: 3, fields: OPENAI_FIELDS }));
  await new Promise((resolve) => setTimeout(resolve, 300));
  const late = await startDefinedOpenAi(OPENAI_KEY, { port });
  try {
    const job = await waitForJob(service, jobId, 30000);
    assert.equal(job.status, "succeeded", job.error);
    assert.equal(late.requests.length, 1);
  } finally {
    await late.close();
  }
});
