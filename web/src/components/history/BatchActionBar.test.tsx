import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { rememberFullImage } from "../../store/imageCache";
import type { TaskRecord } from "../../lib/records";
import { summaryOf } from "../../lib/taskSummary";
import { useAppStore } from "../../store/appStore";
import { openEnginePage, type EnginePage } from "../../test/enginePage";
import { taskRecord } from "../../test/testTasks";
import { pngDataUrl } from "../../test/fakeNativeStore";
import { BatchActionBar } from "./BatchActionBar";

let page: EnginePage;

beforeEach(() => {
  page = openEnginePage();
  useAppStore.setState({ taskDateRange: { from: "", to: "" } });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  page.close();
});

function state() {
  return useAppStore.getState();
}

/** Stores and lists the tasks; with `held` false the page lists only their summaries, as for older pages. */
function seed(tasks: Partial<TaskRecord>[], selected: string[], held = true) {
  const records = tasks.map((fields, index) => taskRecord({ createdAt: 10_000 - index, ...fields }));
  for (const record of records) page.native.seedTask(record);
  act(() => {
    if (held) useAppStore.getState().setTasks(records);
    else useAppStore.getState().setTaskList(records.map(summaryOf));
    useAppStore.setState({ selectedTaskIds: selected });
  });
  return records;
}

function press(title: string) {
  fireEvent.click(screen.getByTitle(title));
}

async function confirm() {
  const request = state().confirmDialog!;
  await act(async () => {
    await request.action();
  });
}

describe("BatchActionBar", () => {
  it("shows exactly while tasks are selected, with its five buttons in order", () => {
    seed([{ id: "a" }, { id: "b" }], []);
    const { container } = render(<BatchActionBar />);
    expect(container.firstChild).toBeNull();
    act(() => state().setSelectedTaskIds(["a"]));
    expect(Array.from(container.querySelectorAll("button")).map((button) => button.title)).toEqual([
      "取消选择",
      "全选当前可见",
      "收藏/取消收藏",
      "批量下载",
      "删除选中",
    ]);
    press("取消选择");
    expect(state().selectedTaskIds).toEqual([]);
    expect(container.firstChild).toBeNull();
  });

  it("selects every visible task in their order, and clears once as many are selected as shown", () => {
    seed([{ id: "a" }, { id: "b" }, { id: "c", status: "error" }, { id: "d" }, { id: "e" }], ["d"]);
    render(<BatchActionBar />);
    press("全选当前可见");
    expect(state().selectedTaskIds).toEqual(["a", "b", "c", "d", "e"]);
    act(() => state().setFilterStatus("done"));
    // Five selected against four shown: only the numbers count.
    press("全选当前可见");
    expect(state().selectedTaskIds).toEqual(["a", "b", "d", "e"]);
    press("取消全选");
    expect(state().selectedTaskIds).toEqual([]);
  });

  it("asks to favourite a partly favourite selection, then favourites all and empties the selection", async () => {
    seed([{ id: "a", isFavorite: true }, { id: "b", isFavorite: true }, { id: "c" }], ["a", "b", "c"]);
    const { container } = render(<BatchActionBar />);
    expect(container.querySelector('[data-filled="true"]')).toBeNull();
    press("收藏/取消收藏");
    const request = state().confirmDialog!;
    expect([request.title, request.message, request.confirmText]).toEqual([
      "批量收藏",
      "确定要收藏选中的 3 条记录吗？",
      "确认收藏",
    ]);
    await confirm();
    expect(state().tasks.map((task) => task.isFavorite)).toEqual([true, true, true]);
    expect(state().selectedTaskIds).toEqual([]);
    await waitFor(() => expect(page.native.callsOf("put_task")).toHaveLength(3));
  });

  it("asks to unfavourite an all-favourite selection and leaves everything when cancelled", () => {
    seed(
      [
        { id: "a", isFavorite: true },
        { id: "b", isFavorite: true },
      ],
      ["a", "b", "gone"],
    );
    const { container } = render(<BatchActionBar />);
    // An id without a task counts as not favourite for the icon, but the toggle looks only at found tasks.
    expect(container.querySelector('[data-filled="true"]')).toBeNull();
    press("收藏/取消收藏");
    const request = state().confirmDialog!;
    expect([request.title, request.message, request.confirmText]).toEqual([
      "批量取消收藏",
      "确定要取消收藏选中的 3 条记录吗？",
      "确认取消",
    ]);
    act(() => state().setConfirmDialog(null));
    expect(state().selectedTaskIds).toEqual(["a", "b", "gone"]);
    expect(state().tasks.every((task) => task.isFavorite === true)).toBe(true);
  });

  it("fills the star when every selected task is a favourite", () => {
    seed(
      [
        { id: "a", isFavorite: true },
        { id: "b", isFavorite: true },
      ],
      ["a", "b"],
    );
    const { container } = render(<BatchActionBar />);
    expect(container.querySelector('[data-filled="true"]')).not.toBeNull();
  });

  it("asks before deleting and deletes the selected tasks on confirmation", async () => {
    seed([{ id: "a" }, { id: "b" }, { id: "c" }], ["c", "a"]);
    render(<BatchActionBar />);
    press("删除选中");
    const request = state().confirmDialog!;
    expect([request.title, request.message]).toEqual(["批量删除", "确定要删除选中的 2 条记录吗？"]);
    act(() => state().setConfirmDialog(null));
    expect(page.native.callsOf("delete_tasks")).toHaveLength(0);

    press("删除选中");
    await confirm();
    expect(page.native.callsOf("delete_tasks").map((call) => call.args.ids)).toEqual([["c", "a"]]);
    expect(state().tasks.map((task) => task.id)).toEqual(["b"]);
    expect(state().selectedTaskIds).toEqual([]);
  });

  it("downloads at once: without images it keeps the selection, with images it empties it", async () => {
    seed([{ id: "a" }, { id: "b", outputImages: ["o1"] }], ["a"]);
    rememberFullImage("o1", pngDataUrl("o1"));
    render(<BatchActionBar />);
    press("批量下载");
    await waitFor(() => expect(page.toasts.map((toast) => toast.message)).toContain("选中的记录没有图片"));
    expect(state().selectedTaskIds).toEqual(["a"]);
    expect(state().confirmDialog).toBeNull();

    const created = vi.fn(() => "blob:fake");
    const revoked = vi.fn();
    const { createObjectURL, revokeObjectURL } = URL;
    URL.createObjectURL = created;
    URL.revokeObjectURL = revoked;
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => undefined);
    try {
      act(() => state().setSelectedTaskIds(["b"]));
      press("批量下载");
      await waitFor(() => expect(state().selectedTaskIds).toEqual([]));
      expect(click).toHaveBeenCalledTimes(1);
    } finally {
      URL.createObjectURL = createObjectURL;
      URL.revokeObjectURL = revokeObjectURL;
      click.mockRestore();
    }
  });

  it("reads the records of selected tasks the page does not hold, and downloads their outputs", async () => {
    seed(
      [{ id: "a", outputImages: ["o1", "o2"] }, { id: "b" }, { id: "c", outputImages: ["o3"] }],
      ["c", "a"],
      false,
    );
    for (const id of ["o1", "o2", "o3"]) rememberFullImage(id, pngDataUrl(id));
    const { createObjectURL, revokeObjectURL } = URL;
    URL.createObjectURL = vi.fn(() => "blob:fake");
    URL.revokeObjectURL = vi.fn();
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => undefined);
    try {
      render(<BatchActionBar />);
      press("批量下载");
      await waitFor(() => expect(click).toHaveBeenCalledTimes(3));
      expect(page.toasts.map((toast) => toast.message)).toContain("开始下载 3 张图片...");
      expect(page.native.callsOf("get_tasks").map((call) => call.args.ids)).toEqual([["a", "c"]]);
    } finally {
      URL.createObjectURL = createObjectURL;
      URL.revokeObjectURL = revokeObjectURL;
      click.mockRestore();
    }
  });
});
