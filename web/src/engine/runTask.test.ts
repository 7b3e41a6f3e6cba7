// @vitest-environment node
// Running a task against a loopback stand-in of the backend service: backend error texts, the expired
// job, the time-out (counted from creation, clamped to what a timer holds), connection hints by elapsed
// time, missing profiles and images, and a running task deleted mid-request.

import { setTimeout as sleep } from "node:timers/promises";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultProfile, normalizeSettings, type TaskRecord } from "../lib/records";
import { requestChain } from "../clients/requestChain";
import { startTestBackend, type Route, type TestBackend } from "../test/backendTestServer";
import {
  advanceUntil,
  openEnginePage,
  profile,
  settingsWith,
  storeState,
  type EnginePage,
} from "../test/enginePage";
import { taskRecord } from "../test/testTasks";
import { useAppStore } from "../store/appStore";
import { deleteTask } from "./history";
import { findProfileById, resolveTaskProfile, settingsWithProfile } from "./profiles";
import { connectionHint, runTask } from "./runTask";
import { armTaskTimeout, failRunningTask, MAX_TIMER_DELAY_MS, taskAbortControllers } from "./taskLifecycle";
import { EngineTexts } from "./texts";
import { listedTasks } from "../test/listedTasks";

let page: EnginePage;
let backend: TestBackend | null = null;

async function serve(route: Route): Promise<TestBackend> {
  backend = await startTestBackend(route);
  page.native.backendBaseUrl = backend.url;
  return backend;
}

/** Puts a running task into the store (created `age` ms ago) and answers it. */
function runningTask(overrides: Partial<TaskRecord> = {}, age = 0): TaskRecord {
  const task = taskRecord({
    id: "run-1",
    status: "running",
    finishedAt: null,
    elapsed: null,
    createdAt: Date.now() - age,
    ...overrides,
  });
  storeState().setTasks([task, ...listedTasks()]);
  return task;
}

function current(id = "run-1"): TaskRecord | undefined {
  return listedTasks().find((task) => task.id === id);
}

/** A backend that accepts every job as job-1 and answers its polls with the route's status answer. */
function jobBackend(statusAnswer: Route): Route {
  return (request) => {
    if (request.method === "POST" && request.path === "/api/images/generate")
      return { json: { jobId: "job-1" } };
    if (request.path.split("?")[0] === "/api/images/jobs/job-1" && request.method === "GET")
      return statusAnswer(request);
    return { status: 200, json: {} };
  };
}

function deletes(server: TestBackend) {
  return server.requests.filter((request) => request.method === "DELETE");
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  page = openEnginePage();
  storeState().setSettings(settingsWith([profile({ timeout: 6 })]));
});

afterEach(async () => {
  vi.useRealTimers();
  page.close();
  await backend?.close();
  backend = null;
});

describe("backend failures become the task's error", () => {
  const cases: { name: string; route: Route; error: string }[] = [
    {
      name: "a refused job with an error object",
      route: () => ({ status: 500, json: { error: { message: "上游服务商拒绝了请求" }, detail: "ignored" } }),
      error: "上游服务商拒绝了请求",
    },
    { name: "a refused job with an empty body", route: () => ({ status: 502, json: {} }), error: "HTTP 502" },
    { name: "an accepted job without id", route: () => ({ json: {} }), error: "后端服务没有返回任务 ID。" },
    {
      name: "a failed job without its own text",
      route: jobBackend(() => ({ json: { status: "failed" } })),
      error: "生成失败。",
    },
    {
      name: "a failed job with its text",
      route: jobBackend(() => ({ json: { status: "failed", error: "内容违规" } })),
      error: "内容违规",
    },
    {
      name: "a finished job without images",
      route: jobBackend(() => ({ json: { status: "succeeded", result: { images: [] } } })),
      error: "后端服务没有返回图片。",
    },
  ];

  it.each(cases)("$name", async ({ route, error }) => {
    await serve(route);
    runningTask();
    const run = runTask("run-1");
    await advanceUntil(() => current()?.status !== "running", "the failure");
    await run;
    expect(current()).toMatchObject({
      status: "error",
      error,
      falRecoverable: false,
      customRecoverable: false,
    });
    expect(current()!.elapsed).toBe(current()!.finishedAt! - current()!.createdAt);
    expect(page.native.tasks.get("run-1")).toMatchObject({ status: "error", error });
    expect(storeState().detailTaskId).toBe("run-1");
    expect(page.toasts).toEqual([]);
    expect(requestChain.idle).toBe(true);
    expect(taskAbortControllers.has("run-1")).toBe(false);
  });

  it("fails an expired job with its text and cancels nothing at the backend", async () => {
    const server = await serve(jobBackend(() => ({ status: 404, json: { error: "unknown job" } })));
    runningTask();
    void runTask("run-1");
    await advanceUntil(() => current()?.status !== "running", "the expiry");
    expect(current()?.error).toBe("生成任务已过期或本地后端已重启，请重试。");
    expect(deletes(server)).toEqual([]);
  });
});

describe("the time-out", () => {
  it("ends a job that never finishes, cancels it once at the backend and ignores its late answer", async () => {
    let finished = false;
    const server = await serve(
      jobBackend(() =>
        finished
          ? { json: { status: "succeeded", result: { images: [{ base64: "AAAA" }] } } }
          : { json: { status: "running" } },
      ),
    );
    runningTask();
    void runTask("run-1");
    await advanceUntil(() => current()?.status !== "running", "the time-out", 500);
    expect(current()).toMatchObject({
      status: "error",
      error: "请求超时：超过 6 秒仍未完成，请稍后重试或提高超时时间。",
      falRecoverable: false,
    });
    expect(current()!.finishedAt! - current()!.createdAt).toBe(6000);
    expect(page.toasts).toEqual([{ message: "OpenAI 任务请求超时", type: "error" }]);
    await advanceUntil(() => deletes(server).length > 0, "the cancel");
    finished = true;
    const polls = server.requests.length;
    await vi.advanceTimersByTimeAsync(10_000);
    await sleep(20);
    expect(deletes(server).map((request) => request.path)).toEqual(["/api/images/jobs/job-1"]);
    expect(server.requests.length).toBe(polls);
    expect(current()?.status).toBe("error");
    expect(current()?.outputImages).toEqual([]);
    expect(requestChain.idle).toBe(true);
  });

  it("counts from the task's creation: 1800 seconds after it, not after the run began", async () => {
    runningTask({}, 600_000);
    armTaskTimeout("run-1", 1800);
    await vi.advanceTimersByTimeAsync(1_200_000 - 1);
    expect(current()?.status).toBe("running");
    await vi.advanceTimersByTimeAsync(1);
    expect(current()?.error).toBe("请求超时：超过 1800 秒仍未完成，请稍后重试或提高超时时间。");
    expect(current()?.elapsed).toBe(1_800_000);
    expect(page.toasts.at(-1)).toEqual({ message: "OpenAI 任务请求超时", type: "error" });
  });

  it("holds a time-out longer than a timer can and fires it only at its end", async () => {
    const seconds = 3_000_000; // about 35 days
    runningTask();
    armTaskTimeout("run-1", seconds);
    await vi.advanceTimersByTimeAsync(1000);
    expect(current()?.status).toBe("running");
    await vi.advanceTimersByTimeAsync(MAX_TIMER_DELAY_MS);
    expect(current()?.status).toBe("running");
    await vi.advanceTimersByTimeAsync(seconds * 1000 - MAX_TIMER_DELAY_MS - 1001);
    expect(current()?.status).toBe("running");
    await vi.advanceTimersByTimeAsync(1);
    expect(current()?.status).toBe("error");
  });

  it("fires at once for a task already past its time, and not at all for one no longer running", async () => {
    runningTask({}, 10_000);
    armTaskTimeout("run-1", 6);
    await vi.advanceTimersByTimeAsync(0);
    expect(current()?.status).toBe("error");
    expect(current()?.elapsed).toBe(10_000);
    expect(failRunningTask("run-1", "again")).toBe(false);
    expect(current()?.error).toBe("请求超时：超过 6 秒仍未完成，请稍后重试或提高超时时间。");
  });
});

describe("connection hints", () => {
  it.each([
    { age: 3_000, hint: EngineTexts.hintNoBackend },
    { age: 20_000, hint: EngineTexts.hintNoUpstream },
  ])("a failed connection $age ms after creation", async ({ age, hint }) => {
    const closed = await startTestBackend(() => ({ json: {} }));
    await closed.close();
    page.native.backendBaseUrl = closed.url;
    storeState().setSettings(settingsWith([profile({ timeout: 600 })]));
    runningTask({}, age);
    void runTask("run-1");
    await advanceUntil(() => current()?.status !== "running", "the failure", 10);
    const [first, second] = current()!.error!.split("\n");
    expect(first).toMatch(/fetch failed/i);
    expect(second).toBe(hint);
  });

  it("fails with the host's own text and the no-backend hint when the host cannot start the backend", async () => {
    // Something else listens at the configured URL; it must hear nothing of the task.
    const other = await startTestBackend(() => ({ json: { jobId: "theirs" } }));
    try {
      page.native.backendBaseUrl = null;
      page.native.backendFailure = "后端服务启动超时";
      storeState().setSettings({ ...settingsWith([profile({ timeout: 600 })]), backendBaseUrl: other.url });
      runningTask({}, 20_000);
      void runTask("run-1");
      await advanceUntil(() => current()?.status !== "running", "the failure", 10);
      expect(current()?.error).toBe(`后端服务启动超时\n${EngineTexts.hintNoBackend}`);
      expect(other.requests).toEqual([]);
    } finally {
      await other.close();
    }
  });

  it.each([
    { failure: new TypeError("Failed to fetch"), age: 15_000, hint: EngineTexts.hintNoBackend },
    { failure: new TypeError("Load failed"), age: 15_001, hint: EngineTexts.hintNoUpstream },
    {
      failure: new TypeError("NetworkError when attempting to fetch resource."),
      age: 0,
      hint: EngineTexts.hintNoBackend,
    },
    { failure: new Error("Failed to fetch"), age: 0, hint: null },
    { failure: new TypeError("x is not a function"), age: 0, hint: null },
    { failure: "network request failed", age: 0, hint: null },
  ])("$failure after $age ms", ({ failure, age, hint }) => {
    expect(connectionHint(failure, { createdAt: 100_000 - age }, 100_000)).toBe(hint);
  });
});

describe("what a run needs", () => {
  it("ends a task whose profile is gone at once, sending nothing and showing no toast", async () => {
    const server = await serve(() => ({ json: { jobId: "j" } }));
    runningTask({ apiProfileId: "deleted" });
    await runTask("run-1");
    expect(current()).toMatchObject({
      status: "error",
      error: "找不到此任务使用的后端服务商配置。",
      customRecoverable: false,
    });
    expect(server.requests).toEqual([]);
    expect(page.toasts).toEqual([]);
    expect(storeState().detailTaskId).toBeNull();
  });

  it.each([
    { name: "a reference image", overrides: { inputImageIds: ["missing"] }, error: "输入图片已不存在" },
    { name: "the mask", overrides: { maskImageId: "missing-mask" }, error: "遮罩图片已不存在" },
  ])("fails when $name has no stored record", async ({ overrides, error }) => {
    const server = await serve(() => ({ json: { jobId: "j" } }));
    runningTask(overrides);
    await runTask("run-1");
    expect(current()?.error).toBe(error);
    expect(server.requests).toEqual([]);
  });

  it("frees the request chain and cancels the job when a running task is deleted", async () => {
    const server = await serve(jobBackend(() => ({ json: { status: "running" } })));
    const task = runningTask();
    void runTask("run-1");
    await advanceUntil(() => server.requests.some((request) => request.method === "GET"), "the first poll");
    await deleteTask(task);
    await advanceUntil(() => deletes(server).length > 0, "the cancel");
    expect(deletes(server).map((request) => request.path)).toEqual(["/api/images/jobs/job-1"]);
    expect(requestChain.idle).toBe(true);
    expect(taskAbortControllers.size).toBe(0);
    expect(storeState().tasks).toEqual([]);
    expect(storeState().detailTaskId).toBeNull();
    expect(page.native.callsOf("put_task")).toEqual([]);
  });
});

describe("the finished job", () => {
  it("is deleted at the backend once its images are stored, and the token goes with every request", async () => {
    const PNG = Buffer.from("89504e470d0a1a0a0000000d49484452", "hex");
    const server = await serve((request) => {
      if (request.path.endsWith("/images/0"))
        return { text: PNG.toString("latin1"), headers: { "content-type": "image/png" } };
      return jobBackend(() => ({
        json: {
          status: "succeeded",
          result: { images: [{ mediaType: "image/png", url: "/api/images/jobs/job-1/images/0" }] },
        },
      }))(request);
    });
    runningTask();
    void runTask("run-1");
    await advanceUntil(() => current()?.status === "done", "the finished task");
    await advanceUntil(() => deletes(server).length > 0, "the job's deletion", 10);
    expect(server.requests.map((request) => [request.method, request.path.split("?")[0]])).toEqual([
      ["POST", "/api/images/generate"],
      ["GET", "/api/images/jobs/job-1"],
      ["GET", "/api/images/jobs/job-1/images/0"],
      ["DELETE", "/api/images/jobs/job-1"],
    ]);
    for (const request of server.requests)
      expect(request.headers["x-vardelle-token"]).toBe(page.native.backendToken);
    expect(current()?.outputImages).toHaveLength(1);
  });
});

describe("which profile a task belongs to", () => {
  const a = profile({ id: "a", name: "甲", model: "m-1" });
  const b = profile({ id: "b", name: "乙", model: "m-2" });
  const c = profile({ id: "c", name: "丙", model: "m-2" });
  const settings = settingsWith([a, b, c]);

  it.each([
    { name: "by id", task: { apiProfileId: "b", apiProvider: "backend" as const }, found: "b" },
    { name: "by id without provider", task: { apiProfileId: "c" }, found: "c" },
    {
      name: "an id that is not listed",
      task: { apiProfileId: "zz", apiProfileName: "甲", apiProvider: "backend" as const },
      found: null,
    },
    {
      name: "an id of another provider",
      task: { apiProfileId: "a", apiProvider: "fal" as never },
      found: null,
    },
    { name: "no id and no provider", task: { apiProfileName: "甲" }, found: null },
    { name: "by name", task: { apiProvider: "backend" as const, apiProfileName: "乙" }, found: "b" },
    {
      name: "by a model only one has",
      task: { apiProvider: "backend" as const, apiModel: "m-1" },
      found: "a",
    },
    { name: "a model two share", task: { apiProvider: "backend" as const, apiModel: "m-2" }, found: null },
  ])("$name", ({ task, found }) => {
    expect(resolveTaskProfile(settings, task)?.id ?? null).toBe(found);
  });

  it("takes the single candidate of a stored task without id", () => {
    expect(resolveTaskProfile(settingsWith([b]), { apiProvider: "backend", apiModel: "other" })?.id).toBe(
      "b",
    );
  });

  it("finds listed profiles only", () => {
    expect(findProfileById(settings, "a")?.name).toBe("甲");
    expect(findProfileById(settings, "")).toBeNull();
    expect(findProfileById(settings, "default-backend")).toBeNull();
  });

  it("makes a profile active with its URL, model and time-out", () => {
    const changed = { ...b, baseUrl: "https://relay.example/v1", timeout: 90 };
    const result = settingsWithProfile(settings, changed);
    expect(result).toMatchObject({
      activeProfileId: "b",
      baseUrl: "https://relay.example/v1",
      model: "m-2",
      timeout: 90,
    });
    expect(result.profiles.map((listed) => listed.id)).toEqual(["a", "b", "c"]);
    expect(result.profiles[1].timeout).toBe(90);
    // The default profile is not listed: the settings keep no active id.
    expect(settingsWithProfile(normalizeSettings({}), defaultProfile()).activeProfileId).toBe("");
  });
});

it("keeps a finished task unchanged when its late answer arrives", async () => {
  useAppStore.getState().setTaskList([]);
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const server = await serve(async (request) => {
    if (request.method === "POST") {
      await gate;
      return { json: { jobId: "job-1" } };
    }
    return { json: { status: "succeeded", result: { images: [{ base64: "AAAA" }] } } };
  });
  runningTask();
  void runTask("run-1");
  await advanceUntil(() => server.requests.length > 0, "the post", 10);
  expect(failRunningTask("run-1", "stopped")).toBe(true);
  release();
  await vi.advanceTimersByTimeAsync(5000);
  await sleep(20);
  expect(current()).toMatchObject({ status: "error", error: "stopped", outputImages: [] });
  expect(page.native.callsOf("store_image_from_data_url")).toEqual([]);
});
