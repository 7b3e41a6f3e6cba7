// @vitest-environment node
// Operations on tasks in the history: retry, reuse with the profile switch or loan, outputs as reference
// images, deletion that keeps images still in use, and clearing.

import { listedTasks } from "../test/listedTasks";
import { setTimeout as sleep } from "node:timers/promises";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mentionToken } from "../lib/mentions";
import { getCachedFullImage, rememberFullImage } from "../store/imageCache";
import type { TaskRecord } from "../lib/records";
import { parseStoredTask } from "../lib/storedTask";
import { startTestBackend, type TestBackend } from "../test/backendTestServer";
import { pngDataUrl } from "../test/fakeNativeStore";
import { openEnginePage, profile, settingsWith, storeState, type EnginePage } from "../test/enginePage";
import { taskRecord, TASK_RECORD_FIELDS } from "../test/testTasks";
import { useAppStore } from "../store/appStore";
import { addOutputsToInputs, clearData, deleteTask, deleteTasks, retryTask, reuseTask } from "./history";
import { taskAbortControllers, updateTask, updateTasks } from "./taskLifecycle";
import { summaryOf } from "../lib/taskSummary";
import { rememberTaskRecords } from "../store/taskRecords";
import { batchProgressText } from "./batchChunks";

vi.mock("../lib/canvasImage", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../lib/canvasImage")>()),
  encodeImageAsPng: async (src: string) => (await fetch(src)).blob(),
  fetchImageBlob: async (src: string) => (await fetch(src)).blob(),
  maskBlobAsPng: async (src: string) => (await fetch(src)).blob(),
}));

let page: EnginePage;
let backend: TestBackend | null = null;

const openai = profile({ id: "p-a", name: "甲配置" });
const other = profile({ id: "p-b", name: "乙配置" });
const gemini = profile({ id: "p-g", name: "双子配置", type: "gemini" });

async function serveJobs(): Promise<TestBackend> {
  backend = await startTestBackend((request) =>
    request.method === "POST" ? { json: { jobId: "job-1" } } : { json: { status: "running" } },
  );
  page.native.backendBaseUrl = backend.url;
  return backend;
}

async function until(condition: () => boolean, what: string): Promise<void> {
  for (let waited = 0; !condition(); waited += 5) {
    if (waited > 5000) throw new Error(`timed out waiting for ${what}`);
    await sleep(5);
  }
}

function seed(label: string, createdAt = 1) {
  return page.native.seedImage(pngDataUrl(label), createdAt);
}

/** The ids of the images deleted, in the order the calls asked for them (many at a time). */
function deletedImages(): string[] {
  return page.native.callsOf("delete_images").flatMap((call) => call.args.ids as string[]);
}

function ids(list: { id: string }[]) {
  return list.map((item) => item.id);
}

beforeEach(() => {
  page = openEnginePage();
});

afterEach(async () => {
  page.close();
  await backend?.close();
  backend = null;
});

describe("retryTask", () => {
  it("refuses while a task runs", async () => {
    storeState().setTasks([taskRecord({ id: "busy", status: "running" })]);
    await retryTask(taskRecord());
    expect(page.toasts).toEqual([{ message: "已有任务正在请求，请等待完成后再重试", type: "info" }]);
    expect(ids(listedTasks())).toEqual(["busy"]);
    expect(page.native.callsOf("put_task")).toEqual([]);
  });

  it("sends with the active profile and the kept images as they are stored", async () => {
    const server = await serveJobs();
    const a = seed("a");
    const mask = seed("mask");
    storeState().setSettings(settingsWith([openai, other], { activeProfileId: "p-b" }));
    const old = taskRecord({
      id: "old",
      prompt: `  keep ${mentionToken(0)} `,
      params: { ...taskRecord().params, size: "1000x1000", n: 0 },
      apiProfileId: "p-a",
      inputImageIds: [a.id],
      maskTargetImageId: a.id,
      maskImageId: mask.id,
      outputImages: ["o"],
      status: "error",
    });
    storeState().setTasks([old]);
    await retryTask(old);
    const retried = listedTasks()[0];
    expect(retried).toMatchObject({
      prompt: `  keep ${mentionToken(0)} `,
      params: { size: "1008x1008", n: 1 },
      apiProfileId: "p-b",
      apiProfileName: "乙配置",
      inputImageIds: [a.id],
      maskTargetImageId: a.id,
      maskImageId: mask.id,
      outputImages: [],
      status: "running",
      error: null,
    });
    expect(Object.keys(retried)).toEqual(TASK_RECORD_FIELDS);
    expect(retried.id).not.toBe("old");
    expect(retried.inputImageIds).not.toBe(old.inputImageIds);
    expect(page.native.tasks.get(retried.id)?.status).toBe("running");
    await until(() => server.requests.length > 0, "the job");
    expect(server.requests[0].parts!.find((part) => part.name === "profileId")?.text).toBe("p-b");
    expect(server.requests[0].parts!.filter((part) => part.name === "images")).toHaveLength(1);
    expect(page.native.callsOf("store_image_from_data_url")).toEqual([]);
  });

  it("fails the new task when a reference image was deleted", async () => {
    storeState().setSettings(settingsWith([openai]));
    await retryTask(taskRecord({ inputImageIds: ["deleted"], status: "error" }));
    await until(() => listedTasks()[0].status !== "running", "the run");
    expect(listedTasks()[0].error).toBe("输入图片已不存在");
  });

  it("does not leave an unsaved task running", async () => {
    storeState().setSettings(settingsWith([openai]));
    page.native.fail("put_task", "database error: disk full", () => true, 1);
    await retryTask(taskRecord());
    expect(listedTasks()[0]).toMatchObject({ status: "error", error: "database error: disk full" });
    expect(page.toasts.at(-1)).toEqual({ message: "database error: disk full", type: "error" });
  });
});

it("retries and reuses a stored task without parameters with the defaults", async () => {
  storeState().setSettings(settingsWith([openai]));
  const bare = parseStoredTask({ ...taskRecord({ status: "error" }), params: undefined }) as TaskRecord;
  await reuseTask(bare);
  expect(storeState().params).toMatchObject({ size: "auto", n: 1, output_format: "png" });
  await retryTask(bare);
  expect(listedTasks()[0].params).toMatchObject({ size: "auto", n: 1 });
});

it("retries, reuses and deletes a stored task whose prompt and image lists are malformed", async () => {
  storeState().setSettings(settingsWith([openai]));
  const kept = seed("kept");
  const malformed = parseStoredTask({
    ...taskRecord({ id: "odd", status: "error" }),
    prompt: 42,
    inputImageIds: 7,
    maskTargetImageId: 3,
    maskImageId: { id: "x" },
    outputImages: [kept.id, null, 5],
  }) as TaskRecord;

  await reuseTask(malformed);
  expect(storeState().prompt).toBe("");
  expect(storeState().inputImages).toEqual([]);
  expect(storeState().maskDraft).toBeNull();

  await addOutputsToInputs(malformed);
  expect(ids(storeState().inputImages)).toEqual([kept.id]);
  expect(page.toasts.at(-1)).toEqual({ message: "已添加 1 张输出图到输入", type: "success" });
  storeState().clearInputImages();

  await retryTask(malformed);
  expect(listedTasks()[0]).toMatchObject({
    prompt: "",
    inputImageIds: [],
    maskTargetImageId: null,
    maskImageId: null,
  });
  await until(() => listedTasks()[0].status !== "running", "the run");

  storeState().setTasks([malformed]);
  await deleteTask(malformed);
  expect(deletedImages()).toEqual([kept.id]);
  expect(page.toasts.at(-1)).toEqual({ message: "记录已删除", type: "success" });
});

describe("reuseTask", () => {
  const geminiTask = (overrides: Partial<TaskRecord> = {}) =>
    taskRecord({
      apiProviderType: "gemini",
      apiProfileId: "gone",
      apiProfileName: "旧双子",
      prompt: "p",
      ...overrides,
    });

  it("without a profile of the task's type: tells so, fills the composer, and ends with the plain toast", async () => {
    const a = seed("a");
    storeState().setSettings(settingsWith([openai]));
    await reuseTask(geminiTask({ inputImageIds: [a.id], params: { ...taskRecord().params, n: 3 } }));
    expect(page.toasts.map((t) => [t.message, t.type])).toEqual([
      ["未找到 Gemini 类型的服务商配置，请先在设置中创建后再生成。", "error"],
      ["已复用任务设置。", "success"],
    ]);
    expect(storeState().settings.activeProfileId).toBe("p-a");
    expect(storeState().prompt).toBe("p");
    expect(storeState().params.n).toBe(3);
    expect(storeState().inputImages).toEqual([{ id: a.id, dataUrl: pngDataUrl("a") }]);
  });

  it("switches to the first profile of the task's type", async () => {
    storeState().setSettings(settingsWith([openai, gemini]));
    await reuseTask(geminiTask());
    expect(storeState().settings.activeProfileId).toBe("p-g");
    expect(page.toasts.at(-1)).toEqual({
      message: "已切换到 Gemini 配置「双子配置」并复用设置。",
      type: "success",
    });
  });

  it("prefers the task's own profile when it has the task's type", async () => {
    const second = profile({ id: "p-g2", name: "第二双子", type: "gemini" });
    storeState().setSettings(settingsWith([openai, gemini, second]));
    await reuseTask(geminiTask({ apiProfileId: "p-g2" }));
    expect(storeState().settings.activeProfileId).toBe("p-g2");
  });

  it("borrows the task's profile when reuse is temporary", async () => {
    storeState().setSettings(
      settingsWith([openai, other], { activeProfileId: "p-b", reuseTaskApiProfileTemporarily: true }),
    );
    await reuseTask(taskRecord({ apiProfileId: "p-a" }));
    expect(storeState().settings.activeProfileId).toBe("p-b");
    expect(storeState()).toMatchObject({
      reusedTaskApiProfileId: "p-a",
      reusedTaskApiProfileMissing: false,
      reusedTaskApiProfileName: "甲配置",
    });
    expect(page.toasts.at(-1)).toEqual({ message: "已临时复用服务商配置「甲配置」。", type: "success" });
  });

  it("asks about a temporary profile that is gone; confirming submits at once with the active one", async () => {
    await serveJobs();
    storeState().setSettings(settingsWith([other], { reuseTaskApiProfileTemporarily: true }));
    await reuseTask(taskRecord({ apiProfileId: "deleted", apiProfileName: "已删配置", prompt: "again" }));
    const dialog = storeState().confirmDialog!;
    expect(dialog).toMatchObject({
      title: "找不到服务商配置",
      message: "找不到此任务使用的服务商配置「已删配置」，要改用当前配置「乙配置」提交吗？",
      confirmText: "使用当前配置提交",
      cancelText: "取消",
    });
    expect(page.toasts).toEqual([]);
    expect(storeState().reusedTaskApiProfileMissing).toBe(true);
    await dialog.action();
    expect(listedTasks()[0]).toMatchObject({ apiProfileId: "p-b", prompt: "again", status: "running" });
    expect(storeState().reusedTaskApiProfileMissing).toBe(false);
  });

  it("leaves out a reference image that is gone and keeps the prompt's numbers", async () => {
    const a = seed("a");
    const c = seed("c");
    storeState().setSettings(settingsWith([openai]));
    const prompt = `${mentionToken(0)} ${mentionToken(1)} ${mentionToken(2)}`;
    await reuseTask(taskRecord({ inputImageIds: [a.id, "gone", c.id], prompt }));
    expect(ids(storeState().inputImages)).toEqual([a.id, c.id]);
    expect(storeState().prompt).toBe(prompt);
  });

  it.each([
    { name: "restores the mask on its target", target: "a", keepsMask: true },
    { name: "clears the draft when the target is gone", target: "gone", keepsMask: false },
  ])("$name", async ({ target, keepsMask }) => {
    const a = seed("a");
    const b = seed("b");
    const mask = seed("mask");
    storeState().setSettings(settingsWith([openai]));
    storeState().setInputImages([{ id: b.id, dataUrl: pngDataUrl("b") }]);
    storeState().setMaskDraft({
      targetImageId: b.id,
      maskDataUrl: "data:image/png;base64,AA==",
      updatedAt: 1,
    });
    const targetId = target === "a" ? a.id : "gone";
    await reuseTask(
      taskRecord({ inputImageIds: [targetId, b.id], maskTargetImageId: targetId, maskImageId: mask.id }),
    );
    if (keepsMask) {
      expect(storeState().maskDraft).toMatchObject({ targetImageId: a.id, maskDataUrl: pngDataUrl("mask") });
      expect(ids(storeState().inputImages)).toEqual([a.id, b.id]);
    } else {
      expect(storeState().maskDraft).toBeNull();
    }
  });
});

describe("addOutputsToInputs", () => {
  it("adds outputs up to the limit and counts what it added", async () => {
    storeState().setSettings(settingsWith([openai]));
    const held = Array.from({ length: 14 }, (_, i) => ({ id: `held-${i}`, dataUrl: pngDataUrl(`h${i}`) }));
    storeState().setInputImages(held);
    const outputs = ["o1", "o2", "o3", "o4"].map((label) => seed(label).id);
    await addOutputsToInputs(taskRecord({ outputImages: outputs }));
    expect(ids(storeState().inputImages).slice(14)).toEqual(outputs.slice(0, 2));
    expect(page.toasts.at(-1)).toEqual({ message: "已添加 2 张输出图到输入", type: "success" });

    await addOutputsToInputs(taskRecord({ outputImages: outputs.slice(0, 2) }));
    expect(page.toasts.at(-1)?.message).toBe("已添加 0 张输出图到输入");
  });

  it("does nothing for a task without outputs", async () => {
    await addOutputsToInputs(taskRecord({ outputImages: [] }));
    expect(page.toasts).toEqual([]);
  });
});

describe("deletion", () => {
  it("keeps an image another task or the composer still uses and deletes the rest", async () => {
    const shared = seed("shared");
    const own = seed("own");
    const composer = seed("composer");
    const first = taskRecord({ id: "first", outputImages: [shared.id, own.id, composer.id] });
    const second = taskRecord({ id: "second", inputImageIds: [shared.id] });
    storeState().setTasks([first, second]);
    storeState().setInputImages([{ id: composer.id, dataUrl: pngDataUrl("composer") }]);
    storeState().setSelectedTaskIds(["second"]);
    rememberFullImage(own.id, pngDataUrl("own"));

    await deleteTask(first);
    expect(ids(listedTasks())).toEqual(["second"]);
    expect(page.native.callsOf("delete_task").map((call) => call.args.id)).toEqual(["first"]);
    expect(deletedImages()).toEqual([own.id]);
    expect(getCachedFullImage(own.id)).toBeNull();
    expect(page.toasts.at(-1)).toEqual({ message: "记录已删除", type: "success" });
    expect(storeState().selectedTaskIds).toEqual(["second"]);

    await deleteTask(second);
    expect(deletedImages()).toEqual([own.id, shared.id]);
    expect([...page.native.images.keys()]).toEqual([composer.id]);
  });

  it("deletes several tasks in the given order and takes them out of the selection", async () => {
    const tasks = ["a", "b", "c", "d"].map((id) => taskRecord({ id, outputImages: [seed(`out-${id}`).id] }));
    storeState().setTasks(tasks);
    storeState().setSelectedTaskIds(["c", "a", "b", "d"]);
    await deleteTasks(["c", "a", "b"]);
    expect(ids(listedTasks())).toEqual(["d"]);
    expect(page.native.callsOf("delete_tasks").map((call) => call.args.ids)).toEqual([["c", "a", "b"]]);
    expect(page.native.callsOf("delete_images")).toHaveLength(1);
    expect(deletedImages()).toHaveLength(3);
    expect(storeState().selectedTaskIds).toEqual(["d"]);
    expect(page.toasts.at(-1)).toEqual({ message: "已删除 3 条记录", type: "success" });
  });

  it("ends at a failing native step, shows it, and keeps the task out of the list", async () => {
    const image = seed("img");
    storeState().setTasks([taskRecord({ outputImages: [image.id] })]);
    page.native.fail("delete_task", "database error: database is locked");
    await deleteTask(listedTasks()[0]);
    expect(listedTasks()).toEqual([]);
    expect(deletedImages()).toEqual([]);
    expect(page.toasts.at(-1)).toEqual({ message: "database error: database is locked", type: "error" });
  });

  it("does nothing for an empty list", async () => {
    await deleteTasks([]);
    expect(page.toasts).toEqual([]);
  });
});

describe("a history the page holds as summaries", () => {
  /** Stores the tasks and lists only their summaries, as the start-up load leaves an older page. */
  function listWithoutRecords(records: TaskRecord[]) {
    for (const record of records) page.native.seedTask(record);
    storeState().setTaskList(records.map(summaryOf));
  }

  it("deletes tasks whose records it does not hold with the images only they used", async () => {
    const shared = seed("shared");
    const own = seed("own");
    const mask = seed("mask");
    listWithoutRecords([
      taskRecord({ id: "a", outputImages: [own.id], inputImageIds: [shared.id], maskImageId: mask.id }),
      taskRecord({ id: "b", outputImages: [shared.id] }),
    ]);
    await deleteTasks(["a"]);
    expect(page.native.callsOf("get_tasks").map((call) => call.args.ids)).toEqual([["a"]]);
    expect(deletedImages()).toEqual([mask.id, own.id]);
    expect(storeState().tasks.map((task) => task.id)).toEqual(["b"]);
    expect(page.native.images.has(shared.id)).toBe(true);
  });

  it("makes favourites of tasks whose records it does not hold in one change of the store, reading none", async () => {
    const records = ["a", "b", "c"].map((id) =>
      taskRecord({
        id,
        prompt: `prompt ${id}`,
        outputImages: [`out-${id}`],
        createdAt: 10 - id.charCodeAt(0),
      }),
    );
    listWithoutRecords(records);
    await updateTasks(["a", "c"], { isFavorite: true });
    expect(page.native.callsOf("get_tasks")).toHaveLength(0);
    expect(page.native.callsOf("update_tasks").map((call) => call.args)).toEqual([
      { ids: ["a", "c"], change: { isFavorite: true } },
    ]);
    expect(storeState().tasks.map((task) => [task.id, task.isFavorite])).toEqual([
      ["a", true],
      ["b", false],
      ["c", true],
    ]);
    expect(page.native.tasks.get("c")).toEqual({ ...records[2], isFavorite: true });
    expect(page.native.tasks.get("b")).toEqual(records[1]);
    expect(page.native.callsOf("put_task")).toHaveLength(0);
  });

  describe("a batch over many tasks", () => {
    const COUNT = 1201;
    const many = () =>
      Array.from({ length: COUNT }, (_, n) =>
        taskRecord({ id: `t${n}`, createdAt: 100_000 - n, outputImages: [seed(`out-${n}`).id] }),
      );
    /** The progress the page showed, each distinct state once. */
    function watchProgress(): string[] {
      const seen: string[] = [];
      const note = () => {
        const progress = storeState().batchProgress;
        const text = progress ? batchProgressText(progress) : "none";
        if (seen.at(-1) !== text) seen.push(text);
      };
      stopWatching = useAppStore.subscribe(note);
      return seen;
    }
    let stopWatching = () => {};
    afterEach(() => stopWatching());

    it.each([
      {
        action: "delete" as const,
        run: (ids: string[]) => deleteTasks(ids),
        command: "delete_tasks",
        verb: "删除",
      },
      {
        action: "favourite" as const,
        run: (ids: string[]) => updateTasks(ids, { isFavorite: true }),
        command: "update_tasks",
        verb: "收藏",
      },
    ])("$action: one command for each 500, and the progress shown chunk by chunk", async (entry) => {
      const records = many();
      listWithoutRecords(records);
      const seen = watchProgress();
      await entry.run(records.map((task) => task.id));
      expect(page.native.callsOf(entry.command).map((call) => (call.args.ids as string[]).length)).toEqual([
        500, 500, 201,
      ]);
      expect(seen).toEqual([
        `正在${entry.verb} 0 / ${COUNT}…`,
        `正在${entry.verb} 500 / ${COUNT}…`,
        `正在${entry.verb} 1000 / ${COUNT}…`,
        `正在${entry.verb} ${COUNT} / ${COUNT}…`,
        "none",
      ]);
      if (entry.action === "delete") {
        expect(storeState().tasks).toEqual([]);
        expect(page.native.tasks.size).toBe(0);
        expect(page.native.images.size).toBe(0);
        expect(
          page.native.callsOf("delete_images").map((call) => (call.args.ids as string[]).length),
        ).toEqual([500, 500, 201]);
      } else {
        expect(storeState().tasks.every((task) => task.isFavorite)).toBe(true);
        expect([...page.native.tasks.values()].every((task) => task.isFavorite === true)).toBe(true);
      }
    });

    it.each([
      { command: "delete_tasks", run: (ids: string[]) => deleteTasks(ids) },
      { command: "update_tasks", run: (ids: string[]) => updateTasks(ids, { isFavorite: true }) },
    ])("$command failing at the second chunk: the page shows what the store holds", async (entry) => {
      const records = many();
      listWithoutRecords(records);
      page.native.fail(
        entry.command,
        "database error: disk I/O error",
        (args) => (args.ids as string[])[0] === "t500",
      );
      await entry.run(records.map((task) => task.id));
      expect(page.toasts.at(-1)).toEqual({ message: "database error: disk I/O error", type: "error" });
      expect(storeState().batchProgress).toBeNull();
      const stored = (id: string) => page.native.tasks.get(id);
      const shown = new Map(storeState().tasks.map((task) => [task.id, task]));
      for (const { id } of records) {
        if (entry.command === "delete_tasks") expect(shown.has(id)).toBe(stored(id) !== undefined);
        else expect(shown.get(id)?.isFavorite).toBe(stored(id)?.isFavorite === true);
      }
      // The first chunk is done; nothing after the failure was sent.
      expect(page.native.callsOf(entry.command)).toHaveLength(2);
      if (entry.command === "delete_tasks") expect(shown.size).toBe(COUNT - 500);
      else expect(storeState().tasks.filter((task) => task.isFavorite)).toHaveLength(500);
    });
  });

  it("keeps a change the user made while a batch favourite was on its way", async () => {
    const [a, b] = ["a", "b"].map((id, index) =>
      taskRecord({ id, isFavorite: false, createdAt: 10 - index, outputImages: [`out-${id}`] }),
    );
    listWithoutRecords([a, b]);
    // The first card is on screen, so its record is in the page; the second's is only in the store.
    rememberTaskRecords([a]);
    const batch = updateTasks(["a", "b"], { isFavorite: true });
    updateTask("a", { prompt: "renamed" });
    await batch;
    await until(() => page.native.callsOf("put_task").length === 1, "the save");
    expect(page.native.tasks.get("a")).toEqual({ ...a, prompt: "renamed" });
    expect(page.native.tasks.get("b")).toEqual({ ...b, isFavorite: true });
    expect(storeState().tasks.map((task) => task.isFavorite)).toEqual([false, true]);
  });

  it("changes one such task once its record is read, keeping what the store has", async () => {
    const stored = taskRecord({ id: "a", prompt: "kept", outputImages: ["out"], apiModel: "m-1" });
    listWithoutRecords([stored]);
    updateTask("a", { isFavorite: true });
    await until(() => page.native.callsOf("put_task").length === 1, "the save");
    expect(page.native.tasks.get("a")).toEqual({ ...stored, isFavorite: true });
    expect(storeState().tasks[0].isFavorite).toBe(true);
  });
});

describe("clearData", () => {
  function fill() {
    const image = seed("img");
    page.native.seedTask(taskRecord());
    page.native.settings.set("settings", { enterSubmit: true });
    storeState().setSettings(settingsWith([openai], { enterSubmit: true }));
    storeState().setParams({ n: 4 });
    storeState().setTasks([taskRecord({ outputImages: [image.id] })]);
    storeState().setInputImages([{ id: image.id, dataUrl: pngDataUrl("img") }]);
    storeState().setMaskDraft({ targetImageId: image.id, maskDataUrl: pngDataUrl("m"), updatedAt: 1 });
    useAppStore.setState({
      supportPromptOpen: true,
      supportPromptDismissed: true,
      dismissedCodexCliPrompts: ["x"],
    });
  }

  it("clears only the configuration: tasks and images stay, settings are the defaults", async () => {
    fill();
    await clearData({ clearTasks: false });
    expect(listedTasks()).toHaveLength(1);
    expect(page.native.images.size).toBe(1);
    expect(storeState().settings).toMatchObject({
      profiles: [],
      backendBaseUrl: "http://127.0.0.1:8788",
      enterSubmit: false,
    });
    expect(storeState().params.n).toBe(1);
    expect(storeState()).toMatchObject({
      dismissedCodexCliPrompts: [],
      supportPromptDismissed: false,
      supportPromptOpen: true,
    });
    expect(page.native.settings.size).toBe(0);
    expect(page.toasts.at(-1)).toEqual({ message: "所选数据已清空", type: "success" });
  });

  it("clears only tasks and images: settings stay, the composer is emptied", async () => {
    fill();
    await clearData({ clearConfig: false });
    expect(listedTasks()).toEqual([]);
    expect(page.native.tasks.size).toBe(0);
    expect(page.native.images.size).toBe(0);
    expect(storeState().inputImages).toEqual([]);
    expect(storeState().maskDraft).toBeNull();
    expect(storeState().settings.enterSubmit).toBe(true);
    expect(storeState()).toMatchObject({
      supportPromptOpen: false,
      supportPromptSkippedForImportedData: false,
    });
    expect(page.native.callsOf("clear_settings")).toEqual([]);
    expect(page.native.calls.map((call) => call.cmd).filter((cmd) => cmd.startsWith("clear_"))).toEqual([
      "clear_tasks",
      "clear_images",
    ]);
  });

  it("stops the request of a task that was running", async () => {
    const controller = new AbortController();
    storeState().setTasks([taskRecord({ id: "r", status: "running" })]);
    taskAbortControllers.set("r", controller);
    await clearData({ clearConfig: false });
    expect(controller.signal.aborted).toBe(true);
    expect(taskAbortControllers.size).toBe(0);
  });

  it("takes a running task out of the list before clearing, so its late answer has nothing to write back", async () => {
    const controller = new AbortController();
    storeState().setTasks([taskRecord({ id: "r", status: "running" }), taskRecord({ id: "d" })]);
    taskAbortControllers.set("r", controller);
    page.native.fail("clear_tasks", "database error: database is locked");
    await clearData({ clearConfig: false });
    expect(controller.signal.aborted).toBe(true);
    expect(ids(listedTasks())).toEqual(["d"]);
    expect(page.toasts.at(-1)).toEqual({ message: "database error: database is locked", type: "error" });
  });

  it("shows a failing step and changes nothing after it", async () => {
    fill();
    page.native.fail("clear_images", "database error: disk I/O error");
    await clearData();
    expect(page.toasts.at(-1)).toEqual({ message: "database error: disk I/O error", type: "error" });
    expect(listedTasks()).toHaveLength(1);
    expect(page.native.callsOf("clear_settings")).toEqual([]);
  });
});
