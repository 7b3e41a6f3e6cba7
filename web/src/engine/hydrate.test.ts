// @vitest-environment node
// Start-up: the saved settings and state, interrupted tasks, the reference images, the orphan sweep, and
// a start that still switches saving on (and says what failed) when a step fails. Each test loads a fresh
// page, since saving, once switched on, stays on for the page's life.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mentionToken, REMOVED_IMAGE_TEXT } from "../lib/mentions";
import type { TaskRecord } from "../lib/records";
import { pngDataUrl, type FakeNativeStore } from "../test/fakeNativeStore";
import type { EnginePage } from "../test/enginePage";
import { taskRecord } from "../test/testTasks";

const NOW = 1_700_000_000_000;

let page: EnginePage;
let native: FakeNativeStore;
let kit: typeof import("../test/enginePage");
let hydrateStore: typeof import("./hydrate").hydrateStore;
let storePersistence: typeof import("../store/appStore").storePersistence;
let useAppStore: typeof import("../store/appStore").useAppStore;
let listedTasks: typeof import("../test/listedTasks").listedTasks;
let recordOf: typeof import("../store/taskRecords").taskRecord;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(NOW);
  vi.resetModules();
  kit = await import("../test/enginePage");
  ({ hydrateStore } = await import("./hydrate"));
  ({ storePersistence, useAppStore } = await import("../store/appStore"));
  ({ listedTasks } = await import("../test/listedTasks"));
  ({ taskRecord: recordOf } = await import("../store/taskRecords"));
  page = kit.openEnginePage();
  native = page.native;
});

afterEach(() => {
  vi.useRealTimers();
  page.close();
});

const state = () => kit.storeState();

function savedKeys(): string[] {
  return native.callsOf("put_settings").map((call) => String(call.args.key));
}

describe("start-up", () => {
  it("ends tasks left running as interrupted, saves each once and keeps the loaded order", async () => {
    native.seedTask(
      taskRecord({
        id: "old",
        status: "running",
        createdAt: NOW - 5000,
        finishedAt: null,
        elapsed: null,
      }),
    );
    native.seedTask(taskRecord({ id: "done", status: "done", createdAt: NOW - 3000 }));
    native.seedTask(
      taskRecord({
        id: "future",
        status: "running",
        createdAt: NOW + 60_000,
        finishedAt: null,
        elapsed: null,
      }),
    );
    await hydrateStore();

    expect(listedTasks().map((task) => [task.id, task.status])).toEqual([
      ["future", "error"],
      ["done", "done"],
      ["old", "error"],
    ]);
    const [future, , old] = listedTasks();
    expect(old).toMatchObject({ error: "请求中断", falRecoverable: false, finishedAt: NOW, elapsed: 5000 });
    expect(future).toMatchObject({ error: "请求中断", finishedAt: NOW, elapsed: 0 });
    expect(
      native
        .callsOf("put_task")
        .map((call) => (call.args.task as TaskRecord).id)
        .sort(),
    ).toEqual(["future", "old"]);
    expect(native.tasks.get("old")).toMatchObject({ status: "error", error: "请求中断" });
    expect(storePersistence.isEnabled).toBe(true);
    await vi.advanceTimersByTimeAsync(50);
    expect(savedKeys()).toEqual(["settings", "appState"]);
    expect(page.toasts).toEqual([]);
  });

  it("prefers the stored settings over those inside the saved state and over the address import", async () => {
    state().setSettings({ backendBaseUrl: "http://127.0.0.1:9100" });
    native.settings.set("settings", {
      backendBaseUrl: "http://127.0.0.1:9200",
      localImageDirectory: "/srv/pics",
    });
    native.settings.set("appState", {
      settings: { backendBaseUrl: "http://127.0.0.1:9300" },
      params: { size: "1024x1024", n: 2 },
      prompt: "saved prompt",
      inputImages: [],
    });
    await hydrateStore();
    expect(state().settings.backendBaseUrl).toBe("http://127.0.0.1:9200");
    expect(state().params).toMatchObject({ size: "1024x1024", n: 2 });
    expect(state().prompt).toBe("saved prompt");
    expect(native.callsOf("set_image_directory").map((call) => call.args.directory)).toEqual(["/srv/pics"]);
  });

  it("keeps the address import when nothing is stored and sets no image folder", async () => {
    state().setSettings({ backendBaseUrl: "http://127.0.0.1:9100" });
    await hydrateStore();
    expect(state().settings.backendBaseUrl).toBe("http://127.0.0.1:9100");
    expect(native.callsOf("set_image_directory")).toEqual([]);
  });

  it("restores the reference images that still load; mentions of the others read as removed", async () => {
    const a = native.seedImage(pngDataUrl("a"), NOW - 100);
    const b = native.seedImage(pngDataUrl("b"), NOW - 100);
    const unreadable = native.seedImage(pngDataUrl("u"), NOW - 100);
    native.fail(
      "read_image_data_url",
      "image not found: gone",
      (args) => args.filePath === unreadable.filePath,
    );
    native.settings.set("appState", {
      settings: { persistInputOnRestart: true },
      prompt: `${mentionToken(0)} ${mentionToken(1)} ${mentionToken(2)} ${mentionToken(3)}`,
      inputImages: [
        { id: a.id, dataUrl: "" },
        { id: "no-record", dataUrl: "" },
        { id: b.id, dataUrl: "" },
        { id: unreadable.id, dataUrl: "" },
      ],
    });
    await hydrateStore();
    expect(state().inputImages).toEqual([
      { id: a.id, dataUrl: pngDataUrl("a") },
      { id: b.id, dataUrl: pngDataUrl("b") },
    ]);
    expect(state().prompt).toBe(
      `${mentionToken(0)} ${REMOVED_IMAGE_TEXT} ${mentionToken(1)} ${REMOVED_IMAGE_TEXT}`,
    );
    expect(page.toasts).toEqual([]);
    expect(storePersistence.isEnabled).toBe(true);
  });

  it("reads saved references as their files' bytes where the host serves them, keeping each blob", async () => {
    const a = native.seedImage(pngDataUrl("a"), NOW - 100);
    const unserve = kit.serveImageFiles(native);
    native.settings.set("appState", {
      settings: { persistInputOnRestart: true },
      prompt: `${mentionToken(0)} ${mentionToken(1)}`,
      inputImages: [
        { id: a.id, dataUrl: "" },
        { id: "no-record", dataUrl: "" },
      ],
    });
    try {
      await hydrateStore();
    } finally {
      unserve();
    }
    expect(state().inputImages).toEqual([{ id: a.id, dataUrl: pngDataUrl("a") }]);
    expect(state().prompt).toBe(`${mentionToken(0)} ${REMOVED_IMAGE_TEXT}`);
    // The served file needed no read through the bridge; the missing one was asked there and dropped.
    expect(native.callsOf("read_image_data_url")).toEqual([]);
    const { sourceBlobFor } = await import("./picturePreviews");
    const held = sourceBlobFor(a.id);
    expect(held?.type).toBe("image/png");
    expect(Buffer.from(await held!.arrayBuffer()).toString("base64")).toBe(pngDataUrl("a").split(",")[1]);
  });

  it("starts with an empty composer when the input is not kept across restarts", async () => {
    const a = native.seedImage(pngDataUrl("a"), NOW - 100);
    native.settings.set("appState", {
      settings: { persistInputOnRestart: false },
      prompt: "old",
      inputImages: [{ id: a.id, dataUrl: "" }],
    });
    await hydrateStore();
    expect(state().prompt).toBe("");
    expect(state().inputImages).toEqual([]);
  });
});

describe("a start-up step that fails", () => {
  it("still switches saving on and shows the failure, but sweeps nothing without the task list", async () => {
    native.seedImage(pngDataUrl("kept"), NOW - 1000);
    native.fail("get_task_page", "json error: expected value at line 1 column 1");
    await hydrateStore();
    expect(page.toasts).toEqual([
      { message: "json error: expected value at line 1 column 1", type: "error" },
    ]);
    // The grid does not go on saying the history is loading.
    expect(state()).toMatchObject({ tasksLoading: true, tasksLoadFailed: true });
    expect(storePersistence.isEnabled).toBe(true);
    await vi.advanceTimersByTimeAsync(50);
    expect(savedKeys()).toEqual(["settings", "appState"]);
    await vi.advanceTimersByTimeAsync(12_000);
    expect(native.callsOf("get_image_page")).toEqual([]);
    expect(native.images.size).toBe(1);
  });

  it("shows interrupted tasks as ended even when saving them fails", async () => {
    native.seedTask(taskRecord({ id: "old", status: "running", createdAt: NOW - 5000 }));
    native.fail("put_task", "database error: database is locked");
    await hydrateStore();
    expect(listedTasks()[0]).toMatchObject({ id: "old", status: "error", error: "请求中断" });
    expect(page.toasts.at(-1)).toEqual({ message: "database error: database is locked", type: "error" });
    expect(storePersistence.isEnabled).toBe(true);
  });

  it("uses the saved state when only the settings key cannot be read", async () => {
    native.settings.set("appState", { settings: { enterSubmit: true }, prompt: "kept" });
    native.fail("get_settings", "json error: trailing characters", (args) => args.key === "settings");
    await hydrateStore();
    expect(state().settings.enterSubmit).toBe(true);
    expect(state().prompt).toBe("kept");
    expect(page.toasts.at(-1)?.message).toBe("json error: trailing characters");
  });

  it.each([
    ["a string (cut-off JSON)", '{"enterSubmit":true,"alwaysShow'],
    ["a number", 7],
    ["an array", [{ enterSubmit: false }]],
    ["null", null],
  ])("lays no settings value that is %s over the saved state's settings", async (_, damaged) => {
    native.settings.set("settings", damaged);
    native.settings.set("appState", {
      settings: { enterSubmit: true, alwaysShowRetryButton: true, apiMaxRetries: 3 },
      prompt: "kept",
    });
    await hydrateStore();
    expect(state().settings).toMatchObject({
      enterSubmit: true,
      alwaysShowRetryButton: true,
      apiMaxRetries: 3,
    });
    await vi.advanceTimersByTimeAsync(100);
    // The first save writes the good settings back over both rows.
    expect(native.settings.get("settings")).toMatchObject({ enterSubmit: true, apiMaxRetries: 3 });
    expect(native.settings.get("appState")).toMatchObject({ settings: { alwaysShowRetryButton: true } });
  });

  it("says once that a saved state the host had to keep aside could not be read, and saves again", async () => {
    native.settings.set("settings", { enterSubmit: true });
    native.fail(
      "get_settings",
      "json error: EOF while parsing an object at line 1 column 30",
      (args) => args.key === "appState",
      1,
    );
    await hydrateStore();
    expect(page.toasts.map((toast) => toast.message)).toEqual([
      "json error: EOF while parsing an object at line 1 column 30",
    ]);
    expect(storePersistence.isEnabled).toBe(true);
    expect(state().settings.enterSubmit).toBe(true);
    state().setPrompt("typed after start");
    await vi.advanceTimersByTimeAsync(100);
    expect(native.settings.get("appState")).toMatchObject({ prompt: "typed after start" });
  });

  it("keeps saving off when the saved settings cannot be read, so they are never overwritten", async () => {
    native.settings.set("settings", { enterSubmit: true });
    native.fail("get_settings", "database error: database is locked", (args) => args.key === "settings");
    await hydrateStore();
    expect(page.toasts.at(-1)?.message).toBe("database error: database is locked");
    expect(storePersistence.isEnabled).toBe(false);
    state().setPrompt("typed after start");
    await vi.advanceTimersByTimeAsync(200);
    expect(savedKeys()).toEqual([]);
    expect(native.settings.get("settings")).toEqual({ enterSubmit: true });
  });

  it("shows a failing image folder and goes on", async () => {
    native.settings.set("settings", { localImageDirectory: "/readonly" });
    native.seedTask(taskRecord({ id: "t" }));
    native.fail("set_image_directory", "database error: attempt to write a readonly database");
    await hydrateStore();
    expect(listedTasks().map((task) => task.id)).toEqual(["t"]);
    expect(page.toasts.at(-1)?.message).toBe("database error: attempt to write a readonly database");
    expect(storePersistence.isEnabled).toBe(true);
  });

  it("drops stored rows that are not tasks instead of breaking the page", async () => {
    native.tasks.set("x", null as never);
    native.seedTask(taskRecord({ id: "good" }));
    await hydrateStore();
    expect(listedTasks().map((task) => task.id)).toEqual(["good"]);
  });
});

describe("a malformed stored task", () => {
  const stored = {
    id: "odd",
    prompt: 42,
    params: { size: { w: 1 }, quality: "hd", extra: "kept" },
    inputImageIds: 7,
    outputImages: ["out-1", null, 5],
    maskTargetImageId: "",
    maskImageId: { id: "x" },
    status: "done",
    createdAt: NOW - 1000,
    actualParams: "none",
    legacy: [1, 2],
  };

  it("is listed in the parsed shape and written back as stored, with only what the page changed", async () => {
    native.seedTask(stored);
    native.tasks.set("broken", "not a task" as never);
    await hydrateStore();
    expect(listedTasks()).toHaveLength(1);
    expect(listedTasks()[0]).toMatchObject({
      id: "odd",
      prompt: "",
      params: { quality: "hd", extra: "kept" },
      inputImageIds: [],
      outputImages: ["out-1"],
      maskTargetImageId: null,
      maskImageId: null,
      legacy: [1, 2],
    });
    expect(listedTasks()[0].actualParams).toBeUndefined();
    expect(native.callsOf("put_task")).toEqual([]);
    // A row that is no task stays in the store untouched.
    expect(native.tasks.get("broken")).toBe("not a task");

    const { updateTask } = await import("./taskLifecycle");
    updateTask("odd", { isFavorite: true });
    expect(native.tasks.get("odd")).toEqual({ ...stored, isFavorite: true });
    expect(JSON.stringify(native.tasks.get("odd"))).toBe(JSON.stringify({ ...stored, isFavorite: true }));
    updateTask("odd", { outputImages: ["out-2"] });
    expect(native.tasks.get("odd")).toEqual({ ...stored, isFavorite: true, outputImages: ["out-2"] });
  });

  it("left running is ended with only the ending's fields written over what was stored", async () => {
    native.seedTask({ ...stored, status: "running" });
    await hydrateStore();
    expect(listedTasks()[0]).toMatchObject({ status: "error", error: "请求中断", inputImageIds: [] });
    expect(native.tasks.get("odd")).toEqual({
      ...stored,
      status: "error",
      error: "请求中断",
      falRecoverable: false,
      finishedAt: NOW,
      elapsed: 1000,
    });
  });
});

describe("the orphan sweep", () => {
  it("deletes, one after another, only old images that nothing refers to", async () => {
    const input = native.seedImage(pngDataUrl("input"), NOW - 500);
    const mask = native.seedImage(pngDataUrl("mask"), NOW - 400);
    const output = native.seedImage(pngDataUrl("output"), NOW - 300);
    const composer = native.seedImage(pngDataUrl("composer"), NOW - 200);
    const orphanOld = native.seedImage(pngDataUrl("orphan-old"), NOW - 10_000);
    const orphanNew = native.seedImage(pngDataUrl("orphan-new"), NOW - 100);
    const undated = native.seedImage(pngDataUrl("undated"), 0);
    delete (native.images.get(undated.id) as { createdAt?: number }).createdAt;
    native.seedTask(
      taskRecord({ id: "t", inputImageIds: [input.id], maskImageId: mask.id, outputImages: [output.id] }),
    );
    native.settings.set("appState", { settings: {}, inputImages: [{ id: composer.id, dataUrl: "" }] });

    await hydrateStore();
    // Stored after the cut-off, while the sweep waits: never a candidate.
    vi.setSystemTime(NOW + 1000);
    const late = native.seedImage(pngDataUrl("late"), NOW + 1000);
    await vi.advanceTimersByTimeAsync(1499);
    expect(native.callsOf("get_image_page")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);

    expect(native.callsOf("delete_image").map((call) => call.args.id)).toEqual([
      orphanNew.id,
      orphanOld.id,
      undated.id,
    ]);
    expect([...native.images.keys()].sort()).toEqual(
      [input.id, mask.id, output.id, composer.id, late.id].sort(),
    );
    expect(page.toasts).toEqual([]);
  });

  it("goes over a long image list a page at a time, deleting every orphan once and no image in use", async () => {
    const used = native.seedImage(pngDataUrl("used"), NOW - 1_500);
    const orphans = Array.from({ length: 2_500 }, (_, n) =>
      native.seedImage(pngDataUrl(`o${n}`), NOW - 1_000 - n),
    );
    native.seedTask(taskRecord({ id: "t", outputImages: [used.id] }));

    await hydrateStore();
    await vi.advanceTimersByTimeAsync(20_000);

    // Three pages of a thousand, each read once; the deletions in one never move the next.
    expect(native.callsOf("get_image_page")).toHaveLength(3);
    const deleted = native.callsOf("delete_image").map((call) => String(call.args.id));
    expect(new Set(deleted).size).toBe(deleted.length);
    expect(deleted.sort()).toEqual(orphans.map((image) => image.id).sort());
    expect([...native.images.keys()]).toEqual([used.id]);
  });

  it("asks the web view to collect the image list's garbage once the sweep has ended", async () => {
    native.seedImage(pngDataUrl("orphan"), NOW - 10_000);
    const release = vi.fn();
    window.__VARDELLE_RELEASE_SCRIPT_MEMORY__ = release;
    try {
      await hydrateStore();
      // The list's load asks once, when its last page is in.
      await vi.advanceTimersByTimeAsync(1000);
      expect(release).toHaveBeenCalledTimes(1);
      // The sweep runs at 1.5 s; its ask waits for the page to stay quiet.
      await vi.advanceTimersByTimeAsync(600);
      expect(native.callsOf("delete_image")).toHaveLength(1);
      expect(release).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(500);
      expect(release).toHaveBeenCalledTimes(2);
    } finally {
      delete window.__VARDELLE_RELEASE_SCRIPT_MEMORY__;
    }
  });

  it("keeps what was stored while a task that an earlier page left running ran, as long as that task stays", async () => {
    const before = native.seedImage(pngDataUrl("before"), NOW - 60_000);
    const during = native.seedImage(pngDataUrl("during"), NOW - 20_000);
    const earlier = native.seedImage(pngDataUrl("earlier-run"), NOW - 45_000);
    native.seedTask(
      taskRecord({
        id: "cut",
        status: "running",
        createdAt: NOW - 30_000,
        finishedAt: null,
        elapsed: null,
      }),
    );
    // Interrupted at an earlier start: its span runs from its creation to that start.
    native.seedTask(
      taskRecord({
        id: "older",
        status: "error",
        error: "请求中断",
        createdAt: NOW - 50_000,
        finishedAt: NOW - 40_000,
        elapsed: 10_000,
      }),
    );
    await hydrateStore();
    await vi.advanceTimersByTimeAsync(1500);
    expect(native.callsOf("delete_image").map((call) => call.args.id)).toEqual([before.id]);
    expect(native.images.has(during.id)).toBe(true);
    expect(native.images.has(earlier.id)).toBe(true);
  });

  it("stops silently at the first failing deletion", async () => {
    const first = native.seedImage(pngDataUrl("first"), NOW - 100);
    const second = native.seedImage(pngDataUrl("second"), NOW - 200);
    native.fail("delete_image", "database error: disk I/O error", (args) => args.id === first.id);
    await hydrateStore();
    await vi.advanceTimersByTimeAsync(1500);
    expect(native.callsOf("delete_image").map((call) => call.args.id)).toEqual([first.id]);
    expect(native.images.has(second.id)).toBe(true);
    expect(page.toasts).toEqual([]);
  });

  it("spares an old image that becomes a reference image while earlier deletions run", async () => {
    const first = native.seedImage(pngDataUrl("first"), NOW - 100);
    const readded = native.seedImage(pngDataUrl("readded"), NOW - 200);
    const invoke = native.invoke.bind(native);
    native.invoke = (cmd, args) => {
      const answer = invoke(cmd, args);
      // The user adds the same file again while the first deletion is under way: the row keeps its
      // first creation time, so only the composer's use protects it.
      if (cmd === "delete_image" && args?.id === first.id) {
        kit.storeState().addInputImage({ id: readded.id, dataUrl: pngDataUrl("readded") });
      }
      return answer;
    };
    await hydrateStore();
    await vi.advanceTimersByTimeAsync(1500);
    expect(native.callsOf("delete_image").map((call) => call.args.id)).toEqual([first.id]);
    expect(native.images.has(readded.id)).toBe(true);
  });

  it("waits for an idle moment where the page offers one", async () => {
    const idle = vi.fn();
    (globalThis as unknown as { window: Record<string, unknown> }).window.requestIdleCallback = idle;
    await hydrateStore();
    expect(idle).toHaveBeenCalledTimes(1);
    expect(idle.mock.calls[0][1]).toEqual({ timeout: 10_000 });
    expect(native.callsOf("get_image_page")).toEqual([]);
    idle.mock.calls[0][0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(native.callsOf("get_image_page")).toHaveLength(1);
  });
});

describe("a long history", () => {
  let hydrate: typeof import("./hydrate");
  let history: typeof import("./history");

  beforeEach(async () => {
    hydrate = await import("./hydrate");
    history = await import("./history");
  });

  /** n finished tasks, newest first, from NOW - 1000 backwards; each with its own output image. */
  function seedHistory(n: number, outputs = true): string[] {
    const ids: string[] = [];
    for (let i = 0; i < n; i++) {
      const output = outputs ? [native.seedImage(pngDataUrl(`out-${i}`), NOW - 100_000).id] : [];
      const id = `t-${String(i).padStart(5, "0")}`;
      native.seedTask(taskRecord({ id, createdAt: NOW - 1000 - i, outputImages: output }));
      ids.push(id);
    }
    return ids;
  }

  /** Lets the page's timers run (the older pages wait for idle moments) until the promise settles. */
  async function settled(promise: Promise<unknown>): Promise<void> {
    let over = false;
    void promise.then(
      () => (over = true),
      () => (over = true),
    );
    while (!over) await vi.advanceTimersByTimeAsync(1);
    await promise;
  }

  /** Holds every page after the first until `release` is called. */
  function holdLaterPages(): { release: () => void; failWith: (text: string) => void } {
    const invoke = native.invoke.bind(native);
    let release: () => void = () => undefined;
    let failWith: (text: string) => void = () => undefined;
    const gate = new Promise<void>((resolve, reject) => {
      release = resolve;
      failWith = reject;
    });
    gate.catch(() => undefined);
    native.invoke = (cmd, args) =>
      cmd === "get_task_page" && args?.after !== null
        ? gate.then(() => invoke(cmd, args))
        : invoke(cmd, args);
    return { release, failWith: (text) => failWith(text) };
  }

  it("shows the newest page first, then every task once, in the grid's order, interrupted ones ended", async () => {
    const ids = seedHistory(hydrate.FIRST_TASK_PAGE + hydrate.LATER_TASK_PAGE + 7, false);
    const oldest = ids.at(-1)!;
    native.seedTask({ ...native.tasks.get(oldest), status: "running" });
    const held = holdLaterPages();
    const done = hydrateStore();
    await vi.advanceTimersByTimeAsync(0);

    // The first screen's tasks are there, and saving is on, before any older page has come.
    expect(state().tasks.map((task) => task.id)).toEqual(ids.slice(0, hydrate.FIRST_TASK_PAGE));
    expect(state()).toMatchObject({ tasksLoading: true, tasksLoadFailed: false });
    expect(storePersistence.isEnabled).toBe(true);
    held.release();
    await settled(done);

    expect(state().tasks.map((task) => task.id)).toEqual(ids);
    expect(state().tasksLoading).toBe(false);
    expect(native.callsOf("get_task_page").map((call) => call.args.limit)).toEqual([
      hydrate.FIRST_TASK_PAGE,
      hydrate.LATER_TASK_PAGE,
      hydrate.LATER_TASK_PAGE,
    ]);
    expect(recordOf(oldest)).toMatchObject({
      id: oldest,
      status: "error",
      error: "请求中断",
      finishedAt: NOW,
    });
    expect(native.tasks.get(oldest)).toMatchObject({ status: "error" });
    await expect(hydrate.taskListComplete()).resolves.toBe(true);
    expect(page.toasts).toEqual([]);
  });

  it("lists a long history in a few steps, each at least half the listed length, the last at the end", async () => {
    const ids = seedHistory(hydrate.FIRST_TASK_PAGE + 10 * hydrate.LATER_TASK_PAGE, false);
    const lengths: number[] = [];
    const stop = useAppStore.subscribe((now, before) => {
      if (now.tasks !== before.tasks) lengths.push(now.tasks.length);
    });
    try {
      await settled(hydrateStore());
    } finally {
      stop();
    }
    expect(lengths).toEqual([100, 1100, 2100, 4100, 7100, 10100]);
    expect(state().tasks.map((task) => task.id)).toEqual(ids);
    expect(state().tasksLoading).toBe(false);
  });

  it("merges the older pages with what the user did meanwhile: nothing repeated, nothing deleted brought back", async () => {
    const ids = seedHistory(hydrate.FIRST_TASK_PAGE + 3, false);
    const held = holdLaterPages();
    const done = hydrateStore();
    await vi.advanceTimersByTimeAsync(0);
    // A new task, a shown one deleted, a shown one changed while the rest is on its way.
    const fresh = taskRecord({ id: "fresh", createdAt: NOW + 10 });
    state().setTasks([fresh, ...listedTasks()]);
    const deleting = history.deleteTask(listedTasks().find((task) => task.id === ids[1])!);
    state().setTasks(
      listedTasks().map((task) => (task.id === ids[2] ? { ...task, isFavorite: true } : task)),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(native.tasks.has(ids[1])).toBe(false);
    held.release();
    await done;
    await deleting;

    expect(state().tasks.map((task) => task.id)).toEqual(["fresh", ids[0], ...ids.slice(2)]);
    expect(state().tasks.find((task) => task.id === ids[2])?.isFavorite).toBe(true);
  });

  it("sweeps only once every task has arrived, and never an image that an older task uses", async () => {
    const ids = seedHistory(hydrate.FIRST_TASK_PAGE + 20);
    const oldestOutput = (native.tasks.get(ids.at(-1)!) as unknown as TaskRecord).outputImages[0];
    const orphan = native.seedImage(pngDataUrl("orphan"), NOW - 100_000);
    const held = holdLaterPages();
    const done = hydrateStore();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(native.callsOf("get_image_page")).toEqual([]);

    held.release();
    await done;
    await vi.advanceTimersByTimeAsync(1500);
    expect(native.callsOf("delete_image").map((call) => call.args.id)).toEqual([orphan.id]);
    expect(native.images.has(oldestOutput)).toBe(true);
    expect(native.images.size).toBe(ids.length);
  });

  it("keeps an old image that a task made during the sweep uses, also once that task's record is stored", async () => {
    seedHistory(hydrate.FIRST_TASK_PAGE + hydrate.LATER_TASK_PAGE + 1, false);
    const reused = native.seedImage(pngDataUrl("reused"), NOW - 50_000);
    const orphan = native.seedImage(pngDataUrl("orphan"), NOW - 60_000);
    await settled(hydrateStore());
    const loadReads = native.callsOf("get_task_page").length;
    // The sweep reads the stored tasks a page at a time; after its first page a new task uses the old image.
    while (native.callsOf("get_task_page").length === loadReads) await vi.advanceTimersByTimeAsync(100);
    const { holdTaskRecords, releaseTaskRecord } = await import("../store/taskRecords");
    const made = taskRecord({ id: "made", createdAt: NOW + 5, inputImageIds: [reused.id] });
    holdTaskRecords([made]);
    native.seedTask(made);
    releaseTaskRecord(made);
    await vi.advanceTimersByTimeAsync(20_000);

    expect(native.callsOf("get_task_page").length).toBeGreaterThan(loadReads + 1);
    expect(native.callsOf("delete_image").map((call) => call.args.id)).toEqual([orphan.id]);
    expect(native.images.has(reused.id)).toBe(true);
  });

  it("holds the records of the first page only, however long the history", async () => {
    const ids = seedHistory(hydrate.FIRST_TASK_PAGE + 2 * hydrate.LATER_TASK_PAGE, false);
    await settled(hydrateStore());
    const held = state()
      .tasks.filter((task) => recordOf(task.id) !== undefined)
      .map((task) => task.id);
    expect(held).toEqual(ids.slice(0, hydrate.FIRST_TASK_PAGE));
  });

  it("when an older page fails: says so, sweeps nothing and deletes no image a deleted task shared", async () => {
    const ids = seedHistory(hydrate.FIRST_TASK_PAGE + 5);
    // The newest task's output is also an input of the oldest one, which never arrives.
    const shared = (native.tasks.get(ids[0]) as unknown as TaskRecord).outputImages[0];
    native.seedTask({ ...native.tasks.get(ids.at(-1)!), inputImageIds: [shared] });
    native.seedImage(pngDataUrl("orphan"), NOW - 100_000);
    const held = holdLaterPages();
    const done = hydrateStore();
    await vi.advanceTimersByTimeAsync(0);
    const deleting = history.deleteTask(listedTasks()[0]);
    held.failWith("database error: disk I/O error");
    await done;
    await deleting;

    expect(page.toasts.map((toast) => toast.message)).toContain("database error: disk I/O error");
    await expect(hydrate.taskListComplete()).resolves.toBe(false);
    expect(state()).toMatchObject({ tasksLoading: true, tasksLoadFailed: true });
    expect(native.tasks.has(ids[0])).toBe(false);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(native.callsOf("get_image_page")).toEqual([]);
    expect(native.callsOf("delete_image")).toEqual([]);
    expect(native.images.has(shared)).toBe(true);
  });

  it("clears only after the older pages have come, so no cleared task comes back", async () => {
    seedHistory(hydrate.FIRST_TASK_PAGE + 5);
    const held = holdLaterPages();
    const done = hydrateStore();
    await vi.advanceTimersByTimeAsync(0);
    const clearing = history.clearData({ clearConfig: false, clearTasks: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(native.callsOf("clear_tasks")).toEqual([]);
    held.release();
    await done;
    await clearing;
    expect(state().tasks).toEqual([]);
    expect(native.tasks.size).toBe(0);
  });

  it("asks for each older page only at an idle moment, so the cards' own requests go first", async () => {
    seedHistory(hydrate.FIRST_TASK_PAGE + hydrate.LATER_TASK_PAGE + 1, false);
    const idle = vi.fn();
    (globalThis as unknown as { window: Record<string, unknown> }).window.requestIdleCallback = idle;
    const done = hydrateStore();
    await vi.advanceTimersByTimeAsync(0);
    expect(native.callsOf("get_task_page")).toHaveLength(1);
    expect(idle).toHaveBeenCalledTimes(1);
    expect(idle.mock.calls[0][1]).toEqual({ timeout: 1000 });
    idle.mock.calls[0][0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(native.callsOf("get_task_page")).toHaveLength(2);
    expect(idle).toHaveBeenCalledTimes(2);
    idle.mock.calls[1][0]();
    await done;
    expect(state().tasks).toHaveLength(hydrate.FIRST_TASK_PAGE + hydrate.LATER_TASK_PAGE + 1);
  });

  it("judges the support prompt by the whole history, not by its first page", async () => {
    // The first page holds no outputs; the older tasks hold more than 50.
    seedHistory(hydrate.FIRST_TASK_PAGE, false);
    for (let i = 0; i < 60; i++) {
      native.seedTask(
        taskRecord({ id: `old-${i}`, createdAt: NOW - 1_000_000 - i, outputImages: [`img-${i}`] }),
      );
    }
    native.settings.set("appState", { settings: {}, supportPromptSkippedForImportedData: true });
    await settled(hydrateStore());
    expect(state().tasks).toHaveLength(hydrate.FIRST_TASK_PAGE + 60);
    expect(state().supportPromptSkippedForImportedData).toBe(true);
    expect(state().supportPromptOpen).toBe(false);
  });
});
