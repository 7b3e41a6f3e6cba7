// The records beside the history's summaries: what a view asks for is read from the store together, what the
// page made or changed is never replaced by an older stored copy, and what is read stays bounded.
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openEnginePage, type EnginePage } from "../test/enginePage";
import { taskRecord } from "../test/testTasks";
import { readTaskRecords, VIEW_READ_RETRY_MS } from "../engine/taskRecordReads";
import { useTaskRecord } from "../hooks/useTaskRecord";
import {
  forgetTaskRecords,
  holdTaskRecords,
  READ_RECORDS_KEPT,
  releaseTaskRecord,
  rememberTaskRecords,
  taskRecord as recordOf,
} from "./taskRecords";

let page: EnginePage;

beforeEach(() => {
  page = openEnginePage();
});

afterEach(() => {
  cleanup();
  page.close();
});

const reads = () => page.native.callsOf("get_tasks").map((call) => call.args.ids);

describe("records for the views", () => {
  it("reads the records that cards ask for together in one command, and renders them once in", async () => {
    page.native.seedTask(taskRecord({ id: "a", prompt: "first" }));
    page.native.seedTask(taskRecord({ id: "b", prompt: "second" }));
    const a = renderHook(() => useTaskRecord("a"));
    const b = renderHook(() => useTaskRecord("b"));
    expect(a.result.current).toBeNull();
    await waitFor(() => expect(b.result.current?.prompt).toBe("second"));
    expect(a.result.current?.prompt).toBe("first");
    expect(reads()).toEqual([["a", "b"]]);

    // Asked again, they are there without a read.
    const again = renderHook(() => useTaskRecord("a"));
    expect(again.result.current?.prompt).toBe("first");
    expect(reads()).toHaveLength(1);
  });

  it("follows a change the page makes to a record on screen", async () => {
    holdTaskRecords([taskRecord({ id: "a", status: "running" })]);
    const view = renderHook(() => useTaskRecord("a"));
    expect(view.result.current?.status).toBe("running");
    act(() => holdTaskRecords([taskRecord({ id: "a", status: "done" })]));
    expect(view.result.current?.status).toBe("done");
    act(() => forgetTaskRecords(["a"]));
    // A deleted task's record is gone; the store has none to give either.
    await waitFor(() => expect(reads()).toEqual([["a"]]));
    expect(view.result.current).toBeNull();
    expect(page.toasts).toEqual([]);
  });

  it("asks again for a record whose read failed while a view still shows its task", async () => {
    page.native.seedTask(taskRecord({ id: "a", prompt: "back" }));
    page.native.fail("get_tasks", "database error: database is locked", () => true, 1);
    const view = renderHook(() => useTaskRecord("a"));
    await waitFor(() => expect(reads()).toHaveLength(1));
    expect(view.result.current).toBeNull();
    await waitFor(() => expect(view.result.current?.prompt).toBe("back"), {
      timeout: VIEW_READ_RETRY_MS + 3000,
    });
    expect(reads()).toEqual([["a"], ["a"]]);
  });

  it("keeps only the most recently used records it read", () => {
    const records = Array.from({ length: READ_RECORDS_KEPT + 1 }, (_, n) => taskRecord({ id: `t${n}` }));
    rememberTaskRecords(records.slice(0, READ_RECORDS_KEPT));
    // Used now: the first one stays when one more comes.
    expect(recordOf("t0")).toBeDefined();
    rememberTaskRecords([records[READ_RECORDS_KEPT]]);
    expect(recordOf("t0")).toBeDefined();
    expect(recordOf("t1")).toBeUndefined();
    expect(recordOf(`t${READ_RECORDS_KEPT}`)).toBeDefined();
  });
});

describe("records the page made or changed", () => {
  it("are never replaced by the store's older copy, however they are asked for", async () => {
    page.native.seedTask(taskRecord({ id: "a", isFavorite: false }));
    const changed = taskRecord({ id: "a", isFavorite: true });
    holdTaskRecords([changed]);
    rememberTaskRecords([taskRecord({ id: "a", isFavorite: false })]);
    expect(recordOf("a")).toBe(changed);
    expect(await readTaskRecords(["a"])).toEqual([changed]);
    expect(reads()).toEqual([]);
  });

  it("stay held while their save may not have landed or their task runs", () => {
    const running = taskRecord({ id: "r", status: "running" });
    const saved = taskRecord({ id: "s", status: "done" });
    const newer = taskRecord({ id: "s", status: "done", isFavorite: true });
    holdTaskRecords([running, saved]);
    releaseTaskRecord(running);
    // A save of an earlier copy does not release the newer one.
    holdTaskRecords([newer]);
    releaseTaskRecord(saved);
    // Many reads later the held ones are still there.
    rememberTaskRecords(Array.from({ length: READ_RECORDS_KEPT }, (_, n) => taskRecord({ id: `t${n}` })));
    expect(recordOf("r")).toBe(running);
    expect(recordOf("s")).toBe(newer);

    releaseTaskRecord(newer);
    rememberTaskRecords(Array.from({ length: READ_RECORDS_KEPT }, (_, n) => taskRecord({ id: `u${n}` })));
    expect(recordOf("s")).toBeUndefined();
  });

  it("come back in the order asked, the rest read from the store, a missing one left out", async () => {
    page.native.seedTask(taskRecord({ id: "stored", prompt: "from the store" }));
    holdTaskRecords([taskRecord({ id: "own", prompt: "the page's" })]);
    const records = await readTaskRecords(["stored", "gone", "own"]);
    expect(records.map((record) => record.prompt)).toEqual(["from the store", "the page's"]);
    expect(reads()).toEqual([["stored", "gone"]]);
    // What such a read brings is not kept.
    expect(recordOf("stored")).toBeUndefined();
  });
});
