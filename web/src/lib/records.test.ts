import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ProviderPresets,
  adbModelName,
  checkProfileForSubmit,
  defaultParams,
  defaultProfile,
  defaultSettings,
  getActiveProfile,
  normalizeMaxRetries,
  normalizeProfile,
  normalizeSettings,
  presetBaseUrlFor,
  presetLabelFor,
  presetProviderTypeFor,
  firstPresetOfType,
} from "./records";

const SETTINGS_KEYS = [
  "backendBaseUrl",
  "baseUrl",
  "apiKey",
  "model",
  "timeout",
  "apiMaxRetries",
  "apiMode",
  "codexCli",
  "apiProxy",
  "customProviders",
  "clearInputAfterSubmit",
  "persistInputOnRestart",
  "reuseTaskApiProfileTemporarily",
  "localImageDirectory",
  "alwaysShowRetryButton",
  "enterSubmit",
  "profiles",
  "activeProfileId",
];

const PROFILE_KEYS = [
  "id",
  "name",
  "type",
  "provider",
  "baseUrl",
  "apiKey",
  "model",
  "mode",
  "timeout",
  "apiMode",
  "codexCli",
  "apiProxy",
  "hasApiKey",
];

describe("defaults", () => {
  it("gives the documented default settings, in field order, for anything that is not an object", () => {
    const expected = {
      backendBaseUrl: "http://127.0.0.1:8788",
      baseUrl: "",
      apiKey: "",
      model: "gpt-image-2",
      timeout: 1800,
      apiMaxRetries: 1,
      apiMode: "images",
      codexCli: false,
      apiProxy: false,
      customProviders: [],
      clearInputAfterSubmit: false,
      persistInputOnRestart: true,
      reuseTaskApiProfileTemporarily: false,
      localImageDirectory: "",
      alwaysShowRetryButton: false,
      enterSubmit: false,
      profiles: [],
      activeProfileId: "",
    };
    for (const input of [null, undefined, [], "settings", 42, true]) {
      const settings = normalizeSettings(input);
      expect(settings).toEqual(expected);
      expect(Object.keys(settings)).toEqual(SETTINGS_KEYS);
    }
    expect(defaultSettings()).toEqual(expected);
  });

  it("hands out fresh copies", () => {
    const a = defaultSettings();
    a.profiles.push(defaultProfile());
    a.backendBaseUrl = "changed";
    expect(defaultSettings().profiles).toEqual([]);
    expect(defaultSettings().backendBaseUrl).toBe("http://127.0.0.1:8788");
    const p = defaultParams();
    p.n = 4;
    expect(defaultParams()).toEqual({
      size: "auto",
      quality: "auto",
      output_format: "png",
      output_compression: null,
      moderation: "auto",
      n: 1,
      geminiVariant: "flash",
      geminiAspectRatio: "1:1",
      geminiResolution: "2k",
    });
    expect(defaultProfile()).not.toBe(defaultProfile());
  });
});

describe("normalizeSettings", () => {
  it.each([
    [" http://127.0.0.1:8788///", "http://127.0.0.1:8788"],
    ["https://host.test/base/", "https://host.test/base"],
    ["", "http://127.0.0.1:8788"],
    ["   ", "http://127.0.0.1:8788"],
    [42, "http://127.0.0.1:8788"],
    [null, "http://127.0.0.1:8788"],
    // Only slashes: stripping them must not leave an empty base URL.
    ["///", "http://127.0.0.1:8788"],
    [" / ", "http://127.0.0.1:8788"],
    // A blank between trailing slashes goes too, so a second normalisation finds nothing left to change.
    ["http://127.0.0.1:8788/ /", "http://127.0.0.1:8788"],
    [" https://host.test/ / /\t", "https://host.test"],
    ["/ /", "http://127.0.0.1:8788"],
  ])("backendBaseUrl %j becomes %j", (input, expected) => {
    expect(normalizeSettings({ backendBaseUrl: input }).backendBaseUrl).toBe(expected);
  });

  it.each([
    [2.5, 1],
    ["2", 1],
    [7, 3],
    [-1, 0],
    [0, 0],
    [3, 3],
    [NaN, 1],
    [Infinity, 1],
    [undefined, 1],
  ])("apiMaxRetries %j becomes %j", (input, expected) => {
    expect(normalizeSettings({ apiMaxRetries: input }).apiMaxRetries).toBe(expected);
    expect(normalizeMaxRetries(input)).toBe(expected);
  });

  it("keeps booleans, replaces non-booleans with defaults and keeps a directory string untrimmed", () => {
    const settings = normalizeSettings({
      clearInputAfterSubmit: true,
      persistInputOnRestart: "no",
      reuseTaskApiProfileTemporarily: 1,
      alwaysShowRetryButton: true,
      enterSubmit: null,
      localImageDirectory: "  /pictures/out ",
    });
    expect(settings.clearInputAfterSubmit).toBe(true);
    expect(settings.persistInputOnRestart).toBe(true);
    expect(settings.reuseTaskApiProfileTemporarily).toBe(false);
    expect(settings.alwaysShowRetryButton).toBe(true);
    expect(settings.enterSubmit).toBe(false);
    expect(settings.localImageDirectory).toBe("  /pictures/out ");
    expect(normalizeSettings({ localImageDirectory: 5 }).localImageDirectory).toBe("");
  });

  it("mirrors the active profile and forces the constant fields", () => {
    const settings = normalizeSettings({
      profiles: [
        { id: "a", name: "A", baseUrl: "https://a.test", model: "m-a", timeout: 60 },
        { id: "b", name: "B", baseUrl: " https://b.test ", model: "m-b", timeout: 90 },
      ],
      activeProfileId: "b",
      baseUrl: "https://stale.test",
      model: "stale",
      apiKey: "sk-secret",
      apiMode: "responses",
      codexCli: true,
      apiProxy: true,
      customProviders: [{ id: "x" }],
      providerOrder: ["a"],
      responseFormatB64Json: true,
    });
    expect(settings.activeProfileId).toBe("b");
    expect(settings.baseUrl).toBe("https://b.test");
    expect(settings.model).toBe("m-b");
    expect(settings.timeout).toBe(90);
    expect(settings.apiKey).toBe("");
    expect(settings.apiMode).toBe("images");
    expect(settings.codexCli).toBe(false);
    expect(settings.apiProxy).toBe(false);
    expect(settings.customProviders).toEqual([]);
    expect(Object.keys(settings)).toEqual(SETTINGS_KEYS);
    expect(JSON.stringify(settings)).not.toContain("sk-secret");
  });

  it("keeps a finite timeout and falls back to the active profile's otherwise", () => {
    const profiles = [{ id: "a", timeout: 120 }];
    expect(normalizeSettings({ profiles, timeout: 30 }).timeout).toBe(30);
    expect(normalizeSettings({ profiles, timeout: "30" }).timeout).toBe(120);
    expect(normalizeSettings({ profiles, timeout: Infinity }).timeout).toBe(120);
    expect(normalizeSettings({ timeout: null }).timeout).toBe(1800);
  });

  it("chooses the active profile id among the listed profiles", () => {
    const profiles = [{ id: "a" }, { id: "b" }];
    expect(normalizeSettings({ profiles, activeProfileId: "b" }).activeProfileId).toBe("b");
    expect(normalizeSettings({ profiles, activeProfileId: "zzz" }).activeProfileId).toBe("a");
    expect(normalizeSettings({ profiles, activeProfileId: 7 }).activeProfileId).toBe("a");
    expect(normalizeSettings({ profiles: [], activeProfileId: "a" }).activeProfileId).toBe("");
    expect(normalizeSettings({ profiles: "a,b" }).profiles).toEqual([]);
  });

  it("is idempotent", () => {
    const inputs = [
      null,
      { backendBaseUrl: " http://x.test:1/// ", apiMaxRetries: 9, timeout: 12.5 },
      { backendBaseUrl: "///" },
      { backendBaseUrl: "http://x.test/ /" },
      {
        profiles: [
          { id: " padded ", name: "  n ", base_url: " https://u.test/ ", apiKey: "k", type: "Gemini" },
          {},
        ],
        activeProfileId: "missing",
        localImageDirectory: " d ",
        extra: 1,
      },
    ];
    for (const input of inputs) {
      const once = normalizeSettings(input);
      expect(normalizeSettings(once)).toEqual(once);
      expect(JSON.stringify(normalizeSettings(JSON.parse(JSON.stringify(once))))).toBe(JSON.stringify(once));
    }
  });
});

describe("normalizeProfile", () => {
  it("fills every field in order from nothing", () => {
    const profile = normalizeProfile(undefined);
    expect(profile).toEqual(defaultProfile());
    expect(Object.keys(profile)).toEqual(PROFILE_KEYS);
  });

  it.each([
    ["gemini", "gemini"],
    ["Gemini", "openai"],
    ["GEMINI", "openai"],
    ["openai", "openai"],
    [undefined, "openai"],
  ])("type %j becomes %j", (type, expected) => {
    expect(normalizeProfile({ type }).type).toBe(expected);
  });

  it.each([
    ["adb", "adb"],
    ["ADB", "normal"],
    ["normal", "normal"],
    [3, "normal"],
  ])("mode %j becomes %j", (mode, expected) => {
    expect(normalizeProfile({ mode }).mode).toBe(expected);
  });

  it("keeps adb on a gemini profile", () => {
    expect(normalizeProfile({ type: "gemini", mode: "adb" })).toMatchObject({ type: "gemini", mode: "adb" });
  });

  it("replaces blank ids, names and models and keeps others unchanged", () => {
    expect(normalizeProfile({ id: "  ", name: "   ", model: "" })).toMatchObject({
      id: "default-backend",
      name: "默认配置",
      model: "gpt-image-2",
    });
    expect(normalizeProfile({ id: " x ", name: " N ", model: " m " })).toMatchObject({
      id: " x ",
      name: " N ",
      model: " m ",
    });
  });

  it("takes baseUrl before base_url and trims it", () => {
    expect(normalizeProfile({ base_url: " https://snake.test/ " }).baseUrl).toBe("https://snake.test/");
    expect(normalizeProfile({ baseUrl: "https://camel.test", base_url: "https://snake.test" }).baseUrl).toBe(
      "https://camel.test",
    );
    expect(normalizeProfile({ baseUrl: 5, base_url: "https://snake.test" }).baseUrl).toBe(
      "https://snake.test",
    );
  });

  it.each([
    [{ apiKey: "   " }, false],
    [{ apiKey: "sk-1" }, true],
    [{ apiKey: "sk-1", hasApiKey: false }, false],
    [{ hasApiKey: true }, true],
    [{ apiKey: 12 }, false],
  ])("hasApiKey of %j is %j and the key text is dropped", (input, expected) => {
    const profile = normalizeProfile(input);
    expect(profile.hasApiKey).toBe(expected);
    expect(profile.apiKey).toBe("");
  });

  it("finds the first of two profiles that fall back to the same id", () => {
    const profiles = [{ name: "first" }, { name: "second" }];
    const settings = normalizeSettings({ profiles, activeProfileId: "default-backend" });
    expect(settings.profiles.map((p) => p.id)).toEqual(["default-backend", "default-backend"]);
    expect(getActiveProfile(settings).name).toBe("first");
  });
});

describe("getActiveProfile and checkProfileForSubmit", () => {
  it("uses the default profile when there is none, whose check asks for an API key", () => {
    const active = getActiveProfile({ profiles: [], activeProfileId: "gone" });
    expect(active).toEqual(defaultProfile());
    expect(checkProfileForSubmit(active)).toBe("缺少 API Key");
  });

  it("falls back to the first profile", () => {
    expect(getActiveProfile({ profiles: [{ id: "a" }, { id: "b" }], activeProfileId: "c" }).id).toBe("a");
    expect(getActiveProfile({ profiles: [{ id: "a" }, { id: "b" }], activeProfileId: "b" }).id).toBe("b");
  });

  it.each([
    [{ id: " ", name: "", model: "", hasApiKey: false }, "请选择后端服务商配置"],
    [{ id: "a", name: " ", model: "", hasApiKey: false }, "缺少配置名称"],
    [{ id: "a", name: "n", model: "  ", hasApiKey: false }, "缺少模型 ID"],
    [{ id: "a", name: "n", model: "m", hasApiKey: false }, "缺少 API Key"],
    [{ id: "a", name: "n", model: "m", hasApiKey: true }, null],
    // Only a key known to be missing stops the submit.
    [{ id: "a", name: "n", model: "m" }, null],
    [{}, "请选择后端服务商配置"],
  ])("check of %j gives %j", (profile, expected) => {
    expect(checkProfileForSubmit(profile)).toBe(expected);
  });
});

describe("presets", () => {
  it("lists five https presets ending in a slash", () => {
    expect(ProviderPresets).toHaveLength(5);
    for (const preset of ProviderPresets) {
      expect(preset.baseUrl).toMatch(/^https:\/\/.+\/$/);
      expect(preset.label.trim()).not.toBe("");
    }
    expect(new Set(ProviderPresets.map((p) => p.baseUrl)).size).toBe(5);
  });

  it("are each run by the operator of the API they serve: OpenAI's own hosts, Google's Gemini API", () => {
    // A preset under any other domain could send the user's key to whoever holds that name. Google's
    // OpenAI-compatible endpoint serves the OpenAI images API for a Gemini key.
    const operators = {
      openai:
        /^https:\/\/(([a-z]{2}\.)?api\.openai\.com\/v1|generativelanguage\.googleapis\.com\/v1beta\/openai)\/$/,
      gemini: /^https:\/\/generativelanguage\.googleapis\.com\/v1beta\/$/,
    };
    for (const preset of ProviderPresets) {
      expect(preset.baseUrl).toMatch(operators[presetProviderTypeFor(preset.baseUrl)]);
    }
    expect(ProviderPresets[0].baseUrl).toBe("https://api.openai.com/v1/");
    expect(firstPresetOfType("openai")).toBe(ProviderPresets[0]);
    expect(firstPresetOfType("gemini").baseUrl).toBe("https://generativelanguage.googleapis.com/v1beta/");
  });

  it("matches ignoring blanks, trailing slashes and letter case, and falls back to the first", () => {
    const third = ProviderPresets[2];
    const shouted = ` ${third.baseUrl.replace(/\/+$/, "").toUpperCase()} `;
    expect(presetBaseUrlFor(shouted)).toBe(third.baseUrl);
    expect(presetLabelFor(shouted)).toBe(third.label);
    for (const other of ["", "https://elsewhere.test/", undefined]) {
      expect(presetBaseUrlFor(other)).toBe(ProviderPresets[0].baseUrl);
      expect(presetLabelFor(other)).toBe(ProviderPresets[0].label);
    }
  });
});

describe("adbModelName", () => {
  it("joins model and tier", () => {
    expect(adbModelName("high", "gpt-image-2.5-flare")).toBe("gpt-image-2.5-flare-high");
    expect(adbModelName("low")).toBe("gpt-image-2-low");
    expect(adbModelName("medium", "")).toBe("gpt-image-2-medium");
  });
});

describe("createTaskId", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("writes the time, the page's counter from 1 and four random base-36 characters", async () => {
    vi.resetModules();
    const { createTaskId } = await import("./records");
    const now = 1_765_000_000_000;
    const time = now.toString(36);
    const first = createTaskId(now);
    const second = createTaskId(now);
    expect(first).toMatch(new RegExp(`^${time}1[0-9a-z]{4}$`));
    expect(second).toMatch(new RegExp(`^${time}2[0-9a-z]{4}$`));
    expect(first.slice(0, -4)).not.toBe(second.slice(0, -4));
  });

  it("always has four random characters, even when the random source gives zeros", async () => {
    vi.resetModules();
    const zeros = ((array: ArrayBufferView) => array) as typeof crypto.getRandomValues;
    vi.spyOn(crypto, "getRandomValues").mockImplementation(zeros);
    const { createTaskId } = await import("./records");
    const id = createTaskId(36 ** 3);
    expect(id).toBe("1000" + "1" + "0000");
  });

  it("keeps the counter growing past base-36 digit boundaries", async () => {
    vi.resetModules();
    const { createTaskId } = await import("./records");
    let id = "";
    for (let i = 0; i < 36; i++) id = createTaskId(0);
    expect(id).toMatch(/^010[0-9a-z]{4}$/);
  });
});
