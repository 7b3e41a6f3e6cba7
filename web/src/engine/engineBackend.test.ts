// @vitest-environment node
// The engine against the real local backend service, which talks to a fake OpenAI images API on
// loopback: a submitted task through to "done" with its outputs stored, and to its errors.

import { listedTasks } from "../test/listedTasks";
import { createHash } from "node:crypto";
import { setTimeout as sleep } from "node:timers/promises";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createProviderProfile } from "../clients/providerProfiles";
import { toSettingsProfile } from "../lib/providerProfile";
import { startTestBackend, type TestBackend } from "../test/backendTestServer";
import { skipWithoutBackend, startLocalBackend, type LocalBackend } from "../test/localBackend";
import { openEnginePage, settingsWith, storeState, type EnginePage } from "../test/enginePage";
import type { SettingsProfile, TaskRecord } from "../lib/records";
import { submitTask } from "./submit";
import { contentHashId } from "../test/fakeNativeStore";

vi.mock("../lib/canvasImage", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../lib/canvasImage")>()),
  checkMaskAgainstImage: async () => "partial",
  encodeImageAsPng: async (src: string) => (await fetch(src)).blob(),
  fetchImageBlob: async (src: string) => (await fetch(src)).blob(),
  maskBlobAsPng: async (src: string) => (await fetch(src)).blob(),
}));

/** Two 1x1 PNGs: an opaque red pixel and a fully transparent one. */
const RED =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
const CLEAR = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAC0lEQVR4nGNgAAIAAAUAAXpeqz8AAAAASUVORK5CYII=";
const RED_URL = `data:image/png;base64,${RED}`;
const CLEAR_URL = `data:image/png;base64,${CLEAR}`;

type ProviderMode = "ok" | "refuse" | "hang";
let mode: ProviderMode = "ok";
let provider: TestBackend;
let service: LocalBackend;
let backendProfile: SettingsProfile;
let page: EnginePage;

async function until(condition: () => boolean, what: string, timeoutMs = 15_000): Promise<void> {
  const started = Date.now();
  while (!condition()) {
    if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

function task(): TaskRecord {
  return listedTasks()[0];
}

describe.skipIf(skipWithoutBackend)("the engine against the local backend service", () => {
  beforeAll(async () => {
    provider = await startTestBackend(async (request) => {
      if (request.method !== "POST" || !/^\/v1\/images\/(generations|edits)$/.test(request.path)) {
        return { status: 404, json: { error: { message: `no route ${request.path}` } } };
      }
      if (mode === "refuse")
        return { status: 400, json: { error: { message: "Your prompt was blocked by the safety system." } } };
      if (mode === "hang") await new Promise(() => undefined);
      return {
        json: { created: 1, data: [{ b64_json: RED, revised_prompt: "a red dot" }, { b64_json: CLEAR }] },
      };
    });
    service = await startLocalBackend();
    const created = await createProviderProfileAt(service, provider.url);
    backendProfile = toSettingsProfile(created);
  }, 30_000);

  afterAll(async () => {
    page?.close();
    await service?.stop();
    await provider?.close();
  });

  beforeEach(() => {
    page?.close();
    page = openEnginePage();
    page.native.backendBaseUrl = service.url;
    page.native.backendToken = service.token;
    storeState().setSettings(settingsWith([backendProfile], { apiMaxRetries: 0 }));
  });

  it("runs a masked edit from submit to a done task whose outputs are stored", async () => {
    storeState().setInputImages([{ id: contentHashId(RED_URL), dataUrl: RED_URL }]);
    storeState().setMaskDraft({
      targetImageId: contentHashId(RED_URL),
      maskDataUrl: CLEAR_URL,
      updatedAt: 1,
    });
    storeState().setPrompt("paint it blue");
    mode = "ok";
    await submitTask();
    expect(task().status).toBe("running");
    await until(() => task().status !== "running", "the task to finish");

    const done = task();
    const redId = createHash("sha256").update(Buffer.from(RED, "base64")).digest("hex");
    const clearId = createHash("sha256").update(Buffer.from(CLEAR, "base64")).digest("hex");
    expect(done).toMatchObject({ status: "done", error: null, outputImages: [redId, clearId] });
    expect(done.revisedPromptByImage).toEqual({ [redId]: "a red dot" });
    expect(page.native.images.get(clearId)?.source).toBe("generated");
    expect(page.native.images.get(clearId)?.filePath).toMatch(/\.png$/);
    expect(page.native.tasks.get(done.id)).toMatchObject({ status: "done", outputImages: [redId, clearId] });
    expect(page.toasts.at(-1)).toEqual({ message: "Generation complete: 2 image(s)", type: "success" });
    const edit = provider.requests.find((request) => request.path === "/v1/images/edits");
    expect(edit?.parts?.map((part) => part.name)).toEqual(expect.arrayContaining(["prompt", "mask"]));
    expect(edit?.headers.authorization).toBe("Bearer sk-engine");
  }, 20_000);

  it("ends with the provider's refusal as the task's error and opens the task", async () => {
    storeState().setPrompt("something blocked");
    mode = "refuse";
    await submitTask();
    await until(() => task().status !== "running", "the failure");
    expect(task().status).toBe("error");
    expect(task().error).toContain("blocked by the safety system");
    expect(storeState().detailTaskId).toBe(task().id);
    expect(page.native.tasks.get(task().id)?.status).toBe("error");
  }, 20_000);

  it("ends with the backend's own text when the profile is unknown there", async () => {
    storeState().setSettings(settingsWith([{ ...backendProfile, id: "no-such-profile" }]));
    storeState().setPrompt("x");
    await submitTask();
    await until(() => task().status !== "running", "the refusal");
    expect(task().error).toBe("所选服务商配置不存在，请在设置中重新选择。");
  }, 20_000);

  it("times out a job that never ends and has the backend cancel it", async () => {
    storeState().setSettings(settingsWith([{ ...backendProfile, timeout: 2 }]));
    storeState().setPrompt("slow");
    mode = "hang";
    await submitTask();
    await until(() => task().status !== "running", "the time-out");
    expect(task().error).toBe("请求超时：超过 2 秒仍未完成，请稍后重试或提高超时时间。");
    expect(page.toasts.at(-1)).toEqual({ message: "OpenAI 任务请求超时", type: "error" });
    await until(() => /job \S+ cancelled/.test(service.output()), "the cancel at the backend");
  }, 20_000);
});

async function createProviderProfileAt(service: LocalBackend, providerUrl: string) {
  const previous = (globalThis as { window?: unknown }).window;
  (globalThis as { window?: unknown }).window = {
    __VARDELLE__: { invoke: async () => ({ baseUrl: service.url, token: service.token }) },
  };
  try {
    return await createProviderProfile(service.url, {
      name: "引擎测试",
      type: "openai",
      baseUrl: `${providerUrl}/v1`,
      model: "gpt-image-2",
      mode: "normal",
      apiKey: "sk-engine",
    });
  } finally {
    (globalThis as { window?: unknown }).window = previous;
  }
}
