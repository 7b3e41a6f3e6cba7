import assert from "node:assert/strict";
import { test } from "node:test";
import {
  JPEG_BASE64,
  openAiError,
  openAiImages,
  PNG_BASE64,
  PNG_BYTES,
  startFakeOpenAi,
  type FakeProvider,
} from "../../e2e/fakeProvider.mjs";
import { useProviderSuite } from "./helpers/providerSuite.ts";
import {
  api,
  createProfile,
  findSecret,
  jobForm,
  startService,
  submitJob,
  waitForJob,
  type RunningService,
} from "./helpers/service.ts";
import { createProfileId, openAiProfile } from "./helpers/profiles.ts";

const KEY = "sk-test-openai-93be1f0c2d7a4e58";
const OPENAI_FIELDS = { size: "1024x1536", quality: "high", output_format: "png", moderation: "low" };

let service: RunningService;
let provider: FakeProvider;
let profileId: string;

const profileInput = (overrides: Record<string, unknown> = {}) => openAiProfile(provider, KEY, overrides);

const { run } = useProviderSuite({
  // The host hands over its whole environment; the SDK's own variables must not steer requests.
  env: {
    OPENAI_BASE_URL: "http://127.0.0.1:9/v1",
    OPENAI_API_KEY: "sk-from-environment",
    OPENAI_ORG_ID: "org-from-environment",
    OPENAI_PROJECT_ID: "proj-from-environment",
    OPENAI_LOG: "debug",
  },
  startProvider: () => startFakeOpenAi(KEY),
  async started(startedService, startedProvider) {
    [service, provider] = [startedService, startedProvider];
    profileId = await createProfileId(service, profileInput());
  },
});

function fileParts(request: { form?: Array<{ name: string }> }, name: string) {
  return (request.form ?? []).filter((entry) => entry.name === name);
}

test("without images: one JSON request to the generations endpoint with the form's fields", async () => {
  provider.respond = (request) =>
    openAiImages(request.json.n, { revised: ["a lighthouse, at dusk, oil on canvas", "second"] });
  const job = await run(
    jobForm({ profileId, prompt: "a lighthouse [image 1]", n: 2, fields: OPENAI_FIELDS }),
  );
  assert.equal(job.status, "succeeded", job.error);
  assert.equal(provider.requests.length, 1);
  const [request] = provider.requests;
  assert.equal(request!.method, "POST");
  assert.equal(request!.path, "/v1/images/generations");
  assert.equal(request!.headers.authorization, `Bearer ${KEY}`);
  assert.match(request!.headers["content-type"] ?? "", /^application\/json/);
  assert.equal(request!.headers["openai-organization"], undefined);
  assert.equal(request!.headers["openai-project"], undefined);
  assert.deepEqual(request!.json, {
    model: "gpt-image-2",
    prompt: "a lighthouse [image 1]",
    n: 2,
    size: "1024x1536",
    quality: "high",
    output_format: "png",
    moderation: "low",
  });
  assert.deepEqual(job.result, {
    images: [
      { base64: PNG_BASE64, mediaType: "image/png" },
      { base64: PNG_BASE64, mediaType: "image/png" },
    ],
    revisedPrompts: ["a lighthouse, at dusk, oil on canvas", "second"],
  });
});

test("output_compression goes out only when the form sends it", async () => {
  provider.respond = () => openAiImages(1, { base64: JPEG_BASE64 });
  const job = await run(
    jobForm({ profileId, fields: { ...OPENAI_FIELDS, output_format: "webp", output_compression: "80" } }),
  );
  assert.equal(job.status, "succeeded", job.error);
  assert.equal(provider.requests[0]!.json.output_compression, 80);
  assert.equal(provider.requests[0]!.json.output_format, "webp");
  // The bytes tell the media type (here a JPEG despite the webp request).
  assert.deepEqual(job.result.images, [{ base64: JPEG_BASE64, mediaType: "image/jpeg" }]);
  assert.equal(job.result.revisedPrompts, undefined);
});

test("with images: one multipart request to the edits endpoint, an image[] part per image in order", async () => {
  const second = Buffer.from(JPEG_BASE64, "base64");
  const job = await run(
    jobForm({
      profileId,
      prompt: "merge [image 1] and [image 2]",
      fields: OPENAI_FIELDS,
      images: [
        { bytes: PNG_BYTES, type: "image/png" },
        { bytes: second, type: "image/jpeg" },
      ],
    }),
  );
  assert.equal(job.status, "succeeded", job.error);
  const [request] = provider.requests;
  assert.equal(request!.path, "/v1/images/edits");
  assert.equal(request!.headers.authorization, `Bearer ${KEY}`);
  const images = fileParts(request!, "image[]");
  assert.deepEqual(
    images.map((entry: any) => [entry.filename, entry.type, entry.bytes.toString("base64")]),
    [
      ["input-1.png", "image/png", PNG_BASE64],
      ["input-2.jpeg", "image/jpeg", second.toString("base64")],
    ],
  );
  assert.equal(fileParts(request!, "mask").length, 0);
  const texts = Object.fromEntries(
    request!.form!.filter((entry) => entry.text !== undefined).map((entry) => [entry.name, entry.text]),
  );
  // Every field of the form but moderation, which the edits API does not have.
  const { moderation, ...editFields } = OPENAI_FIELDS;
  assert.equal(moderation, "low");
  assert.deepEqual(texts, {
    model: "gpt-image-2",
    prompt: "merge [image 1] and [image 2]",
    n: "1",
    ...editFields,
  });
});

test("with a mask: the mask goes as its own part after the images", async () => {
  const mask = Buffer.concat([PNG_BYTES, Buffer.from([0])]);
  const job = await run(
    jobForm({
      profileId,
      fields: OPENAI_FIELDS,
      images: [{ bytes: PNG_BYTES, type: "image/png" }],
      mask: { bytes: mask },
    }),
  );
  assert.equal(job.status, "succeeded", job.error);
  const [request] = provider.requests;
  assert.equal(request!.path, "/v1/images/edits");
  const masks = fileParts(request!, "mask") as any[];
  assert.equal(masks.length, 1);
  assert.equal(masks[0].filename, "mask.png");
  assert.equal(masks[0].type, "image/png");
  assert.deepEqual(masks[0].bytes, mask);
  assert.equal(fileParts(request!, "image[]").length, 1);
});

test("an adb profile sends the model joined with the quality tier", async (t) => {
  const adb = await createProfile(
    service,
    profileInput({ name: "adb relay", mode: "adb", model: "gpt-image-2.5-flare" }),
  );
  for (const tier of ["low", "medium", "high"]) {
    provider.reset();
    const job = await run(jobForm({ profileId: adb.id, fields: { ...OPENAI_FIELDS, quality: tier } }));
    assert.equal(job.status, "succeeded", job.error);
    assert.equal(provider.requests[0]!.json.model, `gpt-image-2.5-flare-${tier}`, tier);
  }
  await t.test("a quality outside the tiers is refused at submission", async () => {
    const answer = await api(service, "POST", "/api/images/generate", {
      form: jobForm({ profileId: adb.id, fields: { ...OPENAI_FIELDS, quality: "auto" } }),
    });
    assert.equal(answer.status, 400);
    assert.match(answer.body.error.message, /low、medium 或 high/);
  });
});

test("a base URL without a path gets /v1; trailing slashes are dropped", async () => {
  for (const baseUrl of [provider.url, `${provider.url}/`, `${provider.url}/v1/`]) {
    provider.reset();
    const profile = await createProfile(service, profileInput({ name: baseUrl, baseUrl }));
    const job = await run(jobForm({ profileId: profile.id, fields: OPENAI_FIELDS }));
    assert.equal(job.status, "succeeded", `${baseUrl}: ${job.error}`);
    assert.equal(provider.requests[0]!.path, "/v1/images/generations", baseUrl);
  }
});

test("a provider error becomes the job's error with the provider's message and the HTTP status", async () => {
  provider.respond = () =>
    openAiError(400, "Invalid value: '999x999'. Supported sizes are 1024x1024, 1024x1536.");
  const job = await run(jobForm({ profileId, fields: { ...OPENAI_FIELDS, size: "999x999" } }));
  assert.equal(job.status, "failed");
  assert.match(job.error, /HTTP 400/);
  assert.match(job.error, /Invalid value: '999x999'/);
  assert.equal(provider.requests.length, 1, "a 400 is not retried");
});

test("a provider that echoes a wrong key does not get it into the job error", async () => {
  const wrong = await createProfile(
    service,
    profileInput({ name: "wrong key", apiKey: "sk-test-wrong-key-5a5a5a5a" }),
  );
  const job = await run(jobForm({ profileId: wrong.id, fields: OPENAI_FIELDS }));
  assert.equal(job.status, "failed");
  assert.match(job.error, /HTTP 401/);
  assert.match(job.error, /Incorrect API key/);
  assert.doesNotMatch(job.error, /sk-test-wrong-key/);
  assert.equal(findSecret(service, ["sk-test-wrong-key-5a5a5a5a"]), undefined);
});

test("transient failures are retried at most maxRetries times", async () => {
  const cases: Array<[string, number, number[], string, number]> = [
    // label, maxRetries, statuses answered before success (0 = success), expected status, expected attempts
    ["500 without retries", 0, [500, 500, 500, 500], "failed", 1],
    ["500 with one retry", 1, [500, 500, 500, 500], "failed", 2],
    ["503 with three retries", 3, [503, 503, 503, 503, 503], "failed", 4],
    ["429 then success", 1, [429, 0], "succeeded", 2],
    ["502 twice then success", 2, [502, 502, 0], "succeeded", 3],
  ];
  for (const [label, maxRetries, statuses, expected, attempts] of cases) {
    provider.reset();
    provider.respond = (request, index) => {
      const status = statuses[index] ?? 0;
      if (status === 0) return openAiImages(1);
      return {
        ...openAiError(status, status === 429 ? "Rate limit reached for images" : "The server had an error"),
        headers: { "retry-after-ms": "10" },
      };
    };
    const job = await run(jobForm({ profileId, maxRetries, fields: OPENAI_FIELDS }));
    assert.equal(job.status, expected, label);
    assert.equal(provider.requests.length, attempts, label);
    if (expected === "failed") assert.match(job.error, new RegExp(`HTTP ${statuses[0]}`), label);
  }
});

test("edits are retried too, with the same parts each time", async () => {
  provider.respond = (_request, index) =>
    index === 0 ? { ...openAiError(500, "boom"), headers: { "retry-after-ms": "10" } } : openAiImages(1);
  const job = await run(
    jobForm({
      profileId,
      maxRetries: 1,
      fields: OPENAI_FIELDS,
      images: [{ bytes: PNG_BYTES, type: "image/png" }],
    }),
  );
  assert.equal(job.status, "succeeded", job.error);
  assert.equal(provider.requests.length, 2);
  assert.deepEqual(
    provider.requests[1]!.form!.map((entry) => entry.name),
    provider.requests[0]!.form!.map((entry) => entry.name),
  );
});

test("a connection dropped after the request was delivered is not sent again: it may be billed", async () => {
  provider.respond = (_request, index) =>
    index === 0 ? { status: 0, body: "", drop: true } : openAiImages(1);
  const job = await run(jobForm({ profileId, maxRetries: 1, fields: OPENAI_FIELDS }));
  assert.equal(job.status, "failed");
  assert.match(job.error, /请求已送达服务商.*计费/);
  assert.equal(provider.requests.length, 1);
});

test("an unreachable provider fails the job with a connection message", async () => {
  const closed = await createProfile(
    service,
    profileInput({ name: "closed", baseUrl: "http://127.0.0.1:9/v1" }),
  );
  const job = await run(jobForm({ profileId: closed.id, fields: OPENAI_FIELDS }));
  assert.equal(job.status, "failed");
  assert.match(job.error, /无法连接服务商/);
});

test("cancelling a job aborts its provider request and forgets the job", async () => {
  provider.respond = () => ({ ...openAiImages(1), delayMs: 15000 });
  const jobId = await submitJob(service, jobForm({ profileId, fields: OPENAI_FIELDS }));
  const deadline = Date.now() + 5000;
  while (provider.requests.length === 0 && Date.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal(provider.requests.length, 1, "the provider call started");
  assert.equal((await api(service, "GET", `/api/images/jobs/${jobId}`)).body.status, "running");
  const cancel = await api(service, "DELETE", `/api/images/jobs/${jobId}`);
  assert.equal(cancel.status, 200);
  while (!provider.requests[0]!.aborted && Date.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal(provider.requests[0]!.aborted, true, "the provider request was aborted");
  assert.equal((await api(service, "GET", `/api/images/jobs/${jobId}`)).status, 404);
  assert.equal(provider.requests.length, 1, "no retry after the abort");
});

test("an update without a key keeps sending the stored key", async () => {
  const profile = await createProfile(service, profileInput({ name: "before rename" }));
  const { apiKey: _drop, ...withoutKey } = profileInput({ name: "after rename" });
  assert.equal(
    (await api(service, "PUT", `/api/provider-profiles/${profile.id}`, { json: withoutKey })).status,
    200,
  );
  const job = await run(jobForm({ profileId: profile.id, fields: OPENAI_FIELDS }));
  assert.equal(job.status, "succeeded", job.error);
  assert.equal(provider.requests[0]!.headers.authorization, `Bearer ${KEY}`);
});

test("a stored key still authenticates after a restart", async () => {
  const first = await startService();
  const profile = await createProfile(first, profileInput());
  await first.stop();
  const second = await startService({ dir: first.dir });
  try {
    const job = await waitForJob(
      second,
      await submitJob(second, jobForm({ profileId: profile.id, fields: OPENAI_FIELDS })),
    );
    assert.equal(job.status, "succeeded", job.error);
    assert.equal(findSecret(second, [KEY]), undefined);
  } finally {
    await second.stop();
  }
});

test("the key appears in no answer, no output line and nowhere in the database files", () => {
  assert.equal(findSecret(service, [KEY]), undefined);
  assert.ok(
    service.lines.some((line) => /^job \S+ succeeded/.test(line)),
    "jobs are logged",
  );
  // Failures are logged in the user's words, and the host stops reading at the first invalid line.
  const output = new TextDecoder("utf-8", { fatal: true }).decode(Buffer.concat(service.output));
  assert.match(output, /job \S+ failed .*服务商请求失败（HTTP 400）/);
});
