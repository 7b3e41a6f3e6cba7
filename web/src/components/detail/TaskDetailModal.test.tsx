import { listedTasks } from "../../test/listedTasks";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ScrollLock } from "../../hooks/useScrollLock";
import { setImageCacheSource, type ImageCacheSource } from "../../store/imageCache";
import type { TaskRecord } from "../../lib/records";
import { useAppStore } from "../../store/appStore";
import { openEnginePage, type EnginePage } from "../../test/enginePage";
import { taskRecord } from "../../test/testTasks";
import { Mouse } from "../../test/user";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { TaskDetailModal } from "./TaskDetailModal";

let page: EnginePage;
/** Image reads held back until the test lets them through, by id. */
let heldImages: Map<string, () => void>;
let holdImages: Set<string>;
let written: string[];

const imageSource: ImageCacheSource = {
  getImage: async (id) => {
    if (holdImages.has(id)) await new Promise<void>((resolve) => heldImages.set(id, resolve));
    return { filePath: `/pictures/${id}.png` };
  },
  readImageDataUrl: async (path) => `data:image/png;base64,${btoa(path)}`,
  loadCardImage: async () => null,
};

function urlOf(id: string): string {
  return `data:image/png;base64,${btoa(`/pictures/${id}.png`)}`;
}

beforeEach(() => {
  page = openEnginePage();
  heldImages = new Map();
  holdImages = new Set();
  written = [];
  setImageCacheSource(imageSource);
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: { writeText: async (text: string) => void written.push(text) },
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setImageCacheSource(null);
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: undefined });
  page.close();
});

function openDetail(overrides: Partial<TaskRecord> = {}): TaskRecord {
  const task = taskRecord(overrides);
  act(() => {
    useAppStore.getState().setTasks([task]);
    useAppStore.setState({ detailTaskId: task.id });
  });
  return task;
}

function showDetail(overrides: Partial<TaskRecord> = {}) {
  const task = openDetail(overrides);
  const view = render(
    <>
      <TaskDetailModal />
      <ConfirmDialog />
    </>,
  );
  return { task, ...view };
}

function outputImage(): HTMLImageElement | null {
  return document.querySelector<HTMLImageElement>("[data-image-pane] img");
}

function paneText(): string {
  return document.querySelector("[data-image-pane]")?.textContent ?? "";
}

function toastTexts(): string[] {
  return page.toasts.map((toast) => `${toast.type}:${toast.message}`);
}

describe("opening and closing", () => {
  it("shows nothing without a task or for an unknown id", () => {
    render(<TaskDetailModal />);
    expect(screen.queryByTestId("task-detail")).toBeNull();
    act(() => {
      useAppStore.getState().setTasks([taskRecord()]);
      useAppStore.setState({ detailTaskId: "missing" });
    });
    expect(screen.queryByTestId("task-detail")).toBeNull();
  });

  it("closes on Escape, on a click outside the panel and on its close button, never on a click inside", () => {
    showDetail();
    expect(ScrollLock.count()).toBe(1);
    fireEvent.click(screen.getByText("a cat"));
    expect(useAppStore.getState().detailTaskId).toBe("t-1");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(useAppStore.getState().detailTaskId).toBeNull();
    expect(ScrollLock.count()).toBe(0);

    openDetail();
    new Mouse().click(screen.getByTestId("task-detail"));
    expect(useAppStore.getState().detailTaskId).toBeNull();

    openDetail();
    fireEvent.click(screen.getAllByLabelText("关闭")[0]);
    expect(useAppStore.getState().detailTaskId).toBeNull();
  });

  it("stays open when a press and its release were not both on the backdrop", () => {
    showDetail();
    const root = screen.getByTestId("task-detail");
    const prompt = screen.getByText("a cat");
    // A text selection dragged from the prompt out onto the backdrop: the click goes to the root.
    const mouse = new Mouse();
    mouse.press(prompt, 400, 300);
    mouse.moveTo(1200, 300, 4);
    fireEvent.mouseUp(root, { button: 0, clientX: 1200, clientY: 300 });
    mouse.clickOn(root);
    expect(useAppStore.getState().detailTaskId).toBe("t-1");
    // Pressed on the backdrop, released on the prompt: the click goes to the root as well.
    fireEvent.mouseDown(root, { button: 0 });
    fireEvent.mouseUp(prompt, { button: 0 });
    fireEvent.click(root, { button: 0 });
    expect(useAppStore.getState().detailTaskId).toBe("t-1");
    // A click on the backdrop without a press seen first (the press began elsewhere) does not close it.
    fireEvent.click(root, { button: 0 });
    expect(useAppStore.getState().detailTaskId).toBe("t-1");
  });

  it("renders nothing once the shown task is deleted elsewhere", () => {
    showDetail();
    act(() => useAppStore.getState().setTaskList([]));
    expect(screen.queryByTestId("task-detail")).toBeNull();
  });
});

describe("outputs", () => {
  it("steps through three outputs with wrap-around and hides the arrows while the next one loads", async () => {
    showDetail({ outputImages: ["o1", "o2", "o3"] });
    await waitFor(() => expect(outputImage()?.getAttribute("src")).toBe(urlOf("o1")));
    const image = outputImage()!;
    expect(image.dataset.imageId).toBe("o1");
    expect(image.classList.contains("saveable-image")).toBe(true);
    expect(document.querySelector("[data-output-counter]")?.textContent).toBe("1 / 3");

    fireEvent.click(screen.getByLabelText("上一张"));
    await waitFor(() => expect(document.querySelector("[data-output-counter]")?.textContent).toBe("3 / 3"));
    expect(outputImage()?.dataset.imageId).toBe("o3");

    holdImages.add("o2");
    fireEvent.click(screen.getByLabelText("下一张")); // wraps to the first, which is cached
    await waitFor(() => expect(document.querySelector("[data-output-counter]")?.textContent).toBe("1 / 3"));
    fireEvent.click(screen.getByLabelText("下一张"));
    expect(outputImage()).toBeNull();
    expect(screen.queryByLabelText("下一张")).toBeNull();
    expect(document.querySelector("[data-output-counter]")).toBeNull();
    await waitFor(() => expect(heldImages.has("o2")).toBe(true));
    act(() => heldImages.get("o2")!());
    await waitFor(() => expect(document.querySelector("[data-output-counter]")?.textContent).toBe("2 / 3"));
  });

  it("opens the lightbox on the shown output with every output as the list", async () => {
    showDetail({ outputImages: ["o1", "o2"] });
    await waitFor(() => expect(outputImage()).not.toBeNull());
    fireEvent.click(outputImage()!);
    expect(useAppStore.getState().lightboxImageId).toBe("o1");
    expect(useAppStore.getState().lightboxImageList).toEqual(["o1", "o2"]);
  });

  it("shows the measured ratio and size once the picture has loaded, the clock badge before", async () => {
    showDetail({ outputImages: ["o1"], elapsed: 65_400 });
    await waitFor(() => expect(outputImage()).not.toBeNull());
    const badges = () => document.querySelector("[data-image-badges]")!.textContent;
    expect(badges()).toBe("01:05");
    const image = outputImage()!;
    Object.defineProperty(image, "naturalWidth", { value: 1536 });
    Object.defineProperty(image, "naturalHeight", { value: 1024 });
    fireEvent.load(image);
    expect(badges()).toBe("3:21536×1024");
  });

  it("leaves the pane empty for a picture that cannot be decoded, the clock badge in its corner", async () => {
    showDetail({ outputImages: ["o1", "o2"], elapsed: 65_400 });
    await waitFor(() => expect(outputImage()).not.toBeNull());
    fireEvent.error(outputImage()!);
    expect(outputImage()).toBeNull();
    const badges = document.querySelector<HTMLElement>("[data-image-badges]")!;
    expect([badges.textContent, badges.style.left, badges.style.top]).toEqual(["01:05", "8px", "15px"]);
    // The other outputs can still be reached, and a damaged one stays empty when shown again.
    fireEvent.click(screen.getByLabelText("下一张"));
    await waitFor(() => expect(outputImage()?.getAttribute("data-image-id")).toBe("o2"));
    fireEvent.click(screen.getByLabelText("上一张"));
    expect(outputImage()).toBeNull();
  });

  it("compares with the shown output's own actual params, else with the task's", async () => {
    const params = { ...taskRecord().params, size: "1536x1024" };
    const actual = { ...params, size: "1024x1024" };
    showDetail({
      outputImages: ["o1", "o2"],
      params,
      actualParams: { ...params, n: 2 },
      actualParamsByImage: { o2: actual },
    });
    await waitFor(() => expect(outputImage()).not.toBeNull());
    const sizeCell = () =>
      within(document.querySelector("[data-param-grid]") as HTMLElement).getByText("尺寸").parentElement!;
    expect(sizeCell().textContent).toBe("尺寸1536x1024");
    fireEvent.click(screen.getByLabelText("下一张"));
    await waitFor(() => expect(sizeCell().textContent).toBe("尺寸1536x1024|1024x1024"));
  });
});

describe("text column", () => {
  it.each([
    {
      name: "a gemini pro task",
      task: {
        apiProviderType: "gemini" as const,
        params: {
          ...taskRecord().params,
          geminiVariant: "pro" as const,
          geminiAspectRatio: "16:9" as const,
          geminiResolution: "4k" as const,
        },
      },
      source: "来源本地后端 · 主配置 · gemini-3.0-pro-image_16-9_4k",
      cells: ["比例16:9", "分辨率4K", "模型Pro", "数量1"],
    },
    {
      name: "an openai task without compression",
      task: {},
      source: "来源本地后端 · 主配置 · gpt-image-2",
      cells: ["尺寸auto", "质量auto", "格式png", "审核auto", "数量1"],
    },
    {
      name: "an openai task with compression 80",
      task: {
        apiProfileName: "",
        apiModel: "",
        params: { ...taskRecord().params, output_format: "jpeg" as const, output_compression: 80 },
      },
      source: "来源本地后端 · 未知配置 · 未知模型",
      cells: ["尺寸auto", "质量auto", "格式jpeg", "审核auto", "数量1", "压缩率80"],
    },
  ])("$name", ({ task, source, cells }) => {
    showDetail(task);
    expect(document.querySelector("[data-source-box]")?.textContent).toBe(source);
    const grid = document.querySelector("[data-param-grid]")!;
    expect(Array.from(grid.children).map((cell) => cell.textContent)).toEqual(cells);
  });

  it("shows the revised prompt only when it says more than the prompt", async () => {
    showDetail({
      prompt: "a cat",
      outputImages: ["o1", "o2"],
      revisedPromptByImage: { o1: "  a cat ", o2: "a grey cat" },
    });
    expect(screen.queryByText("a grey cat")).toBeNull();
    await waitFor(() => expect(outputImage()).not.toBeNull());
    fireEvent.click(screen.getByLabelText("下一张"));
    await waitFor(() => expect(screen.getByText("a grey cat")).toBeTruthy());
  });

  it("shows a placeholder for an empty prompt and copies a stored prompt unchanged", async () => {
    showDetail({ prompt: "" });
    expect(screen.getByText("(无提示词)")).toBeTruthy();
    expect(screen.queryByTitle("复制提示词")).toBeNull();
    cleanup();
    showDetail({ prompt: "draw @@img:1@@\n twice" });
    fireEvent.click(screen.getByTitle("复制提示词"));
    await waitFor(() => expect(toastTexts()).toEqual(["success:提示词已复制"]));
    expect(written).toEqual(["draw @@img:1@@\n twice"]);
  });

  it("shows the references with the mask target marked and opens the lightbox on them", async () => {
    showDetail({ inputImageIds: ["r1", "r2"], maskTargetImageId: "r1", maskImageId: "m1" });
    const thumbs = Array.from(document.querySelectorAll<HTMLElement>("[data-reference-thumb]"));
    expect(thumbs.map((thumb) => thumb.dataset.imageId)).toEqual(["r1", "r2"]);
    expect(thumbs[0].textContent).toBe("遮罩");
    await waitFor(() => expect(thumbs[1].querySelector("img")?.getAttribute("src")).toBe(urlOf("r2")));
    fireEvent.click(thumbs[1]);
    expect(useAppStore.getState().lightboxImageId).toBe("r2");
    expect(useAppStore.getState().lightboxImageList).toEqual(["r1", "r2"]);
  });

  it("ends the timing line with the elapsed time, or leaves it out", () => {
    const createdAt = new Date(2025, 2, 4, 9, 5, 7).getTime();
    showDetail({ createdAt, elapsed: 7_384_000 });
    expect(document.querySelector("[data-timing-line]")?.textContent).toBe(
      "创建于 2025/3/4 09:05:07 · 耗时 123:04",
    );
    cleanup();
    showDetail({ createdAt, elapsed: null });
    expect(document.querySelector("[data-timing-line]")?.textContent).toBe("创建于 2025/3/4 09:05:07");
  });
});

describe("live and failed tasks", () => {
  it("counts a running task every second in the badge and the timing line, without an error block", () => {
    vi.useFakeTimers({ now: 100_000 });
    showDetail({ status: "running", createdAt: 95_000, finishedAt: null, elapsed: null });
    expect(document.querySelector("[data-detail-spinner]")).not.toBeNull();
    expect(document.querySelector("[data-clock-badge]")?.textContent).toBe("00:05");
    act(() => vi.advanceTimersByTime(1000));
    expect(document.querySelector("[data-clock-badge]")?.textContent).toBe("00:06");
    expect(document.querySelector("[data-timing-line]")?.textContent).toMatch(/ · 耗时 00:06$/);
    expect(document.querySelector("[data-error-block]")).toBeNull();
  });

  it("shows a reconnecting task with the refresh mark", () => {
    showDetail({ status: "error", falRecoverable: true, error: "x" });
    expect(paneText()).toContain("重连中");
    expect(document.querySelector("[data-error-block]")).toBeNull();
  });

  it("shows 生成失败 for an empty error and copies that text", async () => {
    showDetail({ status: "error", error: "" });
    expect(document.querySelector("[data-error-block]")?.textContent).toContain("生成失败");
    expect(screen.queryByLabelText("查看原始响应")).toBeNull();
    expect(screen.queryByLabelText("复制图片链接")).toBeNull();
    fireEvent.click(screen.getByLabelText("复制完整报错"));
    await waitFor(() => expect(toastTexts()).toEqual(["success:完整报错已复制"]));
    expect(written).toEqual(["生成失败"]);
  });

  it("reports a refused copy with the caller's own text outside a frame", async () => {
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: {
        writeText: async () => Promise.reject(Object.assign(new Error("no"), { name: "NotAllowedError" })),
      },
    });
    (document as unknown as { execCommand: () => boolean }).execCommand = () => false;
    showDetail({ status: "error", error: "请求中断" });
    fireEvent.click(screen.getByLabelText("复制完整报错"));
    await waitFor(() => expect(toastTexts()).toEqual(["error:复制报错失败"]));
  });

  it("copies a single raw link at once and lists several", async () => {
    showDetail({ status: "error", error: "x", rawImageUrls: ["https://img.example/1.png"] });
    fireEvent.click(screen.getByLabelText("复制图片链接"));
    await waitFor(() => expect(toastTexts()).toEqual(["success:图片链接已复制"]));
    expect(written).toEqual(["https://img.example/1.png"]);
    cleanup();

    showDetail({
      status: "error",
      error: "x",
      rawImageUrls: ["https://img.example/1.png", "https://img.example/2.png"],
    });
    fireEvent.click(screen.getByLabelText("复制图片链接"));
    const list = screen.getByTestId("raw-image-links");
    expect(within(list).getByText("原始图片链接 (2)")).toBeTruthy();
    fireEvent.click(within(list).getByText("全部复制"));
    await waitFor(() => expect(written.at(-1)).toBe("https://img.example/1.png\nhttps://img.example/2.png"));
    fireEvent.click(within(list).getAllByTitle("复制链接")[1]);
    await waitFor(() => expect(written.at(-1)).toBe("https://img.example/2.png"));
    expect(toastTexts().slice(-2)).toEqual(["success:复制成功", "success:复制成功"]);
  });

  it("shows the raw response without embedded pictures and closes it only by a click that began on its backdrop", () => {
    const payload = JSON.stringify({ data: [{ b64_json: "A".repeat(4000) }], metadata: "kept" });
    showDetail({ status: "error", error: "x", rawResponsePayload: payload });
    fireEvent.click(screen.getByLabelText("查看原始响应"));
    const viewer = screen.getByTestId("raw-response");
    expect(viewer.querySelector("pre")?.textContent).toBe(
      '{"data":[{"b64_json": "<base64_data>"}],"metadata":"kept"}',
    );

    fireEvent.mouseDown(viewer.querySelector("pre")!);
    fireEvent.click(viewer);
    expect(screen.queryByTestId("raw-response")).not.toBeNull();

    fireEvent.mouseDown(viewer);
    fireEvent.click(viewer);
    expect(screen.queryByTestId("raw-response")).toBeNull();
    expect(useAppStore.getState().detailTaskId).toBe("t-1");
  });

  it.each([
    { viewer: "raw-image-links", opener: "复制图片链接" },
    { viewer: "raw-response", opener: "查看原始响应" },
  ])(
    "Escape with $viewer open closes only that viewer, and the next Escape the view",
    ({ viewer, opener }) => {
      showDetail({
        status: "error",
        error: "x",
        rawImageUrls: ["https://img.example/1.png", "https://img.example/2.png"],
        rawResponsePayload: '{"data":"QUJD"}',
      });
      fireEvent.click(screen.getByLabelText(opener));
      expect(screen.queryByTestId(viewer)).not.toBeNull();
      fireEvent.keyDown(window, { key: "Escape" });
      expect(screen.queryByTestId(viewer)).toBeNull();
      expect(useAppStore.getState().detailTaskId).toBe("t-1");
      fireEvent.keyDown(window, { key: "Escape" });
      expect(useAppStore.getState().detailTaskId).toBeNull();
    },
  );

  it("retries from the error block and closes the view", async () => {
    showDetail({ status: "error", error: "boom" });
    fireEvent.click(screen.getByLabelText("重试任务"));
    expect(useAppStore.getState().detailTaskId).toBeNull();
    await waitFor(() => expect(listedTasks()).toHaveLength(2));
    expect(listedTasks()[0].status).not.toBe("done");
  });
});

describe("action bar", () => {
  it("closes before asking to delete; cancelling leaves it closed and keeps the task", () => {
    showDetail();
    fireEvent.click(screen.getByText("删除记录"));
    expect(useAppStore.getState().detailTaskId).toBeNull();
    expect(screen.getByText("Delete record")).toBeTruthy();
    expect(
      screen.getByText("Delete this record and clean up images that are not referenced elsewhere?"),
    ).toBeTruthy();
    fireEvent.click(screen.getByText("取消"));
    expect(useAppStore.getState().confirmDialog).toBeNull();
    expect(useAppStore.getState().detailTaskId).toBeNull();
    expect(listedTasks()).toHaveLength(1);
  });

  it("deletes the task once confirmed", async () => {
    showDetail();
    fireEvent.click(screen.getByText("删除记录"));
    fireEvent.click(screen.getByText("确认"));
    await waitFor(() => expect(listedTasks()).toHaveLength(0));
    expect(page.native.callsOf("delete_task")).toHaveLength(1);
  });

  it("toggles the favourite mark, saves the record and stays open", async () => {
    showDetail();
    fireEvent.click(screen.getByTitle("收藏记录"));
    expect(listedTasks()[0].isFavorite).toBe(true);
    expect(screen.getByTitle("取消收藏")).toBeTruthy();
    expect(useAppStore.getState().detailTaskId).toBe("t-1");
    await waitFor(() => expect(page.native.callsOf("put_task")).toHaveLength(1));
  });

  it("reuses and edits outputs with the view closed at once; edit outputs needs outputs", async () => {
    showDetail();
    expect((screen.getByText("编辑输出").closest("button") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText("复用配置"));
    expect(useAppStore.getState().detailTaskId).toBeNull();

    openDetail({ outputImages: ["o1"] });
    fireEvent.click(screen.getByText("编辑输出"));
    expect(useAppStore.getState().detailTaskId).toBeNull();
    await waitFor(() => expect(useAppStore.getState().inputImages.map((image) => image.id)).toEqual(["o1"]));
  });
});
