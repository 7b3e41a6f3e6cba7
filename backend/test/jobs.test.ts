import assert from "node:assert/strict";
import http from "node:http";
import { after, before, test } from "node:test";
import {
  JPEG_BASE64,
  openAiImages,
  PNG_BYTES,
  startFakeOpenAi,
  type FakeProvider,
} from "../../e2e/fakeProvider.mjs";
import {
  api,
  jobForm,
  startService,
  submitJob,
  TEST_TOKEN,
  TOKEN_HEADER,
  waitForJob,
  type JobFormFields,
  type RunningService,
} from "./helpers/service.ts";
import { createProfileId, geminiProfile, openAiProfile } from "./helpers/profiles.ts";

const KEY = "sk-test-jobs-1d2c3b4a";
const FIELDS = { size: "auto", quality: "auto", output_format: "png", moderation: "auto" };

let service: RunningService;
let provider: FakeProvider;
let profileId: string;
let keylessId: string;
let geminiId: string;

before(async () => {
  [service, provider] = await Promise.all([startService(), startFakeOpenAi(KEY)]);
  profileId = await createProfileId(service, openAiProfile(provider, KEY, { name: "with key" }));
  keylessId = await createProfileId(service, openAiProfile(provider, undefined, { name: "no key" }));
  // Its forms are refused before any provider is called.
  geminiId = await createProfileId(service, geminiProfile(provider, KEY));
});
after(async () => {
  await service.stop();
  await provider.close();
});

const image = { bytes: PNG_BYTES, type: "image/png" };

test("the job id is answered at once, while the provider is still working", async () => {
  provider.respond = () => ({ ...openAiImages(1), delayMs: 1500 });
  const started = Date.now();
  const answer = await api(service, "POST", "/api/images/generate", {
    form: jobForm({ profileId, fields: FIELDS }),
  });
  assert.ok(answer.status >= 200 && answer.status < 300, answer.text);
  assert.ok(Date.now() - started < 1000, "answered before the provider");
  assert.deepEqual(Object.keys(answer.body), ["jobId"]);
  const running = await api(service, "GET", `/api/images/jobs/${encodeURIComponent(answer.body.jobId)}`);
  assert.equal(running.status, 200);
  assert.equal(running.body.status, "running");
  assert.equal(running.body.result, undefined);
  const done = await waitForJob(service, answer.body.jobId);
  assert.equal(done.status, "succeeded");
  // A finished job stays fetchable.
  assert.equal((await api(service, "GET", `/api/images/jobs/${answer.body.jobId}`)).body.status, "succeeded");
  provider.reset();
});

test("a form that breaks a rule answers 400 with a message and starts nothing", async () => {
  const seventeen = Array.from({ length: 17 }, () => image);
  const cases: Array<[string, JobFormFields, RegExp]> = [
    ["blank profile id", { profileId: " ", fields: FIELDS }, /profileId/],
    ["unknown profile", { profileId: "no-such-profile", fields: FIELDS }, /服务商配置不存在/],
    ["profile without key", { profileId: keylessId, fields: FIELDS }, /API Key/],
    ["blank prompt", { profileId, prompt: "  \n ", fields: FIELDS }, /提示词/],
    ["n of 0", { profileId, n: 0, fields: FIELDS }, /1 到 5/],
    ["n of 6", { profileId, n: 6, fields: FIELDS }, /1 到 5/],
    ["n not a number", { profileId, n: "two", fields: FIELDS }, /1 到 5/],
    ["n not whole", { profileId, n: "1.5", fields: FIELDS }, /1 到 5/],
    ["maxRetries of 4", { profileId, maxRetries: 4, fields: FIELDS }, /0 到 3/],
    ["17 images", { profileId, fields: FIELDS, images: seventeen }, /最多 16 张/],
    ["mask without images", { profileId, fields: FIELDS, mask: { bytes: PNG_BYTES } }, /蒙版/],
    ["unknown output format", { profileId, fields: { ...FIELDS, output_format: "gif" } }, /output_format/],
    [
      "compression out of range",
      { profileId, fields: { ...FIELDS, output_format: "webp", output_compression: "101" } },
      /output_compression/,
    ],
    [
      "image that is not an image",
      { profileId, fields: FIELDS, images: [{ bytes: Buffer.from("hello"), type: "text/plain" }] },
      /不是图片/,
    ],
    ["unknown gemini variant", { profileId: geminiId, fields: { variant: "ultra" } }, /variant/],
    ["unknown gemini ratio", { profileId: geminiId, fields: { aspectRatio: "7:3" } }, /aspectRatio/],
    ["unknown gemini resolution", { profileId: geminiId, fields: { resolution: "8k" } }, /resolution/],
  ];
  provider.reset();
  for (const [label, input, message] of cases) {
    const answer = await api(service, "POST", "/api/images/generate", { form: jobForm(input) });
    assert.equal(answer.status, 400, `${label}: ${answer.text}`);
    assert.match(answer.body.error.message, message, label);
  }
  const twoMasks = jobForm({ profileId, fields: FIELDS, images: [image], mask: { bytes: PNG_BYTES } });
  twoMasks.append("mask", new Blob([PNG_BYTES], { type: "image/png" }), "mask.png");
  const masks = await api(service, "POST", "/api/images/generate", { form: twoMasks });
  assert.equal(masks.status, 400);
  assert.match(masks.body.error.message, /一个蒙版/);
  assert.equal(provider.requests.length, 0, "no provider call");
});

test("16 images are accepted and reach the provider in their order", async () => {
  provider.reset();
  const sixteen = Array.from({ length: 16 }, (_, i) => ({
    bytes: Buffer.concat([PNG_BYTES, Buffer.alloc(i * 7919, i)]),
    type: "image/png",
  }));
  const job = await waitForJob(
    service,
    await submitJob(service, jobForm({ profileId, fields: FIELDS, images: sixteen })),
  );
  assert.equal(job.status, "succeeded", job.error);
  const sent = provider.requests[0]!.form!.filter((entry) => entry.name === "image[]");
  assert.deepEqual(
    sent.map((entry) => entry.filename),
    sixteen.map((_, i) => `input-${i + 1}.png`),
  );
  assert.ok(
    sent.every((entry, i) => entry.bytes!.equals(sixteen[i]!.bytes)),
    "bytes in order",
  );
});

test("a prompt's line breaks reach the provider as the page typed them", async () => {
  provider.reset();
  const prompt = "first line\nsecond line\n\nthird";
  for (const images of [[], [image]]) {
    const job = await waitForJob(
      service,
      await submitJob(service, jobForm({ profileId, fields: FIELDS, prompt, images })),
    );
    assert.equal(job.status, "succeeded", job.error);
  }
  const [generation, edit] = provider.requests;
  assert.equal(generation!.json?.prompt, prompt, "generations");
  assert.equal(edit!.form!.find((entry) => entry.name === "prompt")?.text, prompt, "edits");
});

test("an untyped image part is typed by its bytes", async () => {
  provider.reset();
  const form = jobForm({ profileId, fields: FIELDS });
  form.append("images", new Blob([PNG_BYTES]), "input-1.png");
  const job = await waitForJob(service, await submitJob(service, form));
  assert.equal(job.status, "succeeded", job.error);
  assert.equal(provider.requests[0]!.form!.find((entry) => entry.name === "image[]")!.type, "image/png");
  const untypedText = jobForm({ profileId, fields: FIELDS });
  untypedText.append("images", new Blob([Buffer.from("plain words")]), "notes.txt");
  const refused = await api(service, "POST", "/api/images/generate", { form: untypedText });
  assert.equal(refused.status, 400);
  assert.match(refused.body.error.message, /不是图片/);
});

test("a body that is not a multipart form answers 400", async () => {
  const json = await api(service, "POST", "/api/images/generate", { json: { profileId, prompt: "x" } });
  assert.equal(json.status, 400);
  assert.match(json.body.error.message, /multipart/);
  const broken = await fetch(`${service.url}/api/images/generate`, {
    method: "POST",
    headers: { "content-type": "multipart/form-data; boundary=XYZ", [TOKEN_HEADER]: TEST_TOKEN },
    body: '--XYZ\r\nContent-Disposition: form-data; name="prompt"\r\n\r\nno closing delimiter',
  });
  assert.equal(broken.status, 400);
});

test("unknown job ids answer 404 to GET and DELETE", async () => {
  for (const method of ["GET", "DELETE"]) {
    const answer = await api(service, method, "/api/images/jobs/no-such-job");
    assert.equal(answer.status, 404, method);
    assert.equal(typeof answer.body.error.message, "string");
  }
});

test("an upload declared larger than the page's limit is refused with 413 before it is read", async () => {
  const answer = await new Promise<{ status: number; text: string }>((resolve, reject) => {
    const req = http.request(`${service.url}/api/images/generate`, {
      method: "POST",
      headers: {
        "content-type": "multipart/form-data; boundary=b",
        "content-length": String(600 * 1024 * 1024),
        [TOKEN_HEADER]: TEST_TOKEN,
      },
    });
    req.once("response", (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, text }));
    });
    req.once("error", reject);
    req.write("--b\r\n");
  });
  assert.equal(answer.status, 413);
  assert.match(JSON.parse(answer.text).error.message, /512 MiB/);
});

test("every output line is valid UTF-8", () => {
  const text = new TextDecoder("utf-8", { fatal: true }).decode(Buffer.concat(service.output));
  assert.ok(text.includes("VRD_BACKEND_URL="));
});

test("with ?images=links a finished job answers each image's path, whose GET answers its bytes", async () => {
  const second = Buffer.from(JPEG_BASE64, "base64");
  provider.respond = () => ({
    status: 200,
    body: {
      created: 1765843200,
      data: [{ b64_json: PNG_BYTES.toString("base64") }, { b64_json: second.toString("base64") }],
    },
  });
  const jobId = await submitJob(service, jobForm({ profileId, fields: { ...FIELDS, n: "2" } }));
  const plain = await waitForJob(service, jobId);
  assert.equal(plain.status, "succeeded", plain.error);
  // Without the query the answer keeps its Base64.
  assert.equal(plain.result.images[0].base64, PNG_BYTES.toString("base64"));

  const linked = await api(service, "GET", `/api/images/jobs/${jobId}?images=links`);
  assert.equal(linked.status, 200);
  assert.equal(linked.body.status, "succeeded");
  assert.deepEqual(linked.body.result.images, [
    { mediaType: "image/png", url: `/api/images/jobs/${jobId}/images/0` },
    { mediaType: "image/jpeg", url: `/api/images/jobs/${jobId}/images/1` },
  ]);
  for (const [index, expected] of [PNG_BYTES, second].entries()) {
    const answer = await fetch(service.url + linked.body.result.images[index].url, {
      cache: "no-store",
      headers: { [TOKEN_HEADER]: TEST_TOKEN },
    });
    assert.equal(answer.status, 200);
    assert.equal(answer.headers.get("content-type"), index === 0 ? "image/png" : "image/jpeg");
    assert.deepEqual(Buffer.from(await answer.arrayBuffer()), expected);
  }
  const cases: Array<[string, number]> = [
    [`/api/images/jobs/${jobId}/images/2`, 404],
    ["/api/images/jobs/no-such-job/images/0", 404],
  ];
  for (const [route, status] of cases) assert.equal((await api(service, "GET", route)).status, status, route);
  provider.reset();
});

test("?images=links leaves a running job's answer as it is", async () => {
  provider.respond = () => ({ ...openAiImages(1), delayMs: 1500 });
  const jobId = await submitJob(service, jobForm({ profileId, fields: FIELDS }));
  const running = await api(service, "GET", `/api/images/jobs/${jobId}?images=links`);
  assert.deepEqual(running.body, { jobId, status: "running" });
  assert.equal((await api(service, "GET", `/api/images/jobs/${jobId}/images/0`)).status, 404);
  await waitForJob(service, jobId);
  provider.reset();
});
