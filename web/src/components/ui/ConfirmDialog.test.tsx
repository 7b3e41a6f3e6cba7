import { cleanup, act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAppStore, type ConfirmDialogRequest } from "../../store/appStore";
import { ConfirmDialog, confirmPresentation, splitMessage } from "./ConfirmDialog";

afterEach(cleanup);

describe("confirmPresentation", () => {
  it.each([
    ["删除配置", {}, { tone: "danger", confirmText: "确认删除", cancelText: "取消" }],
    ["清空所有任务", {}, { tone: "danger", confirmText: "确认删除", cancelText: "取消" }],
    ["Delete record", {}, { tone: undefined, confirmText: "确认", cancelText: "取消" }],
    [
      "确认编辑整张图片？",
      { tone: "warning", confirmText: "继续编辑" },
      { tone: "warning", confirmText: "继续编辑", cancelText: "取消" },
    ],
    [
      "删除任务",
      { tone: "warning", confirmText: "删除", cancelText: "保留" },
      { tone: "warning", confirmText: "删除", cancelText: "保留" },
    ],
    [
      "找不到服务商配置",
      { confirmText: "使用当前配置提交", cancelText: "放弃提交" },
      { tone: undefined, confirmText: "使用当前配置提交", cancelText: "放弃提交" },
    ],
  ] as const)("%s %o", (title, fields, expected) => {
    expect(confirmPresentation({ title, ...fields })).toEqual(expected);
  });
});

describe("splitMessage", () => {
  it("shows backtick segments as code without backticks and 「」 segments with their brackets", () => {
    expect(splitMessage("删除配置「我的 OpenAI」后，`Ctrl+Z` 无法恢复。\n继续？")).toEqual([
      { kind: "text", text: "删除配置" },
      { kind: "emphasis", text: "「我的 OpenAI」" },
      { kind: "text", text: "后，" },
      { kind: "code", text: "Ctrl+Z" },
      { kind: "text", text: " 无法恢复。\n继续？" },
    ]);
    expect(splitMessage("一个 ` 落单的反引号")).toEqual([{ kind: "text", text: "一个 ` 落单的反引号" }]);
  });
});

function openDialog(request: Partial<ConfirmDialogRequest> = {}) {
  const action = vi.fn();
  act(() =>
    useAppStore
      .getState()
      .setConfirmDialog({ title: "删除配置", message: "删除「默认」？", action, ...request }),
  );
  return action;
}

describe("ConfirmDialog", () => {
  afterEach(() => act(() => useAppStore.getState().setConfirmDialog(null)));

  it("renders nothing while no confirmation is open", () => {
    const { container } = render(<ConfirmDialog />);
    expect(container.innerHTML).toBe("");
  });

  it("runs the action and closes on confirm", () => {
    render(<ConfirmDialog />);
    const action = openDialog();
    expect(document.body.style.overflow).toBe("hidden");
    const confirm = screen.getByRole("button", { name: "确认删除" });
    expect(confirm.dataset.tone).toBe("danger");
    expect(confirm.className).toContain("bg-red-500");
    expect(screen.getByText("「默认」").tagName).toBe("STRONG");
    fireEvent.click(confirm);
    expect(action).toHaveBeenCalledTimes(1);
    expect(useAppStore.getState().confirmDialog).toBeNull();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(document.body.style.overflow).toBe("");
  });

  it.each([
    ["the cancel button", () => fireEvent.click(screen.getByRole("button", { name: "取消" }))],
    ["the backdrop", () => fireEvent.click(screen.getByTestId("confirm-backdrop"))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
  ])("closes without the action through %s", (_name, close) => {
    render(<ConfirmDialog />);
    const action = openDialog({ title: "Delete record", message: "" });
    expect(screen.getByRole("button", { name: "确认" }).className).toContain("bg-blue-500");
    close();
    expect(action).not.toHaveBeenCalled();
    expect(useAppStore.getState().confirmDialog).toBeNull();
  });

  it("ignores a click inside the panel and colours a warning orange", () => {
    render(<ConfirmDialog />);
    openDialog({ title: "确认编辑整张图片？", tone: "warning", confirmText: "继续" });
    fireEvent.click(screen.getByRole("alertdialog"));
    expect(useAppStore.getState().confirmDialog).not.toBeNull();
    expect(screen.getByRole("button", { name: "继续" }).className).toContain("bg-orange-500");
  });
});
