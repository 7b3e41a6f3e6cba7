import { summaryOf, type TaskSummary } from "../lib/taskSummary";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, normalizeSettings, type InputImage, type TaskRecord } from "../lib/records";
import { mentionToken, REMOVED_IMAGE_TEXT } from "../lib/mentions";
import { getCachedFullImage, rememberFullImage } from "../store/imageCache";
import {
  effectiveInputLimit,
  initialAppState,
  outputCount,
  updateSupportPromptAtStart,
  updateSupportPromptOnTaskChange,
  useAppStore,
  type ConfirmDialogRequest,
} from "./appStore";
import { DISMISS_TOOLTIPS_EVENT, TooltipBus } from "./tooltipBus";
import { taskRecord } from "../test/testTasks";

const image = (id: string): InputImage => ({ id, dataUrl: `data:image/png;base64,${id}` });
const images = (...ids: string[]) => ids.map(image);
const ids = () => useAppStore.getState().inputImages.map((input) => input.id);
const state = () => useAppStore.getState();
const mask = (targetImageId: string) => ({
  targetImageId,
  maskDataUrl: "data:image/png;base64,TQ==",
  updatedAt: 1,
});

const profile = (id: string, type: "openai" | "gemini") => ({
  id,
  name: id,
  type,
  model: "m",
  hasApiKey: true,
});

function settingsWith(type: "openai" | "gemini", extra: Record<string, unknown> = {}) {
  return normalizeSettings({
    profiles: [profile("active", type), profile("g", "gemini"), profile("o", "openai")],
    activeProfileId: "active",
    ...extra,
  });
}

function task(id: string, status: TaskRecord["status"], outputs: number): TaskRecord {
  return taskRecord({ id, status, outputImages: Array.from({ length: outputs }, (_, i) => `${id}-${i}`) });
}

/** The summaries the rules of the flags read. */
function listOf(tasks: TaskRecord[]): TaskSummary[] {
  return tasks.map(summaryOf);
}

/** Counts the store's notifications. */
function watchStore() {
  const listener = vi.fn();
  const stop = useAppStore.subscribe(listener);
  return { listener, stop };
}

beforeEach(() => {
  useAppStore.setState(initialAppState());
});

afterEach(() => {
  vi.useRealTimers();
});

describe("reference images", () => {
  it("adding an image already listed changes nothing and notifies nobody", () => {
    useAppStore.setState({ inputImages: images("a", "b") });
    const { listener, stop } = watchStore();
    state().addInputImage(image("a"));
    expect(listener).not.toHaveBeenCalled();
    stop();
  });

  it.each([
    ["an openai profile", "openai" as const, {}, 16],
    ["a gemini profile", "gemini" as const, {}, 14],
    [
      "a borrowed gemini profile",
      "openai" as const,
      { reuseTaskApiProfileTemporarily: true, reused: "g" },
      14,
    ],
    ["a borrowed profile while reuse is off", "openai" as const, { reuse: false, reused: "g" }, 16],
    [
      "a borrowed profile that is no longer listed",
      "gemini" as const,
      { reuseTaskApiProfileTemporarily: true, reused: "gone" },
      14,
    ],
  ])("stops adding at the limit of %s", (_name, type, options, limit) => {
    const { reused, reuse: _reuse, ...settingsExtra } = options as Record<string, unknown>;
    useAppStore.setState({
      settings: settingsWith(type, settingsExtra),
      reusedTaskApiProfileId: (reused as string) ?? null,
      inputImages: images(...Array.from({ length: limit - 1 }, (_, i) => `i${i}`)),
    });
    expect(effectiveInputLimit(state())).toBe(limit);
    state().addInputImage(image("last"));
    expect(ids()).toHaveLength(limit);
    const { listener, stop } = watchStore();
    state().addInputImage(image("over"));
    expect(ids()).toHaveLength(limit);
    expect(listener).not.toHaveBeenCalled();
    stop();
  });

  it("setInputImages moves the mask target first, then keeps the first 16", () => {
    const list = images(...Array.from({ length: 20 }, (_, i) => `i${i}`));
    useAppStore.setState({ maskDraft: mask("i18"), maskEditorImageId: "i18" });
    state().setInputImages(list);
    expect(ids()).toEqual(["i18", ...Array.from({ length: 15 }, (_, i) => `i${i}`)]);
    expect(state().maskDraft).not.toBeNull();
  });

  it("setInputImages drops the mask when its target leaves the list, and follows equivalent ids", () => {
    useAppStore.setState({
      inputImages: images("a", "b"),
      maskDraft: mask("b"),
      maskEditorImageId: "b",
      prompt: `x ${mentionToken(1)} y ${mentionToken(0)}`,
    });
    state().setInputImages(images("a", "b2"), { b: "b2" });
    expect(state().prompt).toBe(`x ${mentionToken(1)} y ${mentionToken(0)}`);
    expect([state().maskDraft, state().maskEditorImageId]).toEqual([null, null]);
  });

  it.each([
    ["the first", 0, `text ${mentionToken(0)} more ${mentionToken(1)}`],
    ["the second", 1, `text ${REMOVED_IMAGE_TEXT} more ${mentionToken(1)}`],
  ])("removing %s image renumbers the mentions", (_name, index, prompt) => {
    useAppStore.setState({
      inputImages: images("A", "B", "C"),
      prompt: `text ${mentionToken(1)} more ${mentionToken(2)}`,
    });
    state().removeInputImage(index);
    expect(state().prompt).toBe(prompt);
  });

  it("removing the mask target closes the mask; removing another input keeps it", () => {
    useAppStore.setState({
      inputImages: images("t", "b", "c"),
      maskDraft: mask("t"),
      maskEditorImageId: "t",
    });
    state().removeInputImage(2);
    expect(state().maskDraft?.targetImageId).toBe("t");
    expect(state().maskEditorImageId).toBe("t");
    state().removeInputImage(0);
    expect(ids()).toEqual(["b"]);
    expect([state().maskDraft, state().maskEditorImageId]).toEqual([null, null]);
  });

  it("ignores removing at a position outside the list", () => {
    useAppStore.setState({ inputImages: images("a") });
    const { listener, stop } = watchStore();
    state().removeInputImage(3);
    state().removeInputImage(-1);
    expect(listener).not.toHaveBeenCalled();
    stop();
  });

  it("clearing forgets the cached full images and marks every mention removed", () => {
    rememberFullImage("a", "data:a");
    rememberFullImage("keep", "data:keep");
    useAppStore.setState({
      inputImages: images("a", "b"),
      maskDraft: mask("a"),
      maskEditorImageId: "a",
      prompt: `${mentionToken(0)}+${mentionToken(1)}`,
    });
    state().clearInputImages();
    expect(state().inputImages).toEqual([]);
    expect(state().prompt).toBe(`${REMOVED_IMAGE_TEXT}+${REMOVED_IMAGE_TEXT}`);
    expect([state().maskDraft, state().maskEditorImageId]).toEqual([null, null]);
    expect(getCachedFullImage("a")).toBeNull();
    expect(getCachedFullImage("keep")).toBe("data:keep");
  });

  it.each([
    ["front to before C", null, 0, 2, ["B", "A", "C", "D"]],
    ["last to the front", null, 3, 0, ["D", "A", "B", "C"]],
    ["to the end", null, 1, 4, ["A", "C", "D", "B"]],
    ["never before the mask target", "A", 3, 0, ["A", "D", "B", "C"]],
    ["never the mask target itself", "A", 0, 3, ["A", "B", "C", "D"]],
    ["onto its own place", null, 1, 2, ["A", "B", "C", "D"]],
    ["from outside the list", null, 4, 0, ["A", "B", "C", "D"]],
    ["past the end, clamped", null, 0, 99, ["B", "C", "D", "A"]],
  ])("moveInputImage: %s", (_name, target, from, to, expected) => {
    useAppStore.setState({
      inputImages: images("A", "B", "C", "D"),
      maskDraft: target ? mask(target) : null,
    });
    state().moveInputImage(from, to);
    expect(ids()).toEqual(expected);
  });

  it("moving an image carries its mentions with it", () => {
    useAppStore.setState({
      inputImages: images("A", "B", "C", "D"),
      prompt: `${mentionToken(0)} ${mentionToken(3)}`,
    });
    state().moveInputImage(3, 0);
    expect(state().prompt).toBe(`${mentionToken(1)} ${mentionToken(0)}`);
  });

  it("setting a mask draft moves its target first and renumbers", () => {
    useAppStore.setState({ inputImages: images("A", "B", "C"), prompt: `${mentionToken(2)}` });
    state().setMaskDraft(mask("C"));
    expect(ids()).toEqual(["C", "A", "B"]);
    expect(state().prompt).toBe(mentionToken(0));
    state().clearMaskDraft();
    expect(state().maskDraft).toBeNull();
    expect(ids()).toEqual(["C", "A", "B"]);
  });
});

describe("settings and fields", () => {
  it("setSettings lays the partial over the normalised settings", () => {
    state().setSettings({ apiMaxRetries: 9, backendBaseUrl: " http://127.0.0.1:9000/ " });
    expect(state().settings).toEqual({
      ...defaultSettings(),
      apiMaxRetries: 3,
      backendBaseUrl: "http://127.0.0.1:9000",
    });
  });

  it("choosing the borrowed profile as the active one ends the borrowing", () => {
    useAppStore.setState({
      settings: settingsWith("openai"),
      reusedTaskApiProfileId: "g",
      reusedTaskApiProfileName: "g",
      reusedTaskApiProfileMissing: false,
    });
    state().setSettings({ enterSubmit: true });
    expect(state().reusedTaskApiProfileId).toBe("g");
    state().setSettings({ activeProfileId: "g" });
    expect([
      state().reusedTaskApiProfileId,
      state().reusedTaskApiProfileName,
      state().reusedTaskApiProfileMissing,
    ]).toEqual([null, null, false]);
  });

  it("setReusedTaskApiProfile with no id clears the borrowing", () => {
    state().setReusedTaskApiProfile("p", true, "名字");
    expect([
      state().reusedTaskApiProfileId,
      state().reusedTaskApiProfileMissing,
      state().reusedTaskApiProfileName,
    ]).toEqual(["p", true, "名字"]);
    state().setReusedTaskApiProfile();
    expect([
      state().reusedTaskApiProfileId,
      state().reusedTaskApiProfileMissing,
      state().reusedTaskApiProfileName,
    ]).toEqual([null, false, null]);
  });

  it("setParams stores the partial as given", () => {
    state().setParams({ n: 99, size: "weird" });
    expect(state().params).toMatchObject({ n: 99, size: "weird", quality: "auto" });
  });

  it("setTasks clears the imported-data flag only for 50 outputs or fewer", () => {
    useAppStore.setState({ supportPromptSkippedForImportedData: true });
    state().setTasks([task("a", "done", 51)]);
    expect(state().supportPromptSkippedForImportedData).toBe(true);
    state().setTasks([task("a", "done", 30), task("b", "error", 40), task("c", "done", 20)]);
    expect(state().supportPromptSkippedForImportedData).toBe(false);
    expect(outputCount(state().tasks)).toBe(50);
  });

  it("toggles selection with and without force, keeping the order selected", () => {
    state().toggleTaskSelection("a");
    state().toggleTaskSelection("b");
    state().toggleTaskSelection("a", true);
    expect(state().selectedTaskIds).toEqual(["a", "b"]);
    state().toggleTaskSelection("a");
    state().toggleTaskSelection("c", false);
    expect(state().selectedTaskIds).toEqual(["b"]);
    state().setSelectedTaskIds((current) => [...current, "z"]);
    expect(state().selectedTaskIds).toEqual(["b", "z"]);
    state().clearSelection();
    expect(state().selectedTaskIds).toEqual([]);
  });

  it("sets the lightbox list from the argument, the id alone or nothing", () => {
    state().setLightboxImageId("x", ["w", "x", "y"]);
    expect(state().lightboxImageList).toEqual(["w", "x", "y"]);
    state().setLightboxImageId("x");
    expect(state().lightboxImageList).toEqual(["x"]);
    state().setLightboxImageId(null);
    expect([state().lightboxImageId, state().lightboxImageList]).toEqual([null, []]);
  });

  it("edits, resets and clears the date range in local dates", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 5, 23, 59));
    useAppStore.setState(initialAppState());
    expect(state().taskDateRange).toEqual({ from: "2026-03-05", to: "2026-03-05" });
    state().setTaskDateRange({ from: "2026-01-01" });
    expect(state().taskDateRange).toEqual({ from: "2026-01-01", to: "2026-03-05" });
    state().clearTaskDateRange();
    expect(state().taskDateRange).toEqual({ from: "", to: "" });
    vi.setSystemTime(new Date(2026, 2, 6, 0, 1));
    state().resetTaskDateRangeToToday();
    expect(state().taskDateRange).toEqual({ from: "2026-03-06", to: "2026-03-06" });
  });
});

describe("the today range", () => {
  const MIDNIGHT_PASSED = new Date(2026, 2, 6, 0, 0, 5).getTime();
  it.each([
    {
      name: "left as the page set it",
      userStep: () => undefined,
      expected: { from: "2026-03-06", to: "2026-03-06" },
    },
    {
      name: "with a start date the user chose",
      userStep: () => state().setTaskDateRange({ from: "2026-03-01" }),
      expected: { from: "2026-03-01", to: "2026-03-05" },
    },
    {
      name: "set to today by 今日",
      userStep: () => state().resetTaskDateRangeToToday(),
      expected: { from: "2026-03-05", to: "2026-03-05" },
    },
    { name: "opened by 全部", userStep: () => state().clearTaskDateRange(), expected: { from: "", to: "" } },
  ])("after midnight, a range $name reads $expected.from..$expected.to", ({ userStep, expected }) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 5, 23, 59));
    useAppStore.setState(initialAppState());
    userStep();
    state().followTodayRange(MIDNIGHT_PASSED);
    expect(state().taskDateRange).toEqual(expected);
  });

  it("leaves the store untouched while the day has not changed", () => {
    useAppStore.setState(initialAppState(new Date(2026, 2, 5, 8, 0).getTime()));
    const before = state();
    state().followTodayRange(new Date(2026, 2, 5, 23, 59, 59, 999).getTime());
    expect(state()).toBe(before);
  });
});

describe("tooltips", () => {
  const confirm: ConfirmDialogRequest = { title: "t", message: "m", action: () => undefined };

  it.each([
    ["settings", () => state().setShowSettings(true), () => state().setShowSettings(false)],
    ["detail view", () => state().setDetailTaskId("t1"), () => state().setDetailTaskId(null)],
    ["lightbox", () => state().setLightboxImageId("i1"), () => state().setLightboxImageId(null)],
    ["mask editor", () => state().setMaskEditorImageId("i1"), () => state().setMaskEditorImageId(null)],
    ["confirmation", () => state().setConfirmDialog(confirm), () => state().setConfirmDialog(null)],
  ])("opening the %s hides them; closing it sends nothing", (_name, open, close) => {
    const heard = vi.fn();
    TooltipBus.addEventListener(DISMISS_TOOLTIPS_EVENT, heard);
    open();
    expect(heard).toHaveBeenCalledTimes(1);
    close();
    expect(heard).toHaveBeenCalledTimes(1);
    TooltipBus.removeEventListener(DISMISS_TOOLTIPS_EVENT, heard);
  });

  it("hides them before the overlay's field changes", () => {
    let openWhenHeard: boolean | undefined;
    const heard = () => (openWhenHeard = state().showSettings);
    TooltipBus.addEventListener(DISMISS_TOOLTIPS_EVENT, heard);
    state().setShowSettings(true);
    TooltipBus.removeEventListener(DISMISS_TOOLTIPS_EVENT, heard);
    expect(openWhenHeard).toBe(false);
  });
});

describe("toast", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("a later toast stays its full 3,000 ms", () => {
    state().showToast("a");
    expect(state().toast).toEqual({ message: "a", type: "info" });
    vi.advanceTimersByTime(1000);
    state().showToast("b", "error");
    vi.advanceTimersByTime(2000);
    expect(state().toast).toEqual({ message: "b", type: "error" });
    vi.advanceTimersByTime(999);
    expect(state().toast?.message).toBe("b");
    vi.advanceTimersByTime(1);
    expect(state().toast).toBeNull();
  });

  it("the same text shown twice goes 3,000 ms after the first showing", () => {
    state().showToast("same", "success");
    vi.advanceTimersByTime(1000);
    state().showToast("same", "success");
    vi.advanceTimersByTime(2000);
    expect(state().toast).toBeNull();
  });

  it("a toast gone with a reset of the store does not take down the same text shown after it", () => {
    state().showToast("same", "success");
    vi.advanceTimersByTime(2500);
    useAppStore.setState(initialAppState());
    state().showToast("same", "success");
    vi.advanceTimersByTime(2999);
    expect(state().toast).toEqual({ message: "same", type: "success" });
    vi.advanceTimersByTime(1);
    expect(state().toast).toBeNull();
  });
});

describe("flags kept from earlier versions", () => {
  const many = [task("a", "done", 51)];
  const few = [task("a", "done", 2)];

  it.each([
    [
      "few outputs clear the imported flag",
      {},
      few,
      { supportPromptSkippedForImportedData: false, supportPromptOpen: false },
    ],
    ["many outputs open the prompt", {}, many, { supportPromptOpen: true }],
    [
      "many outputs of imported data do nothing",
      { supportPromptSkippedForImportedData: true },
      many,
      { supportPromptOpen: false, supportPromptSkippedForImportedData: true },
    ],
    [
      "a dismissed prompt stays shut",
      { supportPromptDismissed: true, supportPromptSkippedForImportedData: true },
      few,
      { supportPromptOpen: false, supportPromptSkippedForImportedData: true },
    ],
  ])("at start: %s", (_name, flags, tasks, expected) => {
    useAppStore.setState(flags);
    updateSupportPromptAtStart(listOf(tasks));
    expect(state()).toMatchObject(expected);
  });

  it("opens when one task's outputs take the total past 50", () => {
    const before = [task("a", "done", 50), task("b", "running", 0)];
    const after = [task("a", "done", 50), task("b", "done", 1)];
    updateSupportPromptOnTaskChange(listOf(before), listOf(before), "b");
    expect(state().supportPromptOpen).toBe(false);
    updateSupportPromptOnTaskChange(listOf(before), listOf(after), "b");
    expect(state().supportPromptOpen).toBe(true);
  });

  it("ignores a task that was already done", () => {
    const before = [task("a", "done", 50), task("b", "done", 1)];
    updateSupportPromptOnTaskChange(
      listOf(before),
      listOf([task("a", "done", 50), task("b", "done", 2)]),
      "b",
    );
    expect(state().supportPromptOpen).toBe(false);
  });
});
