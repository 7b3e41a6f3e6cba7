import { describe, expect, it } from "vitest";
import { defaultProfile, normalizeSettings, type SettingsProfile, type TaskRecord } from "./records";
import { committedCompression, committedCount, deriveComposer } from "./composerModel";
import { taskRecord } from "../test/testTasks";

describe("committedCount", () => {
  it.each([
    ["7", 1, 5],
    ["", 3, 1],
    ["   ", 3, 1],
    ["2.5", 1, 2],
    ["-3", 4, 1],
    ["0", 4, 1],
    ["abc", 4, 4],
    [" 3 ", 1, 3],
  ])("%j with n %i stores %i", (text, n, expected) => {
    expect(committedCount(text, n, 5)).toBe(expected);
  });
});

describe("committedCompression", () => {
  it.each<[string, number | null, { text: string; value: number | null | undefined }]>([
    ["150", null, { text: "150", value: 150 }],
    ["  ", 80, { text: "", value: null }],
    ["abc", 80, { text: "80", value: undefined }],
    ["abc", null, { text: "", value: undefined }],
    ["07", 80, { text: "7", value: 7 }],
    ["-5", 80, { text: "-5", value: -5 }],
  ])("%j with %j gives %j", (text, current, expected) => {
    expect(committedCompression(text, current)).toEqual(expected);
  });
});

describe("deriveComposer", () => {
  const openai: SettingsProfile = { ...defaultProfile(), id: "a", hasApiKey: true };
  const gemini: SettingsProfile = { ...defaultProfile(), id: "g", type: "gemini", hasApiKey: true };
  const settings = (change: object = {}) =>
    normalizeSettings({ profiles: [openai, gemini], activeProfileId: "a", ...change });
  const base = { reusedTaskApiProfileId: null, tasks: [] as TaskRecord[], prompt: "x", referenceCount: 0 };

  it("uses the default profile, unconfigured, when none is listed", () => {
    const derived = deriveComposer({ ...base, settings: normalizeSettings({}) });
    expect(derived.effectiveProfile.id).toBe("default-backend");
    expect(derived.configured).toBe(false);
    expect(derived.canSubmit).toBe(false);
  });

  it.each([
    ["reuse off", false, "g", "a", 16],
    ["reuse on", true, "g", "g", 14],
    ["reused profile gone", true, "missing", "a", 16],
  ])("%s", (_name, reuse, reusedId, effectiveId, limit) => {
    const derived = deriveComposer({
      ...base,
      settings: settings({ reuseTaskApiProfileTemporarily: reuse }),
      reusedTaskApiProfileId: reusedId,
    });
    expect(derived.effectiveProfile.id).toBe(effectiveId);
    expect(derived.referenceLimit).toBe(limit);
    expect(derived.effectiveSettings.activeProfileId).toBe(effectiveId);
  });

  it.each([
    ["a blank prompt", { prompt: " \n " }, false],
    ["a running task", { tasks: [taskRecord({ status: "running" })] }, false],
    ["too many references", { referenceCount: 17 }, false],
    ["at the limit", { referenceCount: 16 }, true],
  ])("cannot submit with %s", (_name, change, expected) => {
    expect(deriveComposer({ ...base, settings: settings(), ...change }).canSubmit).toBe(expected);
  });

  it("adb applies only to openai profiles", () => {
    const adb = { ...openai, mode: "adb" as const };
    expect(
      deriveComposer({ ...base, settings: normalizeSettings({ profiles: [adb], activeProfileId: "a" }) })
        .isAdb,
    ).toBe(true);
    const geminiAdb = { ...gemini, mode: "adb" as const };
    const derived = deriveComposer({
      ...base,
      settings: normalizeSettings({ profiles: [geminiAdb], activeProfileId: "g" }),
    });
    expect([derived.isGemini, derived.isAdb]).toEqual([true, false]);
  });
});
