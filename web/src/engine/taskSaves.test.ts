// @vitest-environment node
// Saving task records: a failed save is shown once and tried again with the task's newest record until it
// is stored; a task deleted meanwhile is not written back.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TaskRecord } from "../lib/records";
import { openEnginePage, storeState, type EnginePage } from "../test/enginePage";
import { taskRecord } from "../test/testTasks";
import { updateTask } from "./taskLifecycle";
import { TASK_SAVE_RETRY_DELAYS_MS, taskSavesPending } from "./taskSaves";

let page: EnginePage;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  page = openEnginePage();
});

afterEach(() => {
  vi.useRealTimers();
  page.close();
});

const saved = (id: string) => page.native.tasks.get(id) as TaskRecord | undefined;
const attempts = () => page.native.callsOf("put_task").length;

describe("saving a task", () => {
  it("shows a failed save once, tries again with the newest record and stops when it is stored", async () => {
    storeState().setTasks([taskRecord({ id: "t", status: "running", finishedAt: null, elapsed: null })]);
    page.native.fail("put_task", "database error: database is locked", () => true, 3);

    updateTask("t", { status: "done", outputImages: ["out-1"] });
    await vi.advanceTimersByTimeAsync(0);
    expect(page.toasts).toEqual([
      { message: "任务记录保存失败，正在重试：database error: database is locked", type: "error" },
    ]);
    expect(taskSavesPending()).toBe(true);

    // A change during the wait is saved at once (and fails again, silently).
    await vi.advanceTimersByTimeAsync(TASK_SAVE_RETRY_DELAYS_MS[0] / 2);
    updateTask("t", { isFavorite: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(attempts()).toBe(2);
    await vi.advanceTimersByTimeAsync(TASK_SAVE_RETRY_DELAYS_MS[1] - 1);
    expect(attempts()).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(attempts()).toBe(3);
    await vi.advanceTimersByTimeAsync(TASK_SAVE_RETRY_DELAYS_MS[2]);

    expect(saved("t")).toMatchObject({ status: "done", outputImages: ["out-1"], isFavorite: true });
    expect(attempts()).toBe(4);
    expect(taskSavesPending()).toBe(false);
    expect(page.toasts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(attempts()).toBe(4);
  });

  it("sends every change at once, in order, and tries again only the newest record", async () => {
    storeState().setTasks([taskRecord({ id: "t" })]);
    page.native.fail("put_task", "database error: disk I/O error", () => true, 1);
    updateTask("t", { isFavorite: true });
    updateTask("t", { isFavorite: false });
    updateTask("t", { prompt: "a dog" });
    await vi.advanceTimersByTimeAsync(60_000);
    const records = page.native.callsOf("put_task").map((call) => call.args.task as TaskRecord);
    expect(records.map((task) => [task.isFavorite, task.prompt])).toEqual([
      [true, "a cat"],
      [false, "a cat"],
      [false, "a dog"],
    ]);
    // The first one failed, but a newer record was stored after it: nothing is shown or tried again.
    expect(page.toasts).toEqual([]);
    expect(saved("t")).toMatchObject({ isFavorite: false, prompt: "a dog" });
  });

  it("does not write back a task deleted while its save waits to be tried again", async () => {
    storeState().setTasks([taskRecord({ id: "t" }), taskRecord({ id: "u" })]);
    page.native.fail("put_task", "database error: disk I/O error", () => true, 1);
    updateTask("t", { isFavorite: true });
    await vi.advanceTimersByTimeAsync(0);
    storeState().setTaskList(storeState().tasks.filter((task) => task.id !== "t"));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(attempts()).toBe(1);
    expect(saved("t")).toBeUndefined();
    expect(taskSavesPending()).toBe(false);
  });
});
