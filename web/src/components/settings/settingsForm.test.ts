import { describe, expect, it } from "vitest";
import type { ProviderProfile } from "../../lib/providerProfile";
import {
  activeIdIn,
  checkProfileForm,
  emptyProfileForm,
  formForActive,
  profileEntryLabel,
  profileFormOf,
  profileInputOf,
  readRetriesText,
  shownImageFolder,
  withFormChange,
  withPreset,
  type ProfileForm,
} from "./settingsForm";

const backendProfile = (overrides: Partial<ProviderProfile> = {}): ProviderProfile => ({
  id: "p1",
  name: "甲",
  type: "openai",
  baseUrl: "https://api.openai.com/v1/",
  model: "gpt-image-2",
  mode: "normal",
  hasApiKey: true,
  ...overrides,
});

const form = (overrides: Partial<ProfileForm> = {}): ProfileForm => ({ ...emptyProfileForm(), ...overrides });

describe("profileFormOf", () => {
  it.each([
    ["an openai profile", {}, { type: "openai", model: "gpt-image-2", mode: "normal" }],
    ["a model with blanks around it", { model: "  gpt-image-2.5-flare " }, { model: "gpt-image-2.5-flare" }],
    ["a blank model", { model: "   " }, { model: "gpt-image-2" }],
    [
      "a gemini profile with any model and mode",
      { type: "gemini", model: "x", mode: "adb" },
      { type: "gemini", model: "gemini-3.1-flash-image", mode: "adb" },
    ],
    ["an unknown type and mode", { type: "GEMINI", mode: "ADB" }, { type: "openai", mode: "normal" }],
    [
      "a preset URL in capitals without its slash",
      { baseUrl: " HTTPS://US.API.OPENAI.COM/v1 " },
      { baseUrl: "https://us.api.openai.com/v1/" },
    ],
    [
      "a URL that matches no preset",
      { baseUrl: "https://other.example/" },
      { baseUrl: "https://api.openai.com/v1/" },
    ],
    [
      "a gemini profile at a URL that matches no preset shows the Gemini preset",
      { type: "gemini", baseUrl: "https://other.example/" },
      { baseUrl: "https://generativelanguage.googleapis.com/v1beta/" },
    ],
    [
      "a gemini profile at an OpenAI preset shows the Gemini preset",
      { type: "gemini", baseUrl: "https://eu.api.openai.com/v1/" },
      { baseUrl: "https://generativelanguage.googleapis.com/v1beta/" },
    ],
  ] as [string, Record<string, string>, Partial<ProfileForm>][])("%s", (_case, overrides, expected) => {
    // The backend's answer is outside input: types and modes are not trusted to be the two known values.
    const result = profileFormOf(backendProfile(overrides as Partial<ProviderProfile>));
    expect(result).toMatchObject({ id: "p1", name: "甲", apiKey: "", hasApiKey: true, ...expected });
  });
});

describe("checkProfileForm", () => {
  it.each([
    ["blank name wins over everything", { name: " ", model: "", apiKey: "" }, "请填写配置名称。"],
    ["blank model", { model: "  " }, "请填写模型 ID。"],
    ["new without key", { apiKey: "  " }, "创建配置时必须填写 API Key。"],
    ["new with key", { apiKey: "sk" }, null],
    [
      "existing without a stored key",
      { id: "p1", hasApiKey: false },
      "当前配置还没有 API Key，请填写后保存。",
    ],
    ["existing without a stored key, key typed", { id: "p1", hasApiKey: false, apiKey: "sk" }, null],
    ["existing with a stored key", { id: "p1", hasApiKey: true }, null],
  ])("%s", (_case, overrides, expected) => {
    expect(checkProfileForm(form(overrides))).toBe(expected);
  });
});

describe("profileInputOf", () => {
  it("keeps the key order, trims name, URL and model, and sends the key untrimmed on create", () => {
    const input = profileInputOf(
      form({ name: " 甲 ", baseUrl: " https://x.example/ ", model: " m ", mode: "adb", apiKey: " k " }),
    );
    expect(JSON.stringify(input)).toBe(
      '{"name":"甲","type":"openai","baseUrl":"https://x.example/","model":"m","mode":"adb","apiKey":" k "}',
    );
  });

  it.each([
    ["create with an empty key still sends it", { id: null, apiKey: "" }, true],
    ["update with a blank key leaves it out", { id: "p1", apiKey: "  " }, false],
    ["update with a key sends it", { id: "p1", apiKey: "k" }, true],
  ])("%s", (_case, overrides, sent) => {
    expect("apiKey" in profileInputOf(form(overrides))).toBe(sent);
  });

  it("writes a gemini profile with the gemini model and mode normal", () => {
    expect(profileInputOf(form({ type: "gemini", model: "gpt-image-2", mode: "adb" }))).toMatchObject({
      model: "gemini-3.1-flash-image",
      mode: "normal",
    });
  });
});

describe("withPreset", () => {
  const second = "https://us.api.openai.com/v1/";
  it.each([
    ["a preset label", "OpenAI", "OpenAI 美国区"],
    ["a blank name", "  ", "OpenAI 美国区"],
    ["a typed name", "我的", "我的"],
    ["a preset label with a blank", "OpenAI ", "OpenAI "],
  ])("renames %s as %j", (_case, name, expected) => {
    const next = withPreset(form({ name }), second);
    expect(next).toMatchObject({ name: expected, baseUrl: second });
  });
});

describe("withFormChange", () => {
  const GEMINI = "https://generativelanguage.googleapis.com/v1beta/";
  const OPENAI = "https://api.openai.com/v1/";
  const EU = "https://eu.api.openai.com/v1/";
  it.each([
    [
      "openai to gemini moves to the Gemini preset",
      form(),
      { type: "gemini" },
      { baseUrl: GEMINI, name: "Gemini" },
    ],
    [
      "gemini back to openai moves to the OpenAI preset",
      form({ type: "gemini", baseUrl: GEMINI, name: "Gemini" }),
      { type: "openai" },
      { baseUrl: OPENAI, name: "OpenAI" },
    ],
    [
      "a typed name stays when the preset moves",
      form({ name: "我的" }),
      { type: "gemini" },
      { baseUrl: GEMINI, name: "我的" },
    ],
    [
      "a preset of the same API stays",
      form({ baseUrl: EU, name: "OpenAI 欧洲区" }),
      { type: "openai" },
      { baseUrl: EU, name: "OpenAI 欧洲区" },
    ],
    [
      "other fields leave the preset alone",
      form({ type: "gemini" }),
      { name: "x" },
      { baseUrl: OPENAI, name: "x" },
    ],
  ] as [string, ProfileForm, Partial<ProfileForm>, Partial<ProfileForm>][])(
    "%s",
    (_case, before, change, expected) => {
      expect(withFormChange(before, change)).toMatchObject({ ...change, ...expected });
    },
  );

  it("makes 新建 → gemini → save a profile aimed at the Gemini API", () => {
    const input = profileInputOf(withFormChange(emptyProfileForm(), { type: "gemini", apiKey: "k" }));
    expect(input).toMatchObject({
      type: "gemini",
      baseUrl: GEMINI,
      model: "gemini-3.1-flash-image",
      mode: "normal",
    });
  });
});

describe("active profile and its form", () => {
  const list = [backendProfile({ id: "a", name: "甲" }), backendProfile({ id: "b", name: "乙" })];
  it.each([
    ["kept when listed", list, "b", "b"],
    ["the first when not listed", list, "zz", "a"],
    ["the first when none is preferred", list, "", "a"],
    ["empty without profiles", [], "b", ""],
  ])("%s", (_case, profiles, preferred, expected) => {
    expect(activeIdIn(profiles, preferred)).toBe(expected);
  });

  it("forms the named profile, else the first, else the empty form", () => {
    expect(formForActive(list, "b").name).toBe("乙");
    expect(formForActive(list, "zz").name).toBe("甲");
    expect(formForActive([], "")).toEqual(emptyProfileForm());
  });
});

describe("small readers", () => {
  it.each([
    ["", 0],
    ["0", 0],
    ["3", 3],
    ["5", 3],
    ["-2", 0],
    ["2.5", null],
    ["abc", null],
  ])("retries %j read as %j", (text, expected) => {
    expect(readRetriesText(text)).toBe(expected);
  });

  it("labels list entries with name, type, preset and mode", () => {
    expect(profileEntryLabel(backendProfile({ mode: "adb", baseUrl: "https://us.api.openai.com/v1" }))).toBe(
      "甲 · openai · OpenAI 美国区 · adb",
    );
    expect(profileEntryLabel(backendProfile({ type: "gemini", mode: "adb" }))).toBe(
      "甲 · gemini · OpenAI · gemini",
    );
  });

  it.each([
    ["  /pics  ", "/default", "/pics"],
    ["   ", "/default", "/default"],
    ["", "", "浏览器存储"],
  ])("folder %j with default %j shows %j", (local, fallback, expected) => {
    expect(shownImageFolder(local, fallback)).toBe(expected);
  });
});
