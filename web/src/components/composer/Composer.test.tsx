import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultParams, defaultProfile, normalizeSettings, type SettingsProfile } from "../../lib/records";
import { initialAppState, useAppStore } from "../../store/appStore";
import { Finger, pressKey } from "../../test/user";
import { Composer } from "./Composer";
import { preloadDeferredViews } from "../../shell/deferredViews";
import { taskRecord } from "../../test/testTasks";

const engine = vi.hoisted(() => ({ submitTask: vi.fn(async () => {}) }));
vi.mock("../../engine/taskEngine", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../engine/taskEngine")>()),
  submitTask: engine.submitTask,
}));

function profile(change: Partial<SettingsProfile> = {}): SettingsProfile {
  return { ...defaultProfile(), id: "p-openai", name: "main", hasApiKey: true, ...change };
}

function useProfiles(profiles: SettingsProfile[], activeProfileId = profiles[0]?.id ?? "") {
  useAppStore.setState((state) => ({
    settings: normalizeSettings({ ...state.settings, profiles, activeProfileId }),
  }));
}

function images(count: number) {
  return Array.from({ length: count }, (_, i) => ({
    id: `img-${i + 1}`,
    dataUrl: `data:image/png;base64,${i}`,
  }));
}

let restoreWidth: (() => void) | null = null;

function setWindowWidth(width: number) {
  const previous = window.innerWidth;
  Object.defineProperty(window, "innerWidth", { configurable: true, writable: true, value: width });
  restoreWidth = () =>
    Object.defineProperty(window, "innerWidth", { configurable: true, writable: true, value: previous });
}

// As the page does once its first screen has painted: the size picker then opens at once.
beforeAll(() => preloadDeferredViews());

beforeEach(() => {
  useAppStore.setState(initialAppState());
  engine.submitTask.mockClear();
});

afterEach(() => {
  cleanup();
  restoreWidth?.();
  restoreWidth = null;
  vi.useRealTimers();
});

const submitButtons = () => Array.from(document.querySelectorAll<HTMLButtonElement>("[data-submit]"));
const submitButton = () => submitButtons()[0];
const addButton = () => document.querySelector<HTMLButtonElement>("[data-add-reference]")!;
const tooltipTexts = () =>
  Array.from(document.querySelectorAll('[role="tooltip"]')).map((bubble) => bubble.textContent);
const params = () => useAppStore.getState().params;
const countField = () => document.querySelector<HTMLInputElement>("[data-count-field]")!;
const compressionField = () => document.querySelector<HTMLInputElement>("[data-compression-field]")!;
const editor = () => document.querySelector<HTMLElement>("[data-prompt-editor]")!;

function triggerOf(label: string): HTMLElement {
  const control = screen.getByText(label, { selector: "div" }).parentElement!;
  return control.querySelector<HTMLElement>("[data-select-trigger]")!;
}

function choose(label: string, option: string) {
  fireEvent.click(triggerOf(label));
  fireEvent.click(screen.getByRole("option", { name: option }));
}

function optionsOf(label: string): string[] {
  fireEvent.click(triggerOf(label));
  const names = screen.getAllByRole("option").map((option) => option.textContent ?? "");
  fireEvent.click(triggerOf(label));
  return names;
}

describe("submit button", () => {
  it("without a profile is grey and enabled, hints at the settings and opens them", () => {
    render(<Composer />);
    act(() => useAppStore.getState().setPrompt("a cat"));
    const button = submitButton();
    expect(button.disabled).toBe(false);
    expect(button.title).toBe("请先创建并选择服务商配置");
    fireEvent.mouseEnter(button.parentElement!);
    expect(tooltipTexts()).toContain("尚未完成 API 配置，请在右上角设置中进行");
    pressKey(editor(), "Enter", { ctrl: true });
    expect(engine.submitTask).not.toHaveBeenCalled();
    fireEvent.click(button);
    expect(useAppStore.getState().showSettings).toBe(true);
    expect(engine.submitTask).not.toHaveBeenCalled();
  });

  it("with a profile and a blank prompt is disabled; with a prompt submits without options", () => {
    useProfiles([profile()]);
    render(<Composer />);
    act(() => useAppStore.getState().setPrompt("   "));
    expect(submitButton().disabled).toBe(true);
    expect(submitButton().title).toBe("生成图像 (Ctrl+Enter)");
    act(() => useAppStore.getState().setPrompt("a cat"));
    expect(submitButton().disabled).toBe(false);
    fireEvent.click(submitButton());
    expect(engine.submitTask).toHaveBeenCalledWith();
    pressKey(editor(), "Enter", { meta: true });
    expect(engine.submitTask).toHaveBeenCalledTimes(2);
  });

  it("is disabled while a task runs, with title and hint saying so", () => {
    useProfiles([profile()]);
    useAppStore.setState({ prompt: "a cat" });
    useAppStore.getState().setTasks([taskRecord({ id: "t1", status: "running" })]);
    render(<Composer />);
    expect(submitButton().disabled).toBe(true);
    expect(submitButton().title).toBe("已有任务正在请求，请等待完成");
    fireEvent.mouseEnter(submitButton().parentElement!);
    expect(tooltipTexts()).toContain("已有任务正在请求，请等待完成");
  });

  it("titles a mask edit", () => {
    useProfiles([profile()]);
    useAppStore.setState({
      prompt: "edit",
      inputImages: images(1),
      maskDraft: { targetImageId: "img-1", maskDataUrl: "data:image/png;base64,m", updatedAt: 1 },
    });
    render(<Composer />);
    expect(submitButton().title).toBe("提交遮罩编辑 (Ctrl+Enter)");
  });

  it("15 references fit an openai profile but not a gemini one", () => {
    useProfiles([profile(), profile({ id: "p-gemini", type: "gemini" })]);
    useAppStore.setState({ prompt: "a cat", inputImages: images(15) });
    render(<Composer />);
    expect(submitButton().disabled).toBe(false);
    expect(addButton().title).toBe("添加参考图");
    act(() => useAppStore.getState().setSettings({ activeProfileId: "p-gemini" }));
    expect(submitButton().disabled).toBe(true);
    expect(submitButton().title).toBe("参考图最多 14 张");
    expect(addButton().title).toBe("已达上限 14 张");
    fireEvent.mouseEnter(addButton().parentElement!);
    expect(tooltipTexts()).toContain("参考图数量已达上限（14 张），无法继续添加");
    const input = document.querySelector<HTMLInputElement>("[data-reference-file-input]")!;
    const click = vi.spyOn(input, "click");
    fireEvent.click(addButton());
    expect(click).not.toHaveBeenCalled();
  });

  it("follows a temporarily reused task profile while it is listed", () => {
    useProfiles([profile(), profile({ id: "p-gemini", type: "gemini", hasApiKey: false })]);
    useAppStore.setState((state) => ({
      prompt: "a cat",
      reusedTaskApiProfileId: "p-gemini",
      settings: { ...state.settings, reuseTaskApiProfileTemporarily: true },
    }));
    render(<Composer />);
    expect(submitButton().title).toBe("请先创建并选择服务商配置");
    expect(screen.queryByText("比例")).not.toBeNull();
  });
});

describe("parameters", () => {
  beforeEach(() => useProfiles([profile()]));

  it("png clears and disables compression; jpeg enables it again, empty", () => {
    useAppStore.setState({ params: { ...defaultParams(), output_format: "jpeg", output_compression: 80 } });
    render(<Composer />);
    expect(compressionField().value).toBe("80");
    choose("格式", "PNG");
    expect(params().output_compression).toBeNull();
    expect(compressionField().value).toBe("");
    expect(compressionField().disabled).toBe(true);
    choose("格式", "JPEG");
    expect(params().output_format).toBe("jpeg");
    expect(compressionField().disabled).toBe(false);
    expect(compressionField().value).toBe("");
  });

  it.each([
    ["150", 150, "150"],
    ["", null, ""],
    ["2.5", 2.5, "2.5"],
  ])("compression typed %j stores %j", (typed, stored, shown) => {
    useAppStore.setState({ params: { ...defaultParams(), output_format: "webp", output_compression: 80 } });
    render(<Composer />);
    const field = compressionField();
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(params().output_compression).toBe(stored);
    expect(field.value).toBe(shown);
  });

  it("the compression hint shows on hover whatever the format, and after a 450 ms touch", () => {
    vi.useFakeTimers();
    render(<Composer />);
    const area = compressionField().parentElement!;
    fireEvent.mouseEnter(area);
    expect(tooltipTexts()).toContain("仅 JPEG 和 WebP 支持压缩率");
    fireEvent.mouseLeave(area);
    expect(tooltipTexts()).not.toContain("仅 JPEG 和 WebP 支持压缩率");
    fireEvent.touchStart(area);
    fireEvent.touchEnd(area);
    act(() => vi.advanceTimersByTime(500));
    expect(tooltipTexts()).not.toContain("仅 JPEG 和 WebP 支持压缩率");
    fireEvent.touchStart(area);
    act(() => vi.advanceTimersByTime(450));
    expect(tooltipTexts()).toContain("仅 JPEG 和 WebP 支持压缩率");
  });

  it("an adb profile turns quality auto into medium and offers three qualities", () => {
    useProfiles([profile({ mode: "adb" })]);
    render(<Composer />);
    expect(params().quality).toBe("medium");
    expect(optionsOf("质量")).toEqual(["low", "medium", "high"]);
  });

  it("offers every quality for a normal profile", () => {
    render(<Composer />);
    expect(optionsOf("质量")).toEqual(["auto", "low", "medium", "high", "xhigh", "max"]);
    expect(optionsOf("审核")).toEqual(["auto", "low"]);
  });

  it.each([
    ["7", 5],
    ["", 1],
    ["2.5", 2],
    ["-3", 1],
    ["0", 1],
    ["3", 3],
  ])("count typed %j stores %i", (typed, stored) => {
    render(<Composer />);
    const field = countField();
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(params().n).toBe(stored);
    expect(field.value).toBe(String(stored));
  });

  // A number field holding text it cannot read as a number, as the web view keeps it: value "", input bad.
  function typeUnreadable(field: HTMLInputElement) {
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "" } });
    Object.defineProperty(field, "validity", { configurable: true, get: () => ({ badInput: true }) });
  }
  const readable = (field: HTMLInputElement) => {
    Object.defineProperty(field, "validity", { configurable: true, get: () => ({ badInput: false }) });
  };

  it("unreadable text in the count or compression field keeps the stored value, shown again", () => {
    useAppStore.setState({
      params: { ...defaultParams(), output_format: "jpeg", output_compression: 80, n: 3 },
    });
    render(<Composer />);
    for (const [field, shown] of [
      [countField(), "3"],
      [compressionField(), "80"],
    ] as const) {
      typeUnreadable(field);
      const written = vi.spyOn(field, "value", "set");
      fireEvent.blur(field);
      readable(field);
      expect(written).toHaveBeenCalledWith(shown);
      expect(field.value).toBe(shown);
    }
    expect(params().n).toBe(3);
    expect(params().output_compression).toBe(80);
  });

  it("unreadable compression text over no stored value is cleared from the field", () => {
    useAppStore.setState({ params: { ...defaultParams(), output_format: "jpeg", output_compression: null } });
    render(<Composer />);
    const field = compressionField();
    typeUnreadable(field);
    const written = vi.spyOn(field, "value", "set");
    fireEvent.blur(field);
    expect(written).toHaveBeenCalledWith("");
    expect(params().output_compression).toBeNull();
  });

  it("a count above the limit shows the hint for 2 s", () => {
    vi.useFakeTimers();
    render(<Composer />);
    const field = countField();
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "7" } });
    expect(tooltipTexts()).toContain("当前服务商最多一次生成 5 张");
    act(() => vi.advanceTimersByTime(1999));
    expect(tooltipTexts()).toContain("当前服务商最多一次生成 5 张");
    act(() => vi.advanceTimersByTime(1));
    expect(tooltipTexts()).not.toContain("当前服务商最多一次生成 5 张");
    fireEvent.change(field, { target: { value: "9" } });
    fireEvent.change(field, { target: { value: "4" } });
    expect(tooltipTexts()).not.toContain("当前服务商最多一次生成 5 张");
  });

  it("ArrowUp and wheel-up at the limit do not raise the count and show the hint", () => {
    useAppStore.setState({ params: { ...defaultParams(), n: 5 } });
    render(<Composer />);
    const field = countField();
    expect(pressKey(field, "ArrowUp")).toBe(true);
    fireEvent.focus(field);
    expect(pressKey(field, "ArrowUp")).toBe(false);
    expect(tooltipTexts()).toContain("当前服务商最多一次生成 5 张");
    const wheelUp = new WheelEvent("wheel", { deltaY: -10, bubbles: true, cancelable: true });
    expect(field.dispatchEvent(wheelUp)).toBe(false);
    const wheelDown = new WheelEvent("wheel", { deltaY: 10, bubbles: true, cancelable: true });
    expect(field.dispatchEvent(wheelDown)).toBe(true);
  });

  it("keeps refusing a raise at the limit after another provider's options replaced the field", () => {
    useProfiles([profile(), profile({ id: "p-gemini", type: "gemini" })]);
    useAppStore.setState({ params: { ...defaultParams(), n: 5 } });
    render(<Composer />);
    act(() => useProfiles(useAppStore.getState().settings.profiles, "p-gemini"));
    expect(screen.queryByText("尺寸")).toBeNull();
    const field = countField();
    fireEvent.focus(field);
    expect(pressKey(field, "ArrowUp")).toBe(false);
    expect(tooltipTexts()).toContain("当前服务商最多一次生成 5 张");
  });

  it("a size that breaks the rule is shown and written back corrected", () => {
    useAppStore.setState({ params: { ...defaultParams(), size: "1000x1000" } });
    render(<Composer />);
    expect(document.querySelector("[data-size-control]")!.textContent).toBe("1008x1008");
    expect(params().size).toBe("1008x1008");
  });

  it("the size control opens the picker, whose choice becomes the size", () => {
    render(<Composer />);
    fireEvent.click(document.querySelector("[data-size-control]")!);
    expect(screen.getByRole("dialog", { name: "设置图像尺寸" })).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "按比例" }));
    fireEvent.click(screen.getByRole("button", { name: "16:9" }));
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    expect(params().size).toBe("1824x1024");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("gemini controls show defaults for missing fields and store nothing until chosen", () => {
    useProfiles([profile({ type: "gemini" })]);
    const { geminiAspectRatio: _a, geminiResolution: _r, geminiVariant: _v, ...rest } = defaultParams();
    useAppStore.setState({ params: rest as ReturnType<typeof defaultParams> });
    render(<Composer />);
    expect(triggerOf("比例").textContent).toBe("1:1");
    expect(triggerOf("分辨率").textContent).toBe("2K");
    expect(triggerOf("模型").textContent).toBe("Flash · 高速");
    expect("geminiVariant" in params()).toBe(false);
    expect(screen.queryByText("尺寸")).toBeNull();
    choose("模型", "Pro · 高质量");
    expect(params().geminiVariant).toBe("pro");
    expect("geminiResolution" in params()).toBe(false);
  });
});

describe("layout", () => {
  it("carries the input-bar marker and shows the strip only with references", () => {
    render(<Composer />);
    expect(document.querySelector("[data-input-bar]")).not.toBeNull();
    expect(document.querySelector("[data-reference-strip]")).toBeNull();
    act(() => useAppStore.setState({ inputImages: images(1) }));
    expect(document.querySelector("[data-reference-strip]")).not.toBeNull();
  });

  it("a right-click on a tile mentions the image in the prompt", () => {
    useAppStore.setState({ prompt: "ab", inputImages: images(2) });
    render(<Composer />);
    fireEvent.contextMenu(document.querySelectorAll("[data-input-image-index]")[1]);
    expect(useAppStore.getState().prompt).toBe("ab\u2063@图2\u2064");
  });

  it("the narrow layout collapses and expands by tap and by swipe, with a summary", () => {
    setWindowWidth(400);
    useAppStore.setState({
      inputImages: images(3),
      maskDraft: { targetImageId: "img-1", maskDataUrl: "data:image/png;base64,m", updatedAt: 1 },
    });
    render(<Composer />);
    const handle = document.querySelector<HTMLElement>("[data-composer-handle]")!;
    const sections = () => Array.from(document.querySelectorAll("[data-collapse-section]"));
    const collapsed = () => sections().every((section) => section.classList.contains("collapsed"));
    expect(sections()).toHaveLength(2);
    expect(collapsed()).toBe(false);
    expect(submitButtons()[0].textContent).toBe("遮罩编辑");

    const tap = new Finger(handle);
    act(() => {
      tap.down(100, 100);
      tap.up();
    });
    expect(collapsed()).toBe(true);
    expect(document.querySelector("[data-reference-summary]")!.textContent).toBe("1 张遮罩主图 · 2 张参考图");
    fireEvent.click(handle);
    expect(collapsed()).toBe(true);

    const swipe = new Finger(handle);
    act(() => {
      swipe.down(100, 100);
      swipe.move(100, 69);
    });
    expect(collapsed()).toBe(false);
    act(() => {
      swipe.up();
    });
    expect(collapsed()).toBe(false);
    act(() => {
      swipe.down(100, 100);
      swipe.move(100, 130);
    });
    expect(collapsed()).toBe(false);
    act(() => {
      swipe.move(100, 131);
    });
    expect(collapsed()).toBe(true);
  });

  it("switches to the narrow layout below 640 px on resize", () => {
    render(<Composer />);
    expect(document.querySelector("[data-composer-handle]")).toBeNull();
    expect(document.querySelector("[data-param-grid]")!.className).toContain("grid-cols-6");
    setWindowWidth(639);
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(document.querySelector("[data-composer-handle]")).not.toBeNull();
    expect(document.querySelector("[data-param-grid]")!.className).toContain("grid-cols-2");
  });
});
