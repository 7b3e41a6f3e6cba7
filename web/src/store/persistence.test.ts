import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { putSettings } from "../clients/nativeStore";
import { defaultParams, defaultSettings, normalizeSettings } from "../lib/records";
import { initialAppState, useAppStore } from "./appStore";
import { buildAppState, mergeStoredAppState, StorePersistence, type PersistedFields } from "./persistence";

const stored = (fields: Partial<PersistedFields> = {}): PersistedFields => ({
  settings: defaultSettings(),
  params: defaultParams(),
  prompt: "a prompt ",
  inputImages: [
    { id: "a", dataUrl: "data:image/png;base64,QQ==" },
    { id: "b", dataUrl: "data:image/png;base64,Qg==" },
  ],
  dismissedCodexCliPrompts: ["old"],
  supportPromptDismissed: true,
  supportPromptOpen: false,
  supportPromptSkippedForImportedData: true,
  ...fields,
});

describe("buildAppState", () => {
  it("keeps the inputs as ids only, in the record's field order", () => {
    const record = buildAppState(stored());
    expect(Object.keys(record)).toEqual([
      "settings",
      "params",
      "prompt",
      "inputImages",
      "dismissedCodexCliPrompts",
      "supportPromptDismissed",
      "supportPromptOpen",
      "supportPromptSkippedForImportedData",
    ]);
    expect(record.prompt).toBe("a prompt ");
    expect(record.inputImages).toEqual([
      { id: "a", dataUrl: "" },
      { id: "b", dataUrl: "" },
    ]);
  });

  it("leaves out prompt and inputs when they are not kept over a restart", () => {
    const record = buildAppState(stored({ settings: normalizeSettings({ persistInputOnRestart: false }) }));
    expect(record).not.toHaveProperty("prompt");
    expect(record).not.toHaveProperty("inputImages");
  });

  it("normalises the settings it writes", () => {
    const record = buildAppState(
      stored({ settings: { ...defaultSettings(), extra: 1, apiMaxRetries: 8 } as never }),
    );
    expect(record.settings).toEqual({ ...defaultSettings(), apiMaxRetries: 3 });
  });
});

describe("mergeStoredAppState", () => {
  const base = () => initialAppState();

  it("restores what buildAppState saved", () => {
    const saved = JSON.parse(JSON.stringify(buildAppState(stored({ params: { ...defaultParams(), n: 3 } }))));
    const merged = mergeStoredAppState(saved, base());
    expect(merged).toMatchObject({
      prompt: "a prompt ",
      inputImages: [
        { id: "a", dataUrl: "" },
        { id: "b", dataUrl: "" },
      ],
      params: { ...defaultParams(), n: 3 },
      dismissedCodexCliPrompts: ["old"],
      supportPromptDismissed: true,
      supportPromptSkippedForImportedData: true,
    });
  });

  it.each([null, "text", 42, [1, 2]])("keeps the state when the stored value is %j", (value) => {
    const state = base();
    expect(mergeStoredAppState(value, state)).toBe(state);
  });

  it("starts the composer empty when inputs are not kept over a restart", () => {
    const saved = {
      ...buildAppState(stored()),
      settings: normalizeSettings({ persistInputOnRestart: false }),
      prompt: "x",
      inputImages: [{ id: "a", dataUrl: "" }],
    };
    const merged = mergeStoredAppState(saved, {
      ...base(),
      prompt: "typed",
      inputImages: [{ id: "z", dataUrl: "d" }],
    });
    expect([merged.prompt, merged.inputImages]).toEqual(["", []]);
  });

  it("falls back to the state's settings and normalises", () => {
    const state = { ...base(), settings: normalizeSettings({ enterSubmit: true }) };
    expect(mergeStoredAppState({ prompt: "p" }, state).settings.enterSubmit).toBe(true);
    expect(mergeStoredAppState({ settings: { apiMaxRetries: 2, junk: 1 } }, state).settings).toEqual(
      normalizeSettings({ apiMaxRetries: 2 }),
    );
  });

  it("takes only the saved record's fields: a stored row cannot open an overlay or replace other state", () => {
    const state = base();
    const hostile = {
      settings: defaultSettings(),
      showSettings: true,
      confirmDialog: { title: "x", message: "y", action: "boom" },
      toast: { message: "hi" },
      tasks: "not a list",
      selectedTaskIds: 5,
      lightboxImageId: "img",
      maskDraft: { targetImageId: "a" },
      setPrompt: "not a function",
    };
    const merged = mergeStoredAppState(hostile, state);
    expect(merged.showSettings).toBe(false);
    expect(merged.confirmDialog).toBeNull();
    expect(merged.toast).toBeNull();
    expect(merged.tasks).toEqual([]);
    expect(merged.selectedTaskIds).toEqual([]);
    expect(merged.lightboxImageId).toBeNull();
    expect(merged.maskDraft).toBeNull();
    expect(Object.keys(merged).sort()).toEqual(Object.keys(state).sort());
  });

  it.each([
    ["a string", "auto"],
    ["null", null],
    ["an array", [1]],
  ])("gives the default params for stored params that are %s", (_name, params) => {
    const state = { ...base(), params: { ...defaultParams(), n: 4 } };
    expect(mergeStoredAppState({ params }, state).params).toEqual(defaultParams());
  });

  it("takes the stored params the composer can hold, the defaults for the rest, and keeps unknown fields", () => {
    const state = { ...base(), params: { ...defaultParams(), n: 4 } };
    const params = { size: "1536x1024", quality: "hd", n: "2", output_format: "webp", seed: 7 };
    expect(mergeStoredAppState({ params }, state).params).toEqual({
      ...defaultParams(),
      size: "1536x1024",
      output_format: "webp",
      seed: 7,
    });
  });

  it("keeps the state's params when none are stored", () => {
    const state = { ...base(), params: { ...defaultParams(), n: 4 } };
    expect(mergeStoredAppState({}, state).params.n).toBe(4);
  });

  it("keeps only usable reference images and list entries", () => {
    const merged = mergeStoredAppState(
      {
        prompt: 17,
        inputImages: [
          null,
          "a",
          { id: "" },
          { id: "ok", dataUrl: 5 },
          { id: "ok2", dataUrl: "data:x" },
          ...Array.from({ length: 20 }, (_, i) => ({ id: `n${i}` })),
        ],
        dismissedCodexCliPrompts: "nope",
        supportPromptOpen: 1,
      },
      base(),
    );
    expect(merged.prompt).toBe("");
    expect(merged.inputImages.slice(0, 3)).toEqual([
      { id: "ok", dataUrl: "" },
      { id: "ok2", dataUrl: "data:x" },
      { id: "n0", dataUrl: "" },
    ]);
    expect(merged.inputImages).toHaveLength(16);
    expect(merged.dismissedCodexCliPrompts).toEqual([]);
    expect(merged.supportPromptOpen).toBe(true);
    expect([merged.supportPromptDismissed, merged.supportPromptSkippedForImportedData]).toEqual([
      false,
      false,
    ]);
  });
});

describe("StorePersistence", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function persistence(put = vi.fn(async (_key: string, _value: unknown) => undefined)) {
    let current = stored();
    const saving = new StorePersistence(() => current, put);
    return { saving, put, setState: (next: PersistedFields) => (current = next) };
  }

  it("saves nothing before it is enabled, then once 50 ms after enabling", () => {
    const { saving, put } = persistence();
    saving.handleChange();
    vi.advanceTimersByTime(1000);
    expect(put).not.toHaveBeenCalled();
    saving.enable();
    vi.advanceTimersByTime(49);
    expect(put).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(put.mock.calls.map(([key]) => key)).toEqual(["settings", "appState"]);
  });

  it("gives one pair of saves for a burst of changes, with the state of its moment", () => {
    const { saving, put, setState } = persistence();
    saving.enable();
    for (let i = 0; i < 20; i += 1) {
      setState(stored({ prompt: `p${i}` }));
      saving.handleChange();
      vi.advanceTimersByTime(2);
    }
    vi.advanceTimersByTime(50);
    expect(put).toHaveBeenCalledTimes(2);
    expect(put.mock.calls[0][1]).toEqual(defaultSettings());
    expect((put.mock.calls[1][1] as { prompt: string }).prompt).toBe("p19");
  });

  it("drops a failed save and saves again on the next change", async () => {
    const put = vi.fn(async () => {
      throw "database error: database is locked";
    });
    const { saving } = persistence(put);
    saving.enable();
    await vi.advanceTimersByTimeAsync(50);
    saving.handleChange();
    await vi.advanceTimersByTimeAsync(50);
    expect(put).toHaveBeenCalledTimes(4);
  });
});

describe("the store's saving", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.__VARDELLE__;
  });

  it("writes both keys through put_settings after store changes once enabled", async () => {
    const { enablePersistence } = await import("./appStore");
    const calls: Array<[string, Record<string, unknown>]> = [];
    window.__VARDELLE__ = { invoke: async (cmd, args) => void calls.push([cmd, args]) };
    useAppStore.getState().setPrompt("before hydration");
    vi.advanceTimersByTime(100);
    expect(calls).toEqual([]);
    enablePersistence(putSettings);
    useAppStore.getState().setSearchQuery("cat");
    useAppStore.getState().setFilterFavorite(true);
    vi.advanceTimersByTime(50);
    expect(calls.map(([cmd, args]) => [cmd, args.key])).toEqual([
      ["put_settings", "settings"],
      ["put_settings", "appState"],
    ]);
    expect((calls[1][1].value as { prompt: string }).prompt).toBe("before hydration");
    useAppStore.setState(initialAppState());
    vi.advanceTimersByTime(50);
    expect(calls).toHaveLength(4);
  });
});
