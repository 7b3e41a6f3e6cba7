import { listedTasks } from "../../test/listedTasks";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { MouseEvent } from "react";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import {
  clearImageCaches,
  rememberStoredCardImage,
  setImageCacheSource,
  type ImageCacheSource,
} from "../../store/imageCache";
import type { TaskRecord } from "../../lib/records";
import { useAppStore } from "../../store/appStore";
import { openEnginePage, type EnginePage } from "../../test/enginePage";
import { taskRecord } from "../../test/testTasks";
import { Finger } from "../../test/user";
import { TaskCard } from "./TaskCard";

let page: EnginePage;
let sizes: Record<string, { width: number; height: number }> = {};
let failingImages = new Set<string>();

const imageSource: ImageCacheSource = {
  getImage: async (id) => ({ filePath: `/pictures/${id}.png`, ...sizes[id] }),
  readImageDataUrl: async (path) => `data:image/png;base64,${path}`,
  loadCardImage: async (id) => {
    if (failingImages.has(id)) throw new Error("unreadable");
    return { thumbnailUrl: `app://localhost/__preview/${id}`, ...sizes[id], thumbnailVersion: 3 };
  },
};

beforeEach(() => {
  page = openEnginePage();
  sizes = {};
  failingImages = new Set();
  setImageCacheSource(imageSource);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setImageCacheSource(null);
  clearImageCaches();
  page.close();
});

interface Handlers {
  onClick: Mock<(event: MouseEvent<HTMLElement>) => void>;
  onReuse: Mock<() => void>;
  onEditOutputs: Mock<() => void>;
  onDelete: Mock<() => void>;
}

function showCard(task: TaskRecord, isSelected = false) {
  const handlers: Handlers = {
    onClick: vi.fn(),
    onReuse: vi.fn(),
    onEditOutputs: vi.fn(),
    onDelete: vi.fn(),
  };
  const view = render(<TaskCard task={task} isSelected={isSelected} {...handlers} />);
  const rerender = (next: TaskRecord, selected = isSelected) =>
    view.rerender(<TaskCard task={next} isSelected={selected} {...handlers} />);
  return { ...view, handlers, rerender };
}

function body(container: HTMLElement) {
  return container.querySelector<HTMLElement>("[data-task-card-body]")!;
}
function tagStrip(container: HTMLElement) {
  return container.querySelector<HTMLElement>("[data-tag-scroll-area]")!;
}
function tagTexts(container: HTMLElement): string[] {
  return Array.from(tagStrip(container).children).map((tag) => tag.textContent ?? "");
}
function timeBadge(container: HTMLElement) {
  return container.querySelector("[data-time-badge]")?.textContent ?? null;
}
function button(title: string) {
  return screen.queryByTitle(title) as HTMLButtonElement | null;
}

const params = taskRecord().params;

describe("tag strip", () => {
  it.each([
    { name: "a plain task shows only its profile", task: {}, tags: ["主配置"] },
    { name: "the profile falls back to the provider", task: { apiProfileName: "" }, tags: ["backend"] },
    { name: "a non-default model", task: { apiModel: "image-xl" }, tags: ["主配置", "image-xl"] },
    { name: "a masked task", task: { maskImageId: "m1" }, tags: ["主配置", "局部重绘"] },
    {
      name: "explicit parameters",
      task: { params: { ...params, quality: "high", size: "1024x1536", output_format: "webp", n: 3 } },
      tags: ["主配置", "质量 high", "尺寸 1024x1536", "格式 webp", "数量 3"],
    },
    {
      name: "auto quality stays hidden whatever the service reports",
      task: { actualParams: { ...params, quality: "high" } },
      tags: ["主配置"],
    },
    {
      name: "a reported count below the request shows only the actual value",
      task: { params: { ...params, n: 2 }, actualParams: { ...params, n: 1 } },
      tags: ["主配置", "数量 1"],
    },
    {
      name: "a format mismatch shows the tag although png was asked for",
      task: { actualParams: { ...params, output_format: "jpeg" } },
      tags: ["主配置", "格式 jpeg"],
    },
    {
      name: "gemini defaults",
      task: {
        apiProviderType: "gemini",
        apiModel: "gemini-x",
        params: { ...params, quality: "high", size: "1024x1024" },
      },
      tags: ["主配置", "比例 1:1", "分辨率 2K", "模型 Flash"],
    },
    {
      name: "gemini with its own values and a count",
      task: {
        apiProviderType: "gemini",
        params: { ...params, geminiAspectRatio: "16:9", geminiResolution: "4k", geminiVariant: "pro", n: 2 },
      },
      tags: ["主配置", "比例 16:9", "分辨率 4K", "模型 Pro", "数量 2"],
    },
  ] as { name: string; task: Partial<TaskRecord>; tags: string[] }[])("$name", ({ task, tags }) => {
    const { container } = showCard(taskRecord(task));
    expect(tagTexts(container)).toEqual(tags);
  });

  it("highlights a mismatched count with the service's value", () => {
    const { container } = showCard(
      taskRecord({ params: { ...params, n: 2 }, actualParams: { ...params, n: 1 } }),
    );
    const chip = container.querySelector("[data-actual-value-chip]");
    expect(chip?.getAttribute("data-actual-value-chip")).toBe("highlight");
    expect(chip?.textContent).toBe("1");
  });

  it("keeps long profile and model names whole in their titles", () => {
    const long = "一个很长很长很长很长的配置名称";
    const { container } = showCard(
      taskRecord({ apiProfileName: long, apiModel: "a-very-long-model-name-v2" }),
    );
    const titles = Array.from(tagStrip(container).children).map((tag) => tag.getAttribute("title"));
    expect(titles).toEqual([long, "a-very-long-model-name-v2"]);
  });
});

describe("left pane and time badge", () => {
  it.each([
    { name: "running", task: { status: "running" }, text: "生成中..." },
    { name: "reconnecting", task: { status: "error", falRecoverable: true }, text: "重连中" },
    { name: "failed", task: { status: "error", error: "boom" }, text: "失败" },
  ] as { name: string; task: Partial<TaskRecord>; text: string }[])("$name", ({ task, text }) => {
    showCard(taskRecord({ ...task, createdAt: Date.now() }));
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("shows the stored elapsed time, or 00:00 without one", () => {
    const { rerender, container } = showCard(taskRecord({ elapsed: 65_400 }));
    expect(timeBadge(container)).toBe("01:05");
    rerender(taskRecord({ elapsed: null }));
    expect(timeBadge(container)).toBe("00:00");
  });

  it("counts a running task every second and stops when it finishes", () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(new Date(2026, 0, 5, 12, 0, 0));
    const start = Date.now() - 3_000;
    const { container, rerender } = showCard(
      taskRecord({ status: "running", createdAt: start, elapsed: null }),
    );
    expect(timeBadge(container)).toBe("00:03");
    act(() => void vi.advanceTimersByTime(1_000));
    expect(timeBadge(container)).toBe("00:04");
    act(() => void vi.advanceTimersByTime(2_000));
    expect(timeBadge(container)).toBe("00:06");
    rerender(taskRecord({ status: "done", createdAt: start, elapsed: 6_500 }));
    expect(timeBadge(container)).toBe("00:06");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("shows the placeholder while the preview loads, then the image with the output count", async () => {
    const { container } = showCard(taskRecord({ outputImages: ["o1", "o2", "o3"] }));
    expect(container.querySelector("[data-image-placeholder]")).not.toBeNull();
    expect(timeBadge(container)).toBe("00:01");
    const image = await waitFor(() => {
      const found = container.querySelector("img");
      expect(found).not.toBeNull();
      return found!;
    });
    // The web view loads and decodes the preview by URL, off the page thread; until then the placeholder shows.
    expect(image.getAttribute("src")).toBe("app://localhost/__preview/o1");
    expect(image.getAttribute("decoding")).toBe("async");
    expect(image.hasAttribute("data-image-id")).toBe(false);
    expect(image.classList.contains("saveable-image")).toBe(false);
    expect(container.querySelector("[data-image-placeholder]")).not.toBeNull();
    expect(container.querySelector("[data-output-count]")).toBeNull();
    fireEvent.load(image);
    expect(image.getAttribute("data-image-id")).toBe("o1");
    expect(image.classList.contains("saveable-image")).toBe(true);
    expect(container.querySelector("[data-image-placeholder]")).toBeNull();
    expect(container.querySelector("[data-output-count]")?.textContent).toBe("3");
    // Stored images carry no size: the time badge stays.
    expect(timeBadge(container)).toBe("00:01");
  });

  it("shows an image the cache holds in the render that finishes the task, and keeps it through a new URL", () => {
    rememberStoredCardImage("o1", { url: "blob:held-o1", width: 1400, height: 1000 });
    const { container, rerender } = showCard(taskRecord({ status: "running", outputImages: [] }));
    rerender(taskRecord({ status: "done", outputImages: ["o1"] }));
    // No frame waits for a read: the src is there in this very render.
    const image = container.querySelector("img")!;
    expect(image.getAttribute("src")).toBe("blob:held-o1");
    expect(container.querySelector("[data-size-badge]")?.textContent).toBe("1400×1000");
    fireEvent.load(image);
    expect(image.getAttribute("data-image-id")).toBe("o1");
    // The host's preview takes over without the placeholder coming back in between.
    act(() =>
      rememberStoredCardImage("o1", { url: "app://localhost/__preview/o1", width: 1400, height: 1000 }),
    );
    expect(image.getAttribute("src")).toBe("app://localhost/__preview/o1");
    expect(image.getAttribute("data-image-id")).toBe("o1");
    expect(container.querySelector("[data-image-placeholder]")).toBeNull();
  });

  it("shows ratio and size badges instead of the time when the image's size is known", async () => {
    sizes = { big: { width: 1536, height: 1024 } };
    const { container } = showCard(taskRecord({ outputImages: ["big"] }));
    await waitFor(() => expect(container.querySelector("[data-size-badge]")?.textContent).toBe("1536×1024"));
    expect(container.querySelector("[data-ratio-badge]")?.textContent).toBe("3:2");
    expect(timeBadge(container)).toBeNull();
  });

  it("keeps the placeholder when the image cannot be read, and follows a change of outputs", async () => {
    failingImages = new Set(["bad"]);
    const { container, rerender } = showCard(taskRecord({ outputImages: ["bad"] }));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("[data-image-placeholder]")).not.toBeNull();
    rerender(taskRecord({ outputImages: ["good"] }));
    await waitFor(() =>
      expect(container.querySelector("img")?.getAttribute("src")).toBe("app://localhost/__preview/good"),
    );
    fireEvent.load(container.querySelector("img")!);
    expect(container.querySelector("img")?.getAttribute("data-image-id")).toBe("good");
  });

  it("lets go of its picture when it leaves the document", async () => {
    const { container, unmount } = showCard(taskRecord({ outputImages: ["o1"] }));
    const image = await waitFor(() => {
      const found = container.querySelector("img");
      expect(found).not.toBeNull();
      return found!;
    });
    fireEvent.load(image);
    expect(image.getAttribute("src")).toBe("app://localhost/__preview/o1");
    unmount();
    // The removed element may live on until the script heap is collected; it no longer holds the picture.
    expect(image.hasAttribute("src")).toBe(false);
  });

  it("drops a preview the web view cannot decode and shows the placeholder", async () => {
    const { container } = showCard(taskRecord({ outputImages: ["o1"] }));
    const image = await waitFor(() => {
      const found = container.querySelector("img");
      expect(found).not.toBeNull();
      return found!;
    });
    fireEvent.error(image);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("[data-image-placeholder]")).not.toBeNull();
    expect(timeBadge(container)).toBe("00:01");
  });

  it("shows the prompt as stored, or a stand-in when it is empty", () => {
    const { container, rerender } = showCard(taskRecord({ prompt: "a cat @[image:1] " }));
    expect(container.querySelector("[data-task-prompt]")?.textContent).toBe("a cat @[image:1] ");
    rerender(taskRecord({ prompt: "" }));
    expect(container.querySelector("[data-task-prompt]")?.textContent).toBe("(无提示词)");
  });

  it("says why pictures are missing on a done task that got fewer than it asked for", () => {
    const reason = "请求 2 张，1 张没有生成：Gemini 没有返回图片（finishReason: IMAGE_SAFETY）";
    const note = (container: HTMLElement) =>
      container.querySelector("[data-missing-images]")?.textContent ?? null;
    const { container, rerender } = showCard(taskRecord({ status: "done", missingImagesReason: reason }));
    expect(note(container)).toBe(reason);
    rerender(taskRecord({ status: "done" }));
    expect(note(container)).toBeNull();
  });
});

describe("actions", () => {
  it.each([
    { status: "error", always: false, shown: true },
    { status: "error", falRecoverable: true, always: false, shown: false },
    { status: "done", always: false, shown: false },
    { status: "running", always: false, shown: false },
    { status: "done", always: true, shown: true },
    { status: "running", always: true, shown: true },
  ] as { status: TaskRecord["status"]; falRecoverable?: boolean; always: boolean; shown: boolean }[])(
    "retry on a $status card (always shown: $always) is shown: $shown",
    ({ status, falRecoverable, always, shown }) => {
      useAppStore.getState().setSettings({ alwaysShowRetryButton: always });
      showCard(taskRecord({ status, falRecoverable }));
      expect(button("重试任务") !== null).toBe(shown);
    },
  );

  it("disables editing outputs for a task without outputs", () => {
    const { rerender } = showCard(taskRecord({ outputImages: [] }));
    expect(button("编辑输出")!.disabled).toBe(true);
    rerender(taskRecord({ outputImages: ["o1"] }));
    expect(button("编辑输出")!.disabled).toBe(false);
  });

  it("calls its handlers for the buttons without a click on the card body", () => {
    const { handlers } = showCard(taskRecord({ outputImages: ["o1"] }));
    fireEvent.click(button("复用配置")!);
    fireEvent.click(button("编辑输出")!);
    fireEvent.click(button("删除记录")!);
    expect(
      [handlers.onReuse, handlers.onEditOutputs, handlers.onDelete].map((fn) => fn.mock.calls.length),
    ).toEqual([1, 1, 1]);
    expect(handlers.onClick).not.toHaveBeenCalled();
  });

  it("toggles the favourite in the store and saves the task", async () => {
    const task = taskRecord({ id: "fav" });
    useAppStore.getState().setTasks([task]);
    const { rerender } = showCard(task);
    fireEvent.click(button("收藏记录")!);
    const saved = listedTasks()[0];
    expect(saved.isFavorite).toBe(true);
    await waitFor(() => expect(page.native.callsOf("put_task")).toHaveLength(1));
    rerender(saved);
    expect(button("取消收藏")).not.toBeNull();
  });

  it("counts a click on a tag or on a value chip as a click on the card body", () => {
    const { container, handlers } = showCard(
      taskRecord({ params: { ...params, n: 2 }, actualParams: { ...params, n: 1 } }),
    );
    fireEvent.click(tagStrip(container).children[0]);
    fireEvent.click(container.querySelector("[data-actual-value-chip]")!);
    expect(handlers.onClick).toHaveBeenCalledTimes(2);
  });

  it("marks a selected card with the check badge, also while it runs", () => {
    const { container, rerender } = showCard(taskRecord(), true);
    expect(container.querySelector("[data-selected-badge]")).not.toBeNull();
    rerender(taskRecord({ status: "running" }), true);
    expect(container.querySelector("[data-selected-badge]")).not.toBeNull();
    rerender(taskRecord(), false);
    expect(container.querySelector("[data-selected-badge]")).toBeNull();
  });
});

describe("swipe to select", () => {
  function selected() {
    return useAppStore.getState().selectedTaskIds;
  }

  it("selects an unselected card and deselects a selected one with a 50 px swipe", () => {
    const task = taskRecord({ id: "s1" });
    const { container, rerender } = showCard(task, false);
    const finger = new Finger();
    expect(finger.swipe(body(container), 50)).toBe(false);
    expect(selected()).toEqual(["s1"]);
    rerender(task, true);
    finger.swipe(body(container), -50);
    expect(selected()).toEqual([]);
  });

  it("arms at exactly 40 px without toggling", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { container } = showCard(taskRecord({ id: "s2" }));
    const finger = new Finger(body(container));
    finger.down(100, 50);
    finger.move(140, 50);
    expect(container.querySelector("[data-swipe-indicator]")?.getAttribute("data-swipe-indicator")).toBe(
      "select",
    );
    expect(finger.up()).toBe(true);
    expect(selected()).toEqual([]);
    act(() => void vi.advanceTimersByTime(220));
    expect(container.querySelector("[data-swipe-indicator]")).toBeNull();
  });

  it("shows the deselect indicator while swiping a selected card", () => {
    const { container } = showCard(taskRecord({ id: "s3" }), true);
    const finger = new Finger(body(container));
    finger.down(100, 50);
    finger.move(160, 52);
    expect(container.querySelector("[data-swipe-indicator]")?.getAttribute("data-swipe-indicator")).toBe(
      "deselect",
    );
    finger.cancel();
    expect(container.querySelector("[data-swipe-indicator]")).toBeNull();
    expect(selected()).toEqual([]);
  });

  it("ignores mostly vertical moves and touches that begin in the tag strip", () => {
    const { container } = showCard(taskRecord({ id: "s4" }));
    const finger = new Finger();
    finger.swipe(body(container), 50, 80);
    finger.swipe(tagStrip(container), 80);
    expect(selected()).toEqual([]);
  });

  it("swallows the click the browser sends right after a committed swipe", () => {
    const { container, handlers } = showCard(taskRecord({ id: "s5" }));
    new Finger().swipe(body(container), 60);
    fireEvent.click(body(container));
    expect(handlers.onClick).not.toHaveBeenCalled();
  });
});
