import assert from "node:assert/strict";
import { test } from "node:test";
import {
  geminiError,
  geminiReply,
  JPEG_BASE64,
  PNG_BASE64,
  PNG_BYTES,
  startFakeGemini,
  type FakeProvider,
} from "../../e2e/fakeProvider.mjs";
import { useProviderSuite } from "./helpers/providerSuite.ts";
import {
  api,
  createProfile,
  findSecret,
  jobForm,
  submitJob,
  type RunningService,
} from "./helpers/service.ts";
import { createProfileId, geminiProfile } from "./helpers/profiles.ts";

const KEY = "AIzaSy-test-gemini-77c1e0b5a2";

let service: RunningService;
let provider: FakeProvider;
let profileId: string;

const { run } = useProviderSuite({
  // The host hands over its whole environment; the SDK's own variables must not steer requests.
  env: {
    GOOGLE_GENAI_USE_VERTEXAI: "true",
    GOOGLE_CLOUD_PROJECT: "p",
    GOOGLE_CLOUD_LOCATION: "us-central1",
    GEMINI_API_KEY: "env-key",
    GOOGLE_API_KEY: "env-key",
    GOOGLE_GEMINI_BASE_URL: "http://127.0.0.1:9",
  },
  startProvider: () => startFakeGemini(KEY),
  async started(startedService, startedProvider) {
    [service, provider] = [startedService, startedProvider];
    profileId = await createProfileId(service, geminiProfile(provider, KEY));
  },
});

test("generateContent carries the reference images inline, the prompt, the modalities and the image config", async () => {
  const jpeg = Buffer.from(JPEG_BASE64, "base64");
  const job = await run(
    jobForm({
      profileId,
      prompt: "put [image 2] on [image 1]",
      fields: { variant: "pro", aspectRatio: "16:9", resolution: "4k" },
      images: [
        { bytes: PNG_BYTES, type: "image/png" },
        { bytes: jpeg, type: "image/jpeg" },
      ],
    }),
  );
  assert.equal(job.status, "succeeded", job.error);
  assert.equal(provider.requests.length, 1);
  const [request] = provider.requests;
  assert.equal(request!.method, "POST");
  assert.equal(request!.path, "/v1beta/models/gemini-3.0-pro-image:generateContent");
  assert.equal(request!.headers["x-goog-api-key"], KEY);
  assert.equal(request!.headers.authorization, undefined);
  assert.deepEqual(request!.json.contents, [
    {
      role: "user",
      parts: [
        { inlineData: { mimeType: "image/png", data: PNG_BASE64 } },
        { inlineData: { mimeType: "image/jpeg", data: JPEG_BASE64 } },
        { text: "put [image 2] on [image 1]" },
      ],
    },
  ]);
  assert.deepEqual(request!.json.generationConfig, {
    responseModalities: ["TEXT", "IMAGE"],
    imageConfig: { aspectRatio: "16:9", imageSize: "4K" },
  });
  assert.deepEqual(job.result, {
    images: [{ base64: PNG_BASE64, mediaType: "image/png" }],
    revisedPrompts: ["A lighthouse, redrawn."],
  });
});

test("variant and resolution map to the provider's model and spelling", async () => {
  const cases: Array<[Record<string, string>, string, string, string]> = [
    [{}, "gemini-3.1-flash-image", "1:1", "2K"],
    [{ variant: "flash", aspectRatio: "9:16", resolution: "512" }, "gemini-3.1-flash-image", "9:16", "512"],
    [{ variant: "pro", aspectRatio: "21:9", resolution: "1k" }, "gemini-3.0-pro-image", "21:9", "1K"],
    [{ variant: "flash", aspectRatio: "4:5", resolution: "2K" }, "gemini-3.1-flash-image", "4:5", "2K"],
  ];
  for (const [fields, model, aspectRatio, imageSize] of cases) {
    provider.reset();
    const job = await run(jobForm({ profileId, fields }));
    assert.equal(job.status, "succeeded", job.error);
    assert.equal(
      provider.requests[0]!.path,
      `/v1beta/models/${model}:generateContent`,
      JSON.stringify(fields),
    );
    assert.deepEqual(
      provider.requests[0]!.json.generationConfig.imageConfig,
      { aspectRatio, imageSize },
      JSON.stringify(fields),
    );
    assert.deepEqual(provider.requests[0]!.json.contents[0].parts, [{ text: "a lighthouse at dusk" }]);
  }
});

test("n images are made by n calls", async () => {
  provider.respond = (_request, index) =>
    geminiReply([
      { text: `take ${index + 1}` },
      { inlineData: { mimeType: "image/jpeg", data: JPEG_BASE64 } },
    ]);
  const job = await run(jobForm({ profileId, n: 3 }));
  assert.equal(job.status, "succeeded", job.error);
  assert.equal(provider.requests.length, 3);
  assert.equal(job.result.images.length, 3);
  assert.deepEqual(job.result.images[0], { base64: JPEG_BASE64, mediaType: "image/jpeg" });
  assert.deepEqual([...job.result.revisedPrompts].sort(), ["take 1", "take 2", "take 3"]);
});

test("a reply with text only fails the job with the finish reason and the text", async () => {
  provider.respond = () => geminiReply([{ text: "I can't draw that." }], "IMAGE_SAFETY");
  const job = await run(jobForm({ profileId }));
  assert.equal(job.status, "failed");
  assert.match(job.error, /IMAGE_SAFETY/);
  assert.match(job.error, /I can't draw that\./);
});

test("a blocked prompt fails with the block reason", async () => {
  provider.respond = () => ({ status: 200, body: { promptFeedback: { blockReason: "PROHIBITED_CONTENT" } } });
  const job = await run(jobForm({ profileId }));
  assert.equal(job.status, "failed");
  assert.match(job.error, /PROHIBITED_CONTENT/);
});

test("thought parts are not results", async () => {
  provider.respond = () =>
    geminiReply([
      { text: "planning the layout", thought: true },
      { inlineData: { mimeType: "image/png", data: JPEG_BASE64 }, thought: true },
      { inlineData: { mimeType: "image/png", data: PNG_BASE64 } },
    ]);
  const job = await run(jobForm({ profileId }));
  assert.equal(job.status, "succeeded", job.error);
  assert.deepEqual(job.result, { images: [{ base64: PNG_BASE64, mediaType: "image/png" }] });
});

test("provider errors carry the provider's message and status; 4xx is not retried", async () => {
  provider.respond = () => geminiError(400, "Unsupported aspect ratio for this model.");
  const job = await run(jobForm({ profileId, maxRetries: 2 }));
  assert.equal(job.status, "failed");
  assert.match(job.error, /HTTP 400/);
  assert.match(job.error, /Unsupported aspect ratio for this model\./);
  assert.equal(provider.requests.length, 1);
});

test("transient failures are retried at most maxRetries times", async () => {
  const cases: Array<[string, number, number[], string, number]> = [
    ["503 without retries", 0, [503, 503], "failed", 1],
    ["503 with one retry", 1, [503, 503, 503], "failed", 2],
    ["429 then success", 2, [429, 0], "succeeded", 2],
  ];
  for (const [label, maxRetries, statuses, expected, attempts] of cases) {
    provider.reset();
    provider.respond = (_request, index) => {
      const status = statuses[index] ?? 0;
      return status === 0
        ? geminiReply([{ inlineData: { mimeType: "image/png", data: PNG_BASE64 } }])
        : geminiError(status, "The model is overloaded.", "UNAVAILABLE");
    };
    const job = await run(jobForm({ profileId, maxRetries }));
    assert.equal(job.status, expected, label);
    assert.equal(provider.requests.length, attempts, label);
    if (expected === "failed") assert.match(job.error, /HTTP 503.*overloaded/, label);
  }
});

test("a connection dropped after the request was delivered is not sent again: it may be billed", async () => {
  provider.respond = (_request, index) =>
    index === 0
      ? { status: 0, body: "", drop: true }
      : geminiReply([{ inlineData: { mimeType: "image/png", data: PNG_BASE64 } }]);
  const failed = await run(jobForm({ profileId, maxRetries: 1 }));
  assert.equal(failed.status, "failed");
  assert.match(failed.error, /请求已送达服务商.*计费/);
  assert.equal(provider.requests.length, 1);
});

test("a wrong key is reported without the key", async () => {
  const wrong = await createProfile(service, geminiProfile(provider, "AIzaSy-wrong-0000", { name: "wrong" }));
  const job = await run(jobForm({ profileId: wrong.id }));
  assert.equal(job.status, "failed");
  assert.match(job.error, /HTTP 400.*API key not valid/);
});

test("a base URL ending in an API version speaks v1beta, where image output lives", async () => {
  for (const version of ["v1beta", "v1", "v1alpha"]) {
    provider.reset();
    const versioned = await createProfile(
      service,
      geminiProfile(provider, KEY, { name: version, baseUrl: `${provider.url}/${version}/` }),
    );
    const job = await run(jobForm({ profileId: versioned.id }));
    assert.equal(job.status, "succeeded", job.error);
    assert.equal(
      provider.requests[0]!.path,
      "/v1beta/models/gemini-3.1-flash-image:generateContent",
      version,
    );
  }
});

test("cancelling aborts every call in flight", async () => {
  provider.respond = () => ({
    ...geminiReply([{ inlineData: { mimeType: "image/png", data: PNG_BASE64 } }]),
    delayMs: 15000,
  });
  const jobId = await submitJob(service, jobForm({ profileId, n: 2 }));
  const deadline = Date.now() + 5000;
  while (provider.requests.length < 2 && Date.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal((await api(service, "DELETE", `/api/images/jobs/${jobId}`)).status, 200);
  while (!provider.requests.every((request) => request.aborted) && Date.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 10));
  assert.deepEqual(
    provider.requests.map((request) => request.aborted),
    [true, true],
  );
  assert.equal((await api(service, "GET", `/api/images/jobs/${jobId}`)).status, 404);
});

test("the key appears in no answer, no output line and nowhere in the database files", () => {
  assert.equal(findSecret(service, [KEY, "AIzaSy-wrong-0000"]), undefined);
});

test("a mask is refused before the provider is called: Gemini takes none", async () => {
  const answer = await api(service, "POST", "/api/images/generate", {
    form: jobForm({
      profileId,
      prompt: "replace the sky in [image 1]",
      images: [{ bytes: PNG_BYTES, type: "image/png" }],
      mask: { bytes: PNG_BYTES },
    }),
  });
  assert.equal(answer.status, 400, answer.text);
  assert.equal(
    answer.body.error.message,
    "Gemini 服务商不支持遮罩编辑。请清除遮罩后在提示词中描述要修改的区域，或改用 OpenAI 类型的服务商配置。",
  );
  assert.equal(provider.requests.length, 0, "no provider call");
});
