// @vitest-environment node
// The client against the real local backend service (the bundle the host ships), which in turn talks
// to a fake OpenAI images API on loopback: the same HTTP interface seen from both of its ends.

import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { defaultParams, normalizeSettings } from "../lib/records";
import { toSettingsProfile } from "../lib/providerProfile";
import { ensureBackendService } from "./backendConnection";
import {
  deleteBackendJob,
  fetchLinkedImage,
  JOB_GONE_TEXT,
  pollJob,
  requestGeneration,
  type LinkedImage,
} from "./generationJobs";
import {
  createProviderProfile,
  deleteProviderProfile,
  listProviderProfiles,
  updateProviderProfile,
} from "./providerProfiles";
import { startTestBackend, type TestBackend } from "../test/backendTestServer";
import {
  LOCAL_BACKEND_TOKEN,
  skipWithoutBackend,
  startLocalBackend,
  type LocalBackend,
} from "../test/localBackend";

vi.mock("../lib/canvasImage", () => ({
  encodeImageAsPng: async (src: string) => (await fetch(src)).blob(),
  fetchImageBlob: async (url: string) => (await fetch(url)).blob(),
  maskBlobAsPng: async (url: string) => (await fetch(url)).blob(),
}));

/** A 1x1 PNG. */
const PNG_BASE64 =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
const PNG_URL = `data:image/png;base64,${PNG_BASE64}`;

let service: LocalBackend | null = null;
let provider: TestBackend;
let backendUrl = "";

describe.skipIf(skipWithoutBackend)("against the local backend service", () => {
  beforeAll(async () => {
    provider = await startTestBackend((request) => {
      if (request.method === "POST" && /^\/v1\/images\/(generations|edits)$/.test(request.path)) {
        return { json: { created: 1, data: [{ b64_json: PNG_BASE64, revised_prompt: "a redrawn cat" }] } };
      }
      return { status: 404, json: { error: { message: `no route ${request.path}` } } };
    });
    service = await startLocalBackend();
    backendUrl = service.url;
    // The host answers ensure_backend_service with the announced URL and the run's token.
    const host = { invoke: async () => ({ baseUrl: backendUrl, token: LOCAL_BACKEND_TOKEN }) };
    vi.stubGlobal("window", { __VARDELLE__: host });
  }, 30_000);

  afterAll(async () => {
    vi.unstubAllGlobals();
    await service?.stop();
    await provider?.close();
  });

  it("creates, lists, updates and deletes a profile without the key ever coming back", async () => {
    const created = await createProviderProfile("http://127.0.0.1:1", {
      name: "主配置",
      type: "openai",
      baseUrl: `${provider.url}/v1`,
      model: "gpt-image-2",
      mode: "normal",
      apiKey: "sk-contract",
    });
    expect(created).toMatchObject({ name: "主配置", type: "openai", hasApiKey: true });
    expect(JSON.stringify(created)).not.toContain("sk-contract");

    const listed = await listProviderProfiles("http://127.0.0.1:1");
    expect(listed.map((profile) => profile.id)).toContain(created.id);

    const renamed = await updateProviderProfile("http://127.0.0.1:1", created.id, {
      name: "改名",
      type: "openai",
      baseUrl: `${provider.url}/v1`,
      model: "gpt-image-2",
      mode: "normal",
    });
    expect(toSettingsProfile(renamed)).toMatchObject({
      id: created.id,
      name: "改名",
      hasApiKey: true,
      apiKey: "",
    });

    await deleteProviderProfile("http://127.0.0.1:1", created.id);
    await expect(deleteProviderProfile("http://127.0.0.1:1", created.id)).rejects.toThrow(/\S/);
    expect((await listProviderProfiles("http://127.0.0.1:1")).map((profile) => profile.id)).not.toContain(
      created.id,
    );
  });

  it("shows the backend's own message for a refused profile", async () => {
    const refusal = await createProviderProfile("http://127.0.0.1:1", {
      name: "x",
      type: "openai",
      baseUrl: "ftp://nowhere",
      model: "m",
      mode: "normal",
      apiKey: "k",
    }).catch((failure: Error) => failure);
    expect(refusal).toBeInstanceOf(Error);
    expect((refusal as Error).message).not.toMatch(/^HTTP \d+$/);
  });

  it("runs a masked edit job to its images", async () => {
    const profile = await createProviderProfile("http://127.0.0.1:1", {
      name: "edit",
      type: "openai",
      baseUrl: `${provider.url}/v1`,
      model: "gpt-image-2",
      mode: "normal",
      apiKey: "sk-edit",
    });
    const settings = normalizeSettings({
      backendBaseUrl: "http://127.0.0.1:1",
      profiles: [toSettingsProfile(profile)],
      activeProfileId: profile.id,
    });
    const result = await requestGeneration({
      settings,
      prompt: "make [image 1] blue",
      params: defaultParams(),
      inputImageDataUrls: [PNG_URL, PNG_URL],
      maskDataUrl: PNG_URL,
    });
    // The backend links the picture; the link reads its bytes.
    expect(result.images).toHaveLength(1);
    const image = await fetchLinkedImage(result.images[0] as LinkedImage);
    expect(image.mediaType).toBe("image/png");
    expect(`data:image/png;base64,${Buffer.from(image.bytes).toString("base64")}`).toBe(PNG_URL);
    expect(result.actualParams.n).toBe(1);
    expect(result.revisedPrompts).toEqual(["a redrawn cat"]);
    const edit = provider.requests.find((request) => request.path === "/v1/images/edits");
    expect(edit?.headers.authorization).toBe("Bearer sk-edit");
    expect(edit?.parts?.map((part) => part.name)).toEqual(expect.arrayContaining(["prompt", "mask"]));

    // Once the page has its images, the backend lets the job go.
    deleteBackendJob(result.job);
    await expect
      .poll(() => pollJob(backendUrl, result.job!.jobId).catch((failure: Error) => failure.message), {
        timeout: 10_000,
      })
      .toBe(JOB_GONE_TEXT);
  }, 20_000);

  it("is refused by the service with a token other than the run's", async () => {
    const host = { invoke: async () => ({ baseUrl: backendUrl, token: "notTheRunsToken0123456789" }) };
    vi.stubGlobal("window", { __VARDELLE__: host });
    try {
      await expect(listProviderProfiles("http://127.0.0.1:1")).rejects.toThrow(
        "本地后端服务拒绝了请求：访问令牌缺失或不正确。",
      );
    } finally {
      const runsHost = { invoke: async () => ({ baseUrl: backendUrl, token: LOCAL_BACKEND_TOKEN }) };
      vi.stubGlobal("window", { __VARDELLE__: runsHost });
      // The page learns the token anew from the host's next answer.
      await ensureBackendService();
    }
  });

  it("answers the gone-job text for a job the backend does not know", async () => {
    await expect(pollJob(backendUrl, "no-such-job")).rejects.toThrow(JOB_GONE_TEXT);
  });
});
