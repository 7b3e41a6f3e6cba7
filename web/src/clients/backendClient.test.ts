// @vitest-environment node
// Against a real HTTP server on loopback (Node's own fetch, FormData and Blob, as in a web view).

import { setTimeout as sleep } from "node:timers/promises";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultParams, normalizeSettings, type GenerationParams, type SettingsRecord } from "../lib/records";
import { blobToPng, encodeImageAsPng, fetchImageBlob, maskBlobAsPng } from "../lib/canvasImage";
import { BACKEND_TOKEN_HEADER } from "../../../shared/backendProtocol";
import { trimBaseUrl } from "../../../shared/baseUrl";
import { buildImagePayload } from "../lib/jobForm";
import { toSettingsProfile } from "../lib/providerProfile";
import {
  BACKEND_UNREACHABLE_TEXT,
  BackendUnavailableError,
  ensureBackendService,
  formatBackendError,
  resolveBackendBaseUrl,
} from "./backendConnection";
import {
  abortableDelay,
  deleteBackendJob,
  fetchLinkedImage,
  JOB_FAILED_TEXT,
  JOB_GONE_TEXT,
  NO_IMAGES_TEXT,
  NO_JOB_ID_TEXT,
  pollJob,
  requestGeneration,
  toImageDataUrl,
  type GenerationRequest,
  type LinkedImage,
} from "./generationJobs";
import {
  createProviderProfile,
  deleteProviderProfile,
  listProviderProfiles,
  updateProviderProfile,
} from "./providerProfiles";
import {
  startTestBackend,
  type Answer,
  type RecordedRequest,
  type Route,
  type TestBackend,
} from "../test/backendTestServer";

vi.mock("../lib/canvasImage", () => ({
  // The canvas itself is exercised in real engines elsewhere; here only what reaches the wire matters.
  encodeImageAsPng: vi.fn(async (src: string) => new Blob([`png:${src}`], { type: "image/png" })),
  fetchImageBlob: vi.fn(async (url: string) => {
    const blob = await (await fetch(url)).blob();
    return blob.type ? blob : new Blob([blob], { type: "image/png" });
  }),
  maskBlobAsPng: vi.fn(async (url: string) => new Blob([`mask:${url}`], { type: "image/png" })),
  blobToPng: vi.fn(async (blob: Blob) => new Blob([`png:${await blob.text()}`], { type: "image/png" })),
}));

const PNG_URL = "data:image/png;base64,iVBORw0KGgo=";
const JPEG_URL = "data:image/jpeg;base64,/9j/4AAQ";
const MASK_URL = "data:image/png;base64,TUFTSw==";

type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

function installBridge(invoke: Invoke) {
  vi.stubGlobal("window", { __VARDELLE__: { invoke } });
}

const TOKEN = "clientTestToken0123456789";
const HOST_FAILURE = "后端服务资源不存在，请重新构建安装包";

let backend: TestBackend | null = null;

/**
 * The desktop host, announcing the test backend that runs with the run's token; while none runs its
 * backend cannot start.
 */
function hostAnnouncingTheTestBackend() {
  installBridge(async () => {
    if (!backend) throw HOST_FAILURE;
    return { baseUrl: backend.url, token: TOKEN };
  });
}

async function serve(route: Route): Promise<TestBackend> {
  backend = await startTestBackend(route);
  return backend;
}

async function until(condition: () => boolean, what: string, timeoutMs = 5000): Promise<void> {
  const started = Date.now();
  while (!condition()) {
    if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(5);
  }
}

function settingsFor(
  baseUrl: string,
  profile: Record<string, unknown> = {},
  extra: Partial<SettingsRecord> = {},
): SettingsRecord {
  return normalizeSettings({
    backendBaseUrl: baseUrl,
    apiMaxRetries: 2,
    profiles: [
      { id: "p-1", name: "main", type: "openai", model: "gpt-image-2", hasApiKey: true, ...profile },
    ],
    activeProfileId: "p-1",
    ...extra,
  });
}

function generation(
  baseUrl: string,
  overrides: Partial<GenerationRequest> = {},
  profile: Record<string, unknown> = {},
): GenerationRequest {
  return {
    settings: settingsFor(baseUrl, profile),
    prompt: "a cat [image 1]",
    params: defaultParams(),
    inputImageDataUrls: [],
    maskDataUrl: null,
    ...overrides,
  };
}

function partSummary(request: RecordedRequest) {
  return (request.parts ?? []).map((part) =>
    part.filename === undefined ? [part.name, part.text] : [part.name, part.filename, part.contentType],
  );
}

/** Routes a job: accepted as "job-1", then the given status answers in turn (the last one repeats). */
function jobRoute(statuses: Answer[], accepted: Answer = { json: { jobId: "job-1" } }): Route {
  let polls = 0;
  return (request) => {
    if (request.method === "POST" && request.path === "/api/images/generate") return accepted;
    if (request.method === "GET" && request.path.startsWith("/api/images/jobs/")) {
      return statuses[Math.min(polls++, statuses.length - 1)];
    }
    if (request.method === "DELETE") return { json: { ok: true } };
    return { status: 599, text: "unexpected request" };
  };
}

beforeEach(() => {
  hostAnnouncingTheTestBackend();
});

afterEach(async () => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  await backend?.close();
  backend = null;
});

describe("base URL", () => {
  it("shares one ensure_backend_service call among callers that arrive while it runs", async () => {
    const pending: Array<(value: unknown) => void> = [];
    const invoke = vi.fn<Invoke>(() => new Promise((resolve) => pending.push(resolve)));
    installBridge(invoke);
    const first = resolveBackendBaseUrl("http://configured");
    const second = ensureBackendService();
    expect(invoke).toHaveBeenCalledTimes(1);
    pending[0]({ baseUrl: "http://127.0.0.1:9100//" });
    await expect(first).resolves.toBe("http://127.0.0.1:9100");
    await expect(second).resolves.toEqual({ baseUrl: "http://127.0.0.1:9100//" });
    const third = ensureBackendService();
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(invoke).toHaveBeenLastCalledWith("ensure_backend_service", {});
    pending[1]({ baseUrl: "http://127.0.0.1:9200" });
    await expect(third).resolves.toEqual({ baseUrl: "http://127.0.0.1:9200" });
  });

  it("uses the configured URL outside the desktop shell, trimmed", async () => {
    vi.stubGlobal("window", undefined);
    await expect(resolveBackendBaseUrl("  http://127.0.0.1:8788/// ")).resolves.toBe("http://127.0.0.1:8788");
  });

  it.each([
    ["a failed call", async () => Promise.reject(HOST_FAILURE), HOST_FAILURE],
    ["an empty baseUrl", async () => ({ baseUrl: "", token: TOKEN }), BACKEND_UNREACHABLE_TEXT],
    ["a reply that is not an object", async () => "http://elsewhere", BACKEND_UNREACHABLE_TEXT],
  ])("in the desktop shell never falls back to the configured URL on %s", async (_name, invoke, text) => {
    // Whatever listens at the configured URL receives nothing: neither profiles nor jobs.
    const configured = await serve(() => ({ json: { profiles: [], jobId: "j" } }));
    installBridge(invoke);
    await expect(resolveBackendBaseUrl(configured.url)).rejects.toThrow(new BackendUnavailableError(text));
    await expect(listProviderProfiles(configured.url)).rejects.toThrow(text);
    await expect(requestGeneration(generation(configured.url))).rejects.toBeInstanceOf(
      BackendUnavailableError,
    );
    expect(configured.requests).toEqual([]);
  });

  it("answers null, never a rejection, when the call fails", async () => {
    installBridge(async () => Promise.reject(HOST_FAILURE));
    await expect(ensureBackendService()).resolves.toBeNull();
  });

  it.each([
    [" http://h:1/ ", "http://h:1"],
    ["http://h:1///", "http://h:1"],
    ["http://h:1/api", "http://h:1/api"],
  ])("trimBaseUrl(%j) = %j", (input, expected) => {
    expect(trimBaseUrl(input)).toBe(expected);
  });
});

describe("the run's token", () => {
  /** A backend that serves profiles and one finished job with a linked image, recording each request. */
  const fullBackend: Route = (request) => {
    if (request.path === "/api/provider-profiles") return { json: { profiles: [], profile: { id: "p" } } };
    if (request.path === "/api/images/generate") return { json: { jobId: "job-1" } };
    if (request.path.endsWith("/images/0")) return { text: "PNG", headers: { "content-type": "image/png" } };
    if (request.method === "DELETE") return { json: { deleted: true } };
    return {
      json: {
        status: "succeeded",
        result: { images: [{ mediaType: "image/png", url: "/api/images/jobs/job-1/images/0" }] },
      },
    };
  };

  it("goes with every request to the announced backend: profiles, the job, its image and its deletion", async () => {
    const server = await serve(fullBackend);
    await listProviderProfiles("http://127.0.0.1:1");
    await createProviderProfile("http://127.0.0.1:1", {
      name: "n",
      type: "openai",
      baseUrl: "https://x.example",
      model: "m",
      mode: "normal",
      apiKey: "k",
    });
    const result = await requestGeneration(generation("http://127.0.0.1:1"));
    await fetchLinkedImage(result.images[0] as LinkedImage);
    expect(result.job).toEqual({ baseUrl: server.url, jobId: "job-1" });
    deleteBackendJob(result.job);
    await until(() => server.requests.length === 6, "the DELETE");
    expect(server.requests.map((r) => [r.method, r.path, r.headers[BACKEND_TOKEN_HEADER]])).toEqual([
      ["GET", "/api/provider-profiles", TOKEN],
      ["POST", "/api/provider-profiles", TOKEN],
      ["POST", "/api/images/generate", TOKEN],
      ["GET", "/api/images/jobs/job-1?images=links", TOKEN],
      ["GET", "/api/images/jobs/job-1/images/0", TOKEN],
      ["DELETE", "/api/images/jobs/job-1", TOKEN],
    ]);
  });

  it("goes to no other address: a configured URL outside the desktop shell, an image linked elsewhere", async () => {
    const announced = await serve(fullBackend);
    await listProviderProfiles("http://127.0.0.1:1");
    expect(announced.requests[0].headers[BACKEND_TOKEN_HEADER]).toBe(TOKEN);
    const elsewhere = await startTestBackend(fullBackend);
    try {
      await fetchLinkedImage({
        link: `${elsewhere.url}/api/images/jobs/job-1/images/0`,
        mediaType: "image/png",
      });
      // An address that only begins like the announced one is another address.
      const lookalike = `${announced.url}0/api/images/jobs/job-1/images/0`;
      await fetchLinkedImage({ link: lookalike, mediaType: "image/png" }).catch(() => undefined);
      vi.stubGlobal("window", undefined);
      await listProviderProfiles(elsewhere.url);
      await requestGeneration(generation(elsewhere.url));
      expect(elsewhere.requests.length).toBeGreaterThan(2);
      for (const request of elsewhere.requests) expect(request.headers[BACKEND_TOKEN_HEADER]).toBeUndefined();
    } finally {
      await elsewhere.close();
    }
  });
});

describe("formatBackendError", () => {
  const cases: Array<[string, number, string, string]> = [
    [
      "error object message wins over detail",
      400,
      JSON.stringify({ error: { message: "bad size" }, detail: "d" }),
      "bad size",
    ],
    ["detail string", 422, JSON.stringify({ detail: "missing prompt" }), "missing prompt"],
    [
      "detail array on lines",
      422,
      JSON.stringify({ detail: ["first", { loc: ["body"], msg: "x" }] }),
      'first\n{"loc":["body"],"msg":"x"}',
    ],
    ["error string before message", 500, JSON.stringify({ error: "upstream", message: "other" }), "upstream"],
    ["message alone", 500, JSON.stringify({ message: "plain message" }), "plain message"],
    [
      "empty error message falls to message",
      500,
      JSON.stringify({ error: { message: "" }, message: "m" }),
      "m",
    ],
    ["empty object", 500, "{}", "HTTP 500"],
    ["JSON that is not an object", 502, "42", "HTTP 502"],
    ["plain text body", 502, "Bad Gateway from proxy", "Bad Gateway from proxy"],
    ["empty body keeps the status", 503, "", "HTTP 503"],
    ["blank text body keeps the status", 504, "  \n", "HTTP 504"],
    ["blank detail keeps the status", 400, JSON.stringify({ detail: "   " }), "HTTP 400"],
    ["empty detail array keeps the status", 400, JSON.stringify({ detail: [] }), "HTTP 400"],
    ["empty error string keeps the status", 401, JSON.stringify({ error: "" }), "HTTP 401"],
  ];

  it.each(cases)("%s", async (_name, status, body, expected) => {
    await expect(formatBackendError(new Response(body, { status }))).resolves.toBe(expected);
  });

  it("keeps the status when the body cannot be read", async () => {
    const broken = new ReadableStream({
      pull(controller) {
        controller.error(new Error("connection reset"));
      },
    });
    await expect(formatBackendError(new Response(broken, { status: 500 }))).resolves.toBe("HTTP 500");
  });
});

describe("provider profiles", () => {
  const profile = {
    id: "a b/1",
    name: "主配置",
    type: "gemini",
    baseUrl: "https://x.example/",
    model: "gemini-3.1-flash-image",
    mode: "normal",
    hasApiKey: true,
  };
  const input = {
    name: "主配置",
    type: "openai" as const,
    baseUrl: "https://x.example/",
    model: "gpt-image-2",
    mode: "adb" as const,
    apiKey: "sk-typed",
  };

  it("sends each request with the JSON content type, no-store and the encoded id", async () => {
    const server = await serve((request) => {
      if (request.method === "GET") return { json: { profiles: [profile] } };
      if (request.method === "DELETE") return { json: { deleted: true } };
      return { json: { profile } };
    });
    const configured = `${server.url}///`;
    await expect(listProviderProfiles(configured)).resolves.toEqual([profile]);
    await expect(createProviderProfile(configured, input)).resolves.toEqual(profile);
    await expect(
      updateProviderProfile(configured, "a b/1", { ...input, apiKey: undefined }),
    ).resolves.toEqual(profile);
    await expect(deleteProviderProfile(configured, "a b/1")).resolves.toBeUndefined();

    expect(server.requests.map((r) => [r.method, r.path, r.body.toString("utf8")])).toEqual([
      ["GET", "/api/provider-profiles", ""],
      ["POST", "/api/provider-profiles", JSON.stringify(input)],
      ["PUT", "/api/provider-profiles/a%20b%2F1", JSON.stringify({ ...input, apiKey: undefined })],
      ["DELETE", "/api/provider-profiles/a%20b%2F1", ""],
    ]);
    for (const request of server.requests) {
      expect(request.headers["content-type"]).toBe("application/json");
      expect(request.headers.pragma).toBe("no-cache"); // what fetch adds for cache mode "no-store"
    }
  });

  it("rejects with the backend's message on a non-2xx answer", async () => {
    const server = await serve(() => ({ status: 409, json: { error: { message: "名称已存在" } } }));
    await expect(createProviderProfile(server.url, input)).rejects.toThrow("名称已存在");
  });

  it("treats a delete answered without a JSON body as a failure", async () => {
    const server = await serve(() => ({ status: 204 }));
    await expect(deleteProviderProfile(server.url, "p")).rejects.toThrow();
  });

  it("asks the host for the URL before every profile request", async () => {
    const server = await serve(() => ({ json: { profiles: [] } }));
    installBridge(async () => ({ baseUrl: `${server.url}/` }));
    await expect(listProviderProfiles("http://127.0.0.1:1")).resolves.toEqual([]);
    expect(server.requests).toHaveLength(1);
  });

  it("keeps a settings copy without the key", () => {
    expect(toSettingsProfile({ ...profile, type: "Gemini" as never, mode: "ADB" as never })).toEqual({
      id: "a b/1",
      name: "主配置",
      type: "openai",
      provider: "backend",
      baseUrl: "https://x.example/",
      apiKey: "",
      model: "gemini-3.1-flash-image",
      mode: "normal",
      timeout: 1800,
      apiMode: "images",
      codexCli: false,
      apiProxy: false,
      hasApiKey: true,
    });
  });
});

describe("job form", () => {
  /** Submits, records the POST, then aborts so that no polling is needed. */
  async function submittedForm(request: Partial<GenerationRequest>, profile: Record<string, unknown> = {}) {
    const server = await serve(jobRoute([{ json: { status: "running" } }]));
    const controller = new AbortController();
    const running = requestGeneration(
      generation(server.url, { ...request, signal: controller.signal }, profile),
    );
    await until(() => server.requests.length === 1, "the job POST");
    controller.abort();
    await expect(running).rejects.toMatchObject({ name: "AbortError" });
    return server.requests[0];
  }

  const params = (change: Partial<GenerationParams>): GenerationParams => ({ ...defaultParams(), ...change });

  it.each([
    [
      "openai webp with compression",
      params({ output_format: "webp", output_compression: 80, size: "1024x1536", quality: "high" }),
      [
        ["size", "1024x1536"],
        ["quality", "high"],
        ["output_format", "webp"],
        ["moderation", "auto"],
        ["output_compression", "80"],
      ],
    ],
    [
      "openai png never sends compression",
      params({ output_compression: 80 }),
      [
        ["size", "auto"],
        ["quality", "auto"],
        ["output_format", "png"],
        ["moderation", "auto"],
      ],
    ],
    [
      "openai webp without compression",
      params({ output_format: "webp", output_compression: null }),
      [
        ["size", "auto"],
        ["quality", "auto"],
        ["output_format", "webp"],
        ["moderation", "auto"],
      ],
    ],
  ])("%s", async (_name, taskParams, tail) => {
    const post = await submittedForm({ params: { ...taskParams, n: 3 } });
    expect(post.headers.pragma).toBe("no-cache");
    expect(post.headers["content-type"]).toMatch(/^multipart\/form-data; boundary=/);
    expect(partSummary(post)).toEqual([
      ["profileId", "p-1"],
      ["maxRetries", "2"],
      ["prompt", "a cat [image 1]"],
      ["n", "3"],
      ...tail,
    ]);
  });

  it("sends the gemini parameters with their defaults when absent", async () => {
    const geminiParams = {
      ...defaultParams(),
      geminiVariant: undefined,
      geminiResolution: "4k",
    } as unknown as GenerationParams;
    const post = await submittedForm({ params: geminiParams }, { type: "gemini" });
    expect(partSummary(post)).toEqual([
      ["profileId", "p-1"],
      ["maxRetries", "2"],
      ["prompt", "a cat [image 1]"],
      ["n", "1"],
      ["variant", "flash"],
      ["aspectRatio", "1:1"],
      ["resolution", "4k"],
    ]);
  });

  it("sends the images in order and the mask last; the mask target goes as PNG", async () => {
    const post = await submittedForm({
      inputImageDataUrls: [JPEG_URL, "", PNG_URL, JPEG_URL],
      maskDataUrl: MASK_URL,
    });
    expect(partSummary(post).slice(8)).toEqual([
      ["images", "input-1.png", "image/png"],
      ["images", "input-2.png", "image/png"],
      ["images", "input-3.jpeg", "image/jpeg"],
      ["mask", "mask.png", "image/png"],
    ]);
    const files = post.parts!.filter((part) => part.filename !== undefined);
    expect(files[0].text).toBe(`png:${JPEG_URL}`);
    expect(files[1].data).toEqual(Buffer.from("iVBORw0KGgo=", "base64"));
    expect(files[3].text).toBe(`mask:${MASK_URL}`);
  });

  it("sends neither images nor mask for a task without reference images", async () => {
    vi.mocked(maskBlobAsPng).mockClear();
    const post = await submittedForm({ maskDataUrl: MASK_URL });
    expect(post.parts!.map((part) => part.name)).not.toContain("images");
    expect(post.parts!.map((part) => part.name)).not.toContain("mask");
    expect(maskBlobAsPng).not.toHaveBeenCalled();
  });
});

describe("generation against the backend", () => {
  it("submits, polls until the job ends and answers data URLs", async () => {
    const server = await serve(
      jobRoute([
        {
          json: {
            status: "succeeded",
            result: {
              images: [
                { base64: "data:image/webp;base64,UklG" },
                { base64: "QUJD" },
                { base64: "WFla", mediaType: "image/gif" },
              ],
              revisedPrompts: ["r1", "", "r3"],
            },
          },
        },
      ]),
    );
    const params = { ...defaultParams(), output_format: "jpeg" as const, output_compression: 70, n: 3 };
    const result = await requestGeneration(generation(server.url, { params }));
    expect(result).toEqual({
      images: ["data:image/webp;base64,UklG", "data:image/jpeg;base64,QUJD", "data:image/gif;base64,WFla"],
      actualParams: { ...params, n: 3 },
      actualParamsList: [params, params, params],
      revisedPrompts: ["r1", "", "r3"],
      job: { baseUrl: server.url, jobId: "job-1" },
    });
    expect(server.requests.map((r) => [r.method, r.path])).toEqual([
      ["POST", "/api/images/generate"],
      ["GET", "/api/images/jobs/job-1?images=links"],
    ]);
    expect(server.requests[1].headers.pragma).toBe("no-cache");
  });

  /** A backend whose finished job links its first image and answers the link with `image`. */
  function linkingBackend(image: Answer): Route {
    const statuses = jobRoute([
      {
        json: {
          status: "succeeded",
          result: {
            images: [{ mediaType: "image/png", url: "/api/images/jobs/job-1/images/0" }, { base64: "QUJD" }],
          },
        },
      },
    ]);
    return (request) => (request.path.endsWith("/images/0") ? image : statuses(request));
  }

  it("answers a linked image as its link, which reads its bytes, and keeps a Base64 one as a data URL", async () => {
    const server = await serve(
      linkingBackend({ text: "PNG bytes", headers: { "content-type": "image/png" } }),
    );
    const result = await requestGeneration(generation(server.url));
    const [linked, inline] = result.images as [LinkedImage, string];
    // The poll alone: the bytes are read by whoever stores them.
    expect(server.requests.map((r) => [r.method, r.path])).toEqual([
      ["POST", "/api/images/generate"],
      ["GET", "/api/images/jobs/job-1?images=links"],
    ]);
    expect(linked).toEqual({ link: `${server.url}/api/images/jobs/job-1/images/0`, mediaType: "image/png" });
    expect(inline).toBe("data:image/png;base64,QUJD");
    const read = await fetchLinkedImage(linked);
    expect(read.mediaType).toBe("image/png");
    expect(new TextDecoder().decode(read.bytes)).toBe("PNG bytes");
    expect(server.requests[2].path).toBe("/api/images/jobs/job-1/images/0");
    expect(server.requests[2].headers.pragma).toBe("no-cache");
  });

  it("fails with the backend's message when a linked image cannot be fetched", async () => {
    const server = await serve(linkingBackend({ status: 404, json: { error: { message: "没有这张图片" } } }));
    const [linked] = (await requestGeneration(generation(server.url))).images as [LinkedImage];
    await expect(fetchLinkedImage(linked)).rejects.toThrow("没有这张图片");
  });

  it("fails with the 404 text and sends no DELETE when the job is gone", async () => {
    const server = await serve(jobRoute([{ status: 404, json: { error: "not found" } }]));
    await expect(requestGeneration(generation(server.url))).rejects.toThrow(JOB_GONE_TEXT);
    await sleep(100);
    expect(server.requests.map((r) => r.method)).toEqual(["POST", "GET"]);
  });

  it("deletes the job when the request is aborted while polling", async () => {
    const server = await serve(jobRoute([{ json: { status: "queued" } }]));
    const controller = new AbortController();
    const running = requestGeneration(generation(server.url, { signal: controller.signal }));
    await until(() => server.requests.length === 2, "the first poll");
    controller.abort();
    await expect(running).rejects.toMatchObject({ name: "AbortError" });
    await until(() => server.requests.length === 3, "the DELETE");
    const deletion = server.requests[2];
    expect([deletion.method, deletion.path, deletion.headers.pragma]).toEqual([
      "DELETE",
      "/api/images/jobs/job-1",
      "no-cache",
    ]);
    await sleep(100);
    expect(server.requests).toHaveLength(3);
  });

  it.each([
    ["a non-2xx submit", { status: 400, json: { detail: "prompt too long" } }, "prompt too long"],
    ["a submit without jobId", { json: { jobId: "" } }, NO_JOB_ID_TEXT],
    ["a submit answered with JSON null", { json: null }, NO_JOB_ID_TEXT],
  ])("rejects %s", async (_name, accepted, message) => {
    const server = await serve(jobRoute([{ json: { status: "running" } }], accepted as Answer));
    await expect(requestGeneration(generation(server.url))).rejects.toThrow(message);
    expect(server.requests).toHaveLength(1);
  });

  it("passes a network failure through unchanged", async () => {
    const server = await serve(() => ({ json: {} }));
    const deadUrl = server.url;
    await server.close();
    backend = null;
    installBridge(async () => ({ baseUrl: deadUrl, token: TOKEN }));
    await expect(requestGeneration(generation(deadUrl))).rejects.toThrow(TypeError);
  });
});

describe("pollJob timing and endings", () => {
  type Step = { status?: number; body: unknown } | "hang";

  /** Replaces fetch with a script of answers; records each call with the fake clock's time. */
  function scriptedFetch(steps: Step[]) {
    const calls: Array<{ url: string; init: RequestInit | undefined; at: number }> = [];
    let index = 0;
    const started = Date.now();
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init?: RequestInit) => {
        calls.push({ url, init, at: Date.now() - started });
        if (init?.method === "DELETE") return new Response("{}");
        const step = steps[Math.min(index++, steps.length - 1)];
        if (step === "hang") {
          return new Promise<Response>((_resolve, reject) => {
            init?.signal?.addEventListener("abort", () =>
              reject(new DOMException("This operation was aborted", "AbortError")),
            );
          });
        }
        return new Response(JSON.stringify(step.body), { status: step.status ?? 200 });
      }),
    );
    return calls;
  }

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  });

  it("polls every 1,500 ms, the first time 1,500 ms after acceptance, until the job ends", async () => {
    const calls = scriptedFetch([
      { body: { status: "queued" } },
      { body: { status: "running" } },
      { body: { status: "succeeded", result: { images: [] } } },
    ]);
    const polling = pollJob("http://b:1/", "j/1", new AbortController().signal);
    await vi.advanceTimersByTimeAsync(1499);
    expect(calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3000);
    await expect(polling).resolves.toEqual({ images: [] });
    expect(calls.map((call) => [call.url, call.at, call.init?.cache])).toEqual([
      ["http://b:1/api/images/jobs/j%2F1?images=links", 1500, "no-store"],
      ["http://b:1/api/images/jobs/j%2F1?images=links", 3000, "no-store"],
      ["http://b:1/api/images/jobs/j%2F1?images=links", 4500, "no-store"],
    ]);
  });

  it("keeps polling a job that never ends until the abort, then sends one DELETE", async () => {
    const calls = scriptedFetch([{ body: { status: "in_progress" } }]);
    const controller = new AbortController();
    const polling = pollJob("http://b:1", "j", controller.signal).catch((failure: unknown) => failure);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(calls).toHaveLength(10);
    controller.abort();
    const failure = (await polling) as DOMException;
    expect([failure.name, failure.message]).toEqual(["AbortError", "Aborted"]);
    expect(calls.slice(10).map((call) => [call.init?.method, call.init?.cache, call.init?.signal])).toEqual([
      ["DELETE", "no-store", undefined],
    ]);
  });

  it("deletes the job when the abort lands during a poll request", async () => {
    const calls = scriptedFetch(["hang"]);
    const controller = new AbortController();
    const polling = pollJob("http://b:1", "j", controller.signal).catch((failure: unknown) => failure);
    await vi.advanceTimersByTimeAsync(1500);
    controller.abort();
    expect(await polling).toMatchObject({ name: "AbortError" });
    expect(calls.map((call) => call.init?.method ?? "GET")).toEqual(["GET", "DELETE"]);
  });

  it.each([
    ["failed with an error", { body: { status: "failed", error: "content policy" } }, "content policy"],
    ["failed without an error", { body: { status: "failed", error: "" } }, JOB_FAILED_TEXT],
    ["succeeded without a result", { body: { status: "succeeded" } }, NO_IMAGES_TEXT],
    ["a 500 with a message", { status: 500, body: { message: "disk full" } }, "disk full"],
    ["a 404", { status: 404, body: {} }, JOB_GONE_TEXT],
  ])("ends on %s without a DELETE", async (_name, step, message) => {
    const calls = scriptedFetch([step]);
    const polling = pollJob("http://b:1", "j", new AbortController().signal).catch(
      (failure: unknown) => failure,
    );
    await vi.advanceTimersByTimeAsync(1500);
    expect(await polling).toEqual(new Error(message));
    expect(calls).toHaveLength(1);
  });

  it("fails with no images when a succeeded job returns none", async () => {
    scriptedFetch([{ body: { jobId: "j" } }, { body: { status: "succeeded", result: { images: [] } } }]);
    installBridge(async () => ({ baseUrl: "http://b:1", token: TOKEN }));
    const running = requestGeneration(generation("http://b:1")).catch((failure: unknown) => failure);
    await vi.advanceTimersByTimeAsync(1500);
    expect(await running).toEqual(new Error(NO_IMAGES_TEXT));
  });
});

describe("abortableDelay", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  });

  it("answers after the delay and drops its abort listener", async () => {
    const controller = new AbortController();
    const remove = vi.spyOn(controller.signal, "removeEventListener");
    let done = false;
    void abortableDelay(1500, controller.signal).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1499);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    expect(remove).toHaveBeenCalledWith("abort", expect.any(Function));
  });

  it.each([
    ["already aborted", true],
    ["aborted while waiting", false],
  ])("fails with the abort error when %s", async (_name, abortFirst) => {
    const controller = new AbortController();
    if (abortFirst) controller.abort();
    const waiting = abortableDelay(1500, controller.signal).catch((failure: unknown) => failure);
    if (!abortFirst) controller.abort();
    const failure = (await waiting) as DOMException;
    expect(failure).toBeInstanceOf(DOMException);
    expect([failure.name, failure.message]).toEqual(["AbortError", "Aborted"]);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("buildImagePayload", () => {
  // A stand-in for a large blob: its size and type, and no bytes to read.
  const sized = (size: number, type = "image/png") =>
    ({ size, type, slice: () => new Blob() }) as unknown as Blob;

  it("keeps images in order, skips empty ones and re-encodes only the mask target", async () => {
    const payload = await buildImagePayload({
      inputImageDataUrls: ["", JPEG_URL, PNG_URL],
      maskDataUrl: MASK_URL,
    });
    expect(payload.imageBlobs.map((blob) => blob.type)).toEqual(["image/png", "image/png"]);
    expect(encodeImageAsPng).toHaveBeenLastCalledWith(JPEG_URL);
    expect(fetchImageBlob).toHaveBeenLastCalledWith(PNG_URL);
    expect(payload.maskBlob?.type).toBe("image/png");
  });

  it("sends a held picture's own blob instead of reading its data URL, the mask target re-encoded from it", async () => {
    vi.mocked(fetchImageBlob).mockClear();
    const held = new Blob([Buffer.from("/9j/4AAQheld", "base64")], { type: "image/jpeg" });
    const payload = await buildImagePayload({
      inputImageDataUrls: [JPEG_URL, PNG_URL, JPEG_URL],
      inputImageBlobs: [held, null, held],
      maskDataUrl: MASK_URL,
    });
    expect(fetchImageBlob).toHaveBeenCalledTimes(1);
    expect(fetchImageBlob).toHaveBeenLastCalledWith(PNG_URL);
    expect(blobToPng).toHaveBeenCalledWith(held);
    expect(payload.imageBlobs[1].type).toBe("image/png");
    expect(payload.imageBlobs[2]).toBe(held);
  });

  it("fetches every image as it is without a mask", async () => {
    vi.mocked(encodeImageAsPng).mockClear();
    const payload = await buildImagePayload({ inputImageDataUrls: [JPEG_URL], maskDataUrl: null });
    expect(payload.imageBlobs[0].type).toBe("image/jpeg");
    expect(payload.maskBlob).toBeNull();
    expect(encodeImageAsPng).not.toHaveBeenCalled();
  });

  it.each([
    ["a mask of exactly 50 MiB passes", 1, 52_428_800, null],
    ["a mask one byte over fails", 1, 52_428_801, "Mask file 过大：50.0 MiB，上限为 50.0 MiB"],
    [
      "a mask source over 50 MiB fails first",
      60 * 1_048_576,
      52_428_801,
      "Mask source image file 过大：60.0 MiB，上限为 50.0 MiB",
    ],
  ])("%s", async (_name, sourceSize, maskSize, message) => {
    vi.mocked(encodeImageAsPng).mockResolvedValueOnce(sized(sourceSize));
    vi.mocked(maskBlobAsPng).mockResolvedValueOnce(sized(maskSize));
    const building = buildImagePayload({ inputImageDataUrls: [PNG_URL], maskDataUrl: MASK_URL });
    if (message === null) await expect(building).resolves.toMatchObject({ maskBlob: { size: maskSize } });
    else await expect(building).rejects.toThrow(message);
  });

  it("holds the whole payload to 512 MiB, equal passing", async () => {
    const half = 268_435_456;
    vi.mocked(fetchImageBlob).mockResolvedValueOnce(sized(half)).mockResolvedValueOnce(sized(half));
    await expect(buildImagePayload({ inputImageDataUrls: [PNG_URL, PNG_URL] })).resolves.toMatchObject({
      imageBlobs: [{ size: half }, { size: half }],
    });
    vi.mocked(fetchImageBlob)
      .mockResolvedValueOnce(sized(half))
      .mockResolvedValueOnce(sized(half + 104_858));
    await expect(buildImagePayload({ inputImageDataUrls: [PNG_URL, PNG_URL] })).rejects.toThrow(
      "图像输入有效负载总大小过大：512.1 MiB，上限为 512.0 MiB",
    );
  });
});

describe("toImageDataUrl", () => {
  it.each([
    [
      { base64: "data:image/png;base64,AAAA", mediaType: "image/jpeg" },
      "image/webp",
      "data:image/png;base64,AAAA",
    ],
    [{ base64: "AAAA" }, "image/jpeg", "data:image/jpeg;base64,AAAA"],
    [{ base64: "AAAA", mediaType: "" }, "image/png", "data:image/png;base64,AAAA"],
    [{}, "image/png", "data:image/png;base64,"],
  ])("%j", (image, fallback, expected) => {
    expect(toImageDataUrl(image, fallback)).toBe(expected);
  });
});
