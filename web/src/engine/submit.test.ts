// @vitest-environment node
// Submitting the composer's input: every refusal in its order, the mask steps, and the road of a task to
// "done" through a loopback stand-in of the backend service (Node's own fetch, FormData and Blob).

import { listedTasks } from "../test/listedTasks";
import { setTimeout as sleep } from "node:timers/promises";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mentionToken } from "../lib/mentions";
import { checkMaskAgainstImage } from "../lib/canvasImage";
import { getCachedFullImage } from "../store/imageCache";
import type { TaskRecord } from "../lib/records";
import { startTestBackend, type Route, type TestBackend } from "../test/backendTestServer";
import { contentHashId, pngDataUrl } from "../test/fakeNativeStore";
import {
  advanceUntil,
  openEnginePage,
  profile,
  settingsWith,
  storeState,
  type EnginePage,
} from "../test/enginePage";
import { taskRecord, TASK_RECORD_FIELDS } from "../test/testTasks";
import { submitTask } from "./submit";

vi.mock("../lib/canvasImage", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../lib/canvasImage")>();
  const blobOf = async (url: string) => {
    const blob = await (await fetch(url)).blob();
    return blob.type ? blob : new Blob([blob], { type: "image/png" });
  };
  return {
    ...actual,
    // Decoding and canvases run in real engines elsewhere; here the mask check is the test's to answer.
    checkMaskAgainstImage: vi.fn(async () => "partial"),
    encodeImageAsPng: vi.fn(
      async (src: string) => new Blob([await (await blobOf(src)).arrayBuffer()], { type: "image/png" }),
    ),
    fetchImageBlob: vi.fn(blobOf),
    maskBlobAsPng: vi.fn(blobOf),
  };
});

const A = { id: contentHashId(pngDataUrl("A")), dataUrl: pngDataUrl("A") };
const B = { id: contentHashId(pngDataUrl("B")), dataUrl: pngDataUrl("B") };
const MASK = pngDataUrl("mask");
const OUT_1 = Buffer.from("png:out-1").toString("base64");
const OUT_2 = Buffer.from("png:out-2").toString("base64");

let page: EnginePage;
let backend: TestBackend | null = null;

async function serve(route: Route): Promise<TestBackend> {
  backend = await startTestBackend(route);
  page.native.backendBaseUrl = backend.url;
  return backend;
}

function readyComposer(extra: Record<string, unknown> = {}) {
  storeState().setSettings(settingsWith([profile()]));
  storeState().setInputImages([A, B]);
  storeState().setPrompt("make it blue");
  useStoreExtra(extra);
}

function useStoreExtra(extra: Record<string, unknown>) {
  if (Object.keys(extra).length > 0) storeState().setSettings(extra);
}

function nativeWrites() {
  return page.native.calls.filter((call) => ["store_image_bytes", "put_task"].includes(call.cmd));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  page = openEnginePage();
  vi.mocked(checkMaskAgainstImage).mockReset().mockResolvedValue("partial");
});

afterEach(async () => {
  vi.useRealTimers();
  page.close();
  await backend?.close();
  backend = null;
});

describe("submit refusals, in their order", () => {
  const running = taskRecord({ id: "busy", status: "running", finishedAt: null, elapsed: null });
  // Each case also carries every fault checked after its own (no key, a blank prompt), so the order shows.
  const gemini = profile({ id: "p-gem", name: "双子", type: "gemini", hasApiKey: false });
  const fifteen = Array.from({ length: 15 }, (_, i) => ({ id: `img-${i}`, dataUrl: pngDataUrl(`r${i}`) }));

  const cases: { name: string; arrange: () => void; toast: [string, string] }[] = [
    {
      name: "a running task refuses whatever else is wrong",
      arrange: () => storeState().setTasks([running]),
      toast: ["已有任务正在请求，请等待完成后再提交", "info"],
    },
    {
      name: "more reference images than a gemini profile takes",
      arrange: () => {
        storeState().setSettings(settingsWith([gemini]));
        storeState().setInputImages(fifteen);
      },
      toast: ["参考图最多 14 张，请先移除多余图片", "error"],
    },
    {
      name: "no profiles: the default profile has no key",
      arrange: () => storeState().setSettings(settingsWith([])),
      toast: ["请先完善请求 API 配置：缺少 API Key", "error"],
    },
    {
      name: "a blank prompt, also with a mask drawn",
      arrange: () => {
        storeState().setSettings(settingsWith([profile()]));
        storeState().setInputImages([A]);
        storeState().setMaskDraft({ targetImageId: A.id, maskDataUrl: MASK, updatedAt: 1 });
        storeState().setPrompt("  \n ");
      },
      toast: ["请输入提示词", "error"],
    },
  ];

  it.each(cases)("$name", async ({ arrange, toast }) => {
    arrange();
    const tasksBefore = storeState().tasks;
    await submitTask();
    expect(page.toasts.map((t) => [t.message, t.type])).toEqual([toast]);
    expect(storeState().tasks).toBe(tasksBefore);
    expect(nativeWrites()).toEqual([]);
    expect(checkMaskAgainstImage).not.toHaveBeenCalled();
  });

  it("opens the settings panel when the profile is incomplete", async () => {
    storeState().setSettings(settingsWith([profile({ hasApiKey: false })]));
    storeState().setPrompt("x");
    await submitTask();
    expect(page.toasts.at(-1)?.message).toBe("请先完善请求 API 配置：缺少 API Key");
    expect(storeState().showSettings).toBe(true);
  });

  it("clears a draft whose target left the reference images and shows the canvas text", async () => {
    readyComposer();
    // A draft can outlive its target only through a direct state change; the submit must still catch it.
    const { useAppStore } = await import("../store/appStore");
    useAppStore.setState({ maskDraft: { targetImageId: "gone", maskDataUrl: MASK, updatedAt: 1 } });
    await submitTask();
    expect(page.toasts.at(-1)).toEqual({ message: "遮罩主图已不存在，请重新选择遮罩区域", type: "error" });
    expect(storeState().maskDraft).toBeNull();
    expect(nativeWrites()).toEqual([]);
  });

  it.each(["遮罩尺寸与遮罩主图不一致，请重新绘制遮罩", "请先涂抹需要编辑的区域", "图片加载失败"])(
    "shows the mask check's text %s and keeps the draft",
    async (text) => {
      readyComposer();
      storeState().setMaskDraft({ targetImageId: B.id, maskDataUrl: MASK, updatedAt: 1 });
      vi.mocked(checkMaskAgainstImage).mockRejectedValue(new Error(text));
      await submitTask();
      expect(page.toasts.at(-1)).toEqual({ message: text, type: "error" });
      expect(storeState().maskDraft?.targetImageId).toBe(B.id);
      expect(listedTasks()).toEqual([]);
    },
  );

  it("asks once about a whole-image mask; confirming submits without asking again", async () => {
    await serve(() => ({ json: { jobId: "j" } }));
    readyComposer();
    storeState().setMaskDraft({ targetImageId: B.id, maskDataUrl: MASK, updatedAt: 1 });
    vi.mocked(checkMaskAgainstImage).mockResolvedValue("full");
    await submitTask();
    const dialog = storeState().confirmDialog;
    expect(dialog).toMatchObject({
      title: "确认编辑整张图片？",
      message: "当前遮罩覆盖了整张图片，提交后可能会重绘全部内容。是否继续？",
      confirmText: "继续提交",
      tone: "warning",
    });
    expect(listedTasks()).toEqual([]);
    storeState().setConfirmDialog(null);
    await dialog!.action();
    expect(storeState().confirmDialog).toBeNull();
    expect(listedTasks()).toHaveLength(1);
    expect(listedTasks()[0]).toMatchObject({ maskTargetImageId: B.id, inputImageIds: [B.id, A.id] });
  });
});

describe("the temporarily reused profile", () => {
  it("asks before going on with the active profile when the reused one is gone", async () => {
    await serve(() => ({ json: { jobId: "j" } }));
    readyComposer({ reuseTaskApiProfileTemporarily: true });
    storeState().setReusedTaskApiProfile(null, true, "旧配置");
    await submitTask();
    const dialog = storeState().confirmDialog!;
    expect(dialog).toMatchObject({
      title: "找不到服务商配置",
      message: "找不到复用任务所使用的服务商配置「旧配置」，要使用当前配置「主配置」提交任务吗？",
      confirmText: "使用当前配置提交",
      cancelText: "放弃提交",
    });
    expect(listedTasks()).toEqual([]);
    await dialog.action();
    expect(listedTasks()[0].apiProfileId).toBe("p-main");
    expect(storeState().reusedTaskApiProfileMissing).toBe(false);
    expect(storeState().reusedTaskApiProfileName).toBeNull();
  });

  it("names an unknown profile when the loan has no name", async () => {
    readyComposer({ reuseTaskApiProfileTemporarily: true });
    storeState().setReusedTaskApiProfile("deleted-id", false, null);
    await submitTask();
    expect(storeState().confirmDialog?.message).toBe(
      "找不到复用任务所使用的服务商配置「未知配置」，要使用当前配置「主配置」提交任务吗？",
    );
  });

  it("sends with the borrowed profile and ends the loan", async () => {
    await serve(() => ({ json: { jobId: "j" } }));
    const borrowed = profile({ id: "p-old", name: "旧配置", model: "gpt-image-2.5-flare" });
    storeState().setSettings(settingsWith([profile(), borrowed], { reuseTaskApiProfileTemporarily: true }));
    storeState().setPrompt("x");
    storeState().setReusedTaskApiProfile("p-old", false, "旧配置");
    await submitTask();
    expect(listedTasks()[0]).toMatchObject({
      apiProfileId: "p-old",
      apiProfileName: "旧配置",
      apiModel: "gpt-image-2.5-flare",
    });
    expect(storeState().reusedTaskApiProfileId).toBeNull();
    expect(storeState().settings.activeProfileId).toBe("p-main");
  });
});

describe("a submitted task", () => {
  it("stores the mask and every image, saves the seventeen fields and sends the exact form", async () => {
    let polls = 0;
    const server = await serve((request) => {
      if (request.method === "POST" && request.path === "/api/images/generate")
        return { json: { jobId: "job-1" } };
      if (request.method === "GET" && request.path.split("?")[0] === "/api/images/jobs/job-1") {
        polls += 1;
        if (polls === 1) return { json: { status: "running" } };
        return {
          json: {
            status: "succeeded",
            result: {
              images: [{ base64: OUT_1, mediaType: "image/png" }, { base64: OUT_2 }],
              revisedPrompts: ["redrawn", "  "],
            },
          },
        };
      }
      return { status: 404, json: {} };
    });
    storeState().setSettings(
      settingsWith([profile()], { apiMaxRetries: 2, localImageDirectory: "/data/pics" }),
    );
    storeState().setInputImages([A, B]);
    storeState().setMaskDraft({ targetImageId: B.id, maskDataUrl: MASK, updatedAt: 1 });
    storeState().setPrompt(`  make ${mentionToken(0)} like ${mentionToken(1)}  `);
    storeState().setParams({ size: "1000x1000", n: 9, output_format: "png", output_compression: 80 });

    await submitTask();
    const task = listedTasks()[0];
    expect(Object.keys(task)).toEqual(TASK_RECORD_FIELDS);
    const maskId = contentHashId(MASK);
    expect(task).toMatchObject({
      prompt: `make ${mentionToken(0)} like ${mentionToken(1)}`,
      params: { size: "1008x1008", n: 5, output_compression: null },
      apiProvider: "backend",
      apiProviderType: "openai",
      apiProfileId: "p-main",
      apiProfileName: "主配置",
      apiModel: "gpt-image-2",
      inputImageIds: [B.id, A.id],
      maskTargetImageId: B.id,
      maskImageId: maskId,
      outputImages: [],
      status: "running",
      error: null,
      finishedAt: null,
      elapsed: null,
    });
    // The normalised values go back to the composer.
    expect(storeState().params).toMatchObject({ size: "1008x1008", n: 5, output_compression: null });
    expect(getCachedFullImage(maskId)).toBe(MASK);
    expect(
      nativeWrites().map((call) => [
        call.cmd,
        (call.args.request as { source?: string } | undefined)?.source,
      ]),
    ).toEqual([
      ["store_image_bytes", "mask"],
      ["store_image_bytes", "upload"],
      ["store_image_bytes", "upload"],
      ["put_task", undefined],
    ]);
    expect(page.native.callsOf("store_image_bytes").map((call) => call.args.request)).toEqual([
      { dataUrl: MASK, source: "mask", directory: "/data/pics" },
      { dataUrl: B.dataUrl, source: "upload", directory: "/data/pics" },
      { dataUrl: A.dataUrl, source: "upload", directory: "/data/pics" },
    ]);

    await advanceUntil(() => listedTasks()[0].status !== "running", "the task to finish");
    const post = server.requests.find((request) => request.method === "POST")!;
    expect(post.parts!.map((part) => [part.name, part.filename ?? part.text])).toEqual([
      ["profileId", "p-main"],
      ["maxRetries", "2"],
      ["prompt", "make [image 1] like [image 2]"],
      ["n", "5"],
      ["size", "1008x1008"],
      ["quality", "auto"],
      ["output_format", "png"],
      ["moderation", "auto"],
      ["images", "input-1.png"],
      ["images", "input-2.png"],
      ["mask", "mask.png"],
    ]);
    expect(post.parts![8].text).toBe("png:B");

    const done = listedTasks()[0];
    const out1 = contentHashId(`data:image/png;base64,${OUT_1}`);
    const out2 = contentHashId(`data:image/png;base64,${OUT_2}`);
    expect(done).toMatchObject({
      status: "done",
      error: null,
      outputImages: [out1, out2],
      revisedPromptByImage: { [out1]: "redrawn" },
      falRecoverable: false,
      customRecoverable: false,
    });
    expect(done.actualParams?.n).toBe(2);
    expect(Object.keys(done.actualParamsByImage ?? {})).toEqual([out1, out2]);
    expect(done.elapsed).toBe(done.finishedAt! - done.createdAt);
    expect(page.native.tasks.get(done.id)).toMatchObject({ status: "done", outputImages: [out1, out2] });
    expect(page.native.images.get(out1)?.source).toBe("generated");
    expect(page.toasts.at(-1)).toEqual({ message: "Generation complete: 2 image(s)", type: "success" });
    // The mask that was sent is the composer's draft: the success clears it.
    expect(storeState().maskDraft).toBeNull();
    expect(storeState().detailTaskId).toBeNull();
  });

  it("empties the composer after the submit when asked, while the task keeps its images", async () => {
    await serve(() => ({ json: { jobId: "j" } }));
    readyComposer({ clearInputAfterSubmit: true });
    storeState().setMaskDraft({ targetImageId: A.id, maskDataUrl: MASK, updatedAt: 1 });
    await submitTask();
    expect(storeState().prompt).toBe("");
    expect(storeState().inputImages).toEqual([]);
    expect(storeState().maskDraft).toBeNull();
    expect(listedTasks()[0].inputImageIds).toEqual([A.id, B.id]);
  });

  it("ends as an error, not as a task that blocks every submit, when put_task fails", async () => {
    const server = await serve(() => ({ json: { jobId: "j" } }));
    readyComposer();
    page.native.fail("put_task", "database error: disk I/O error", () => true, 1);
    await submitTask();
    const failed = listedTasks()[0];
    expect(failed).toMatchObject({
      status: "error",
      error: "database error: disk I/O error",
      falRecoverable: false,
    });
    expect(failed.elapsed).toBeGreaterThanOrEqual(0);
    expect(page.toasts.at(-1)).toEqual({ message: "database error: disk I/O error", type: "error" });
    await sleep(20);
    expect(server.requests).toEqual([]);
    expect(storeState().prompt).toBe("make it blue");

    await submitTask();
    expect(listedTasks().map((task: TaskRecord) => task.status)).toEqual(["running", "error"]);
  });

  it("has the store write a reference it holds again from its own file, and sends the picture only when it does not", async () => {
    await serve(() => ({ json: { jobId: "j" } }));
    readyComposer({ localImageDirectory: "/data/pics" });
    page.native.seedImage(A.dataUrl, 1_000); // B was never stored here: the page has to send it
    await submitTask();
    expect(
      page.native.calls
        .filter((call) => call.cmd.startsWith("store_image"))
        .map((call) => [call.cmd, call.args.id ?? (call.args.request as { dataUrl?: string }).dataUrl]),
    ).toEqual([
      ["store_image_again", A.id],
      ["store_image_again", B.id],
      ["store_image_bytes", B.dataUrl],
    ]);
    expect(page.native.callsOf("store_image_again")[0].args).toEqual({
      id: A.id,
      source: "upload",
      directory: "/data/pics",
    });
    expect(listedTasks().map((task: TaskRecord) => task.inputImageIds)).toEqual([[A.id, B.id]]);
  });

  it("creates nothing when an image cannot be stored again", async () => {
    readyComposer();
    page.native.fail("store_image_bytes", "io error: No space left on device");
    await submitTask();
    expect(page.toasts.at(-1)).toEqual({ message: "io error: No space left on device", type: "error" });
    expect(listedTasks()).toEqual([]);
    expect(page.native.callsOf("put_task")).toEqual([]);
  });

  it("lets only one of two quick submits create a task", async () => {
    await serve(() => ({ json: { jobId: "j" } }));
    readyComposer();
    await Promise.all([submitTask(), submitTask()]);
    expect(listedTasks()).toHaveLength(1);
    expect(page.toasts.map((t) => t.message)).toContain("已有任务正在请求，请等待完成后再提交");
  });
});
