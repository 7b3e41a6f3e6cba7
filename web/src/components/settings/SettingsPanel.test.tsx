import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore, initialAppState } from "../../store/appStore";
import { normalizeSettings } from "../../lib/records";
import { taskRecord } from "../../test/testTasks";
import { FakeNativeStore, installFakeBridge, pngDataUrl } from "../../test/fakeNativeStore";
import { skipWithoutBackend, startLocalBackend, type LocalBackend } from "../../test/localBackend";
import { startProfileBackend, type ProfileBackend } from "../../test/profileBackend";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { SettingsPanel } from "./SettingsPanel";

let backend: ProfileBackend;
let native: FakeNativeStore;
let uninstall: () => void = () => {};

beforeAll(async () => {
  backend = await startProfileBackend();
});
afterAll(() => backend.close());

beforeEach(() => {
  backend.reset();
  useAppStore.setState(initialAppState());
  native = new FakeNativeStore();
  native.backendBaseUrl = backend.url;
  uninstall = installFakeBridge(native);
});
afterEach(() => {
  cleanup();
  uninstall();
});

const state = () => useAppStore.getState();

function mountPanel() {
  return render(
    <>
      <SettingsPanel />
      <ConfirmDialog />
    </>,
  );
}

function confirmButton(): HTMLButtonElement {
  return screen.getByRole("button", { name: "确认" }) as HTMLButtonElement;
}

/** Opens the panel and waits until the profile list has been read (or failed). */
async function openPanel() {
  act(() => state().setShowSettings(true));
  await waitFor(() => expect(confirmButton().disabled).toBe(false));
}

function group(name: string): HTMLElement {
  const field = document.querySelector<HTMLElement>(`[data-field="${name}"]`);
  if (!field) throw new Error(`no field ${name}`);
  return field;
}

function menuTrigger(container: HTMLElement): HTMLElement {
  return container.querySelector<HTMLElement>("[data-select-trigger]")!;
}

/** Opens the select menu inside `container` and picks the option with this label. */
function choose(container: HTMLElement, label: string) {
  const trigger = menuTrigger(container);
  fireEvent.mouseDown(trigger);
  fireEvent.click(trigger);
  fireEvent.click(within(container).getByRole("option", { name: label }));
}

function profileList(): HTMLElement {
  return screen.getByRole("region", { name: "服务商配置" });
}

function typeInto(label: string, text: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value: text } });
}

async function save() {
  fireEvent.click(screen.getByRole("button", { name: "保存" }));
  await waitFor(() => expect(screen.getByRole("button", { name: /保存/ }).textContent).toBe("保存"));
}

function requestsOf(method: string) {
  return backend.requests.filter((request) => request.method === method);
}

const SECOND_PRESET = { label: "OpenAI 美国区", baseUrl: "https://us.api.openai.com/v1/" };

describe("opening and closing", () => {
  it("renders nothing while closed and reads the URL, the default folder and the profiles on every opening", async () => {
    backend.seed([
      { id: "a", name: "甲", hasApiKey: true },
      { id: "b", name: "乙", type: "gemini", model: "gemini-3.1-flash-image" },
    ]);
    act(() => state().setSettings({ backendBaseUrl: "http://127.0.0.1:1" }));
    const { container } = mountPanel();
    expect(container.querySelector('[role="dialog"]')).toBeNull();

    await openPanel();
    expect(native.callsOf("get_default_image_directory")).toHaveLength(1);
    expect(requestsOf("GET")).toHaveLength(1);
    const settings = state().settings;
    expect(settings.backendBaseUrl).toBe(backend.url);
    expect(
      settings.profiles.map((profile) => [profile.id, profile.type, profile.timeout, profile.apiKey]),
    ).toEqual([
      ["a", "openai", 1800, ""],
      ["b", "gemini", 1800, ""],
    ]);
    expect(settings.activeProfileId).toBe("a");
    expect(menuTrigger(profileList()).textContent).toBe("甲 · openai · OpenAI · 普通");
    expect(screen.getByRole("heading", { name: "编辑配置" })).toBeTruthy();
    expect((screen.getByLabelText("名称") as HTMLInputElement).value).toBe("甲");

    const dialog = screen.getByRole("dialog");
    expect(dialog.closest("[data-no-drag-select]")?.className).toContain("z-50");
    expect(within(dialog).getByText("后端服务会随应用自动启动。")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(state().showSettings).toBe(false);
    expect(container.querySelector('[role="dialog"]')).toBeNull();

    // A profile made elsewhere in the meantime shows up at the next opening, and the active one stays.
    act(() => state().setSettings({ activeProfileId: "b" }));
    backend.profiles.push({ ...backend.profiles[0], id: "c", name: "丙" });
    await openPanel();
    expect(native.callsOf("get_default_image_directory")).toHaveLength(2);
    expect(requestsOf("GET")).toHaveLength(2);
    expect(state().settings.profiles.map((profile) => profile.id)).toEqual(["a", "b", "c"]);
    expect(state().settings.activeProfileId).toBe("b");
    expect(menuTrigger(profileList()).textContent).toBe("乙 · gemini · OpenAI · gemini");
  });

  it("closes on the backdrop and on Escape, and shows the last tab used at the next opening", async () => {
    mountPanel();
    await openPanel();
    expect(screen.getByRole("tab", { name: "API" }).getAttribute("aria-selected")).toBe("true");

    fireEvent.click(screen.getByRole("tab", { name: "数据" }));
    fireEvent.click(screen.getByTestId("settings-backdrop"));
    expect(state().showSettings).toBe(false);

    act(() => state().setShowSettings(true));
    expect(screen.getByRole("tab", { name: "数据" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("button", { name: "清空所选数据" })).toBeTruthy();
    await waitFor(() => expect(requestsOf("GET")).toHaveLength(2));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(state().showSettings).toBe(false);
  });

  it("outside the desktop window lists the profiles at the configured URL, trimmed of its trailing slashes", async () => {
    uninstall();
    backend.seed([{ id: "a", name: "甲" }]);
    act(() => state().setSettings({ backendBaseUrl: `${backend.url}///` }));
    mountPanel();
    await openPanel();
    expect(state().settings.backendBaseUrl).toBe(backend.url);
    expect(requestsOf("GET")).toHaveLength(1);
    expect(state().settings.profiles).toHaveLength(1);
  });

  it("keeps the typed key out of the key field's attributes, and still sends it", async () => {
    mountPanel();
    await openPanel();
    const field = screen.getByLabelText("API Key") as HTMLInputElement;
    typeInto("API Key", "sk-quiet-typed");
    expect(field.value).toBe("sk-quiet-typed");
    expect(field.getAttribute("value")).toBeNull();
    expect(document.querySelector('input[value^="sk-q"]')).toBeNull();
    await save();
    expect(backend.keys.get(state().settings.activeProfileId)).toBe("sk-quiet-typed");
    expect(field.value).toBe("");
    expect(field.hasAttribute("value")).toBe(false);
  });

  it("shows the host's own text when it cannot start the backend, and sends and writes nothing", async () => {
    // Whatever listens at the configured URL, another program or another instance's backend, hears nothing.
    native.backendBaseUrl = null;
    native.backendFailure = "后端服务资源不存在，请重新构建安装包";
    backend.seed([{ id: "other", name: "别人的配置" }]);
    const kept = normalizeSettings({ backendBaseUrl: backend.url, profiles: [{ id: "old", name: "旧" }] });
    act(() => state().setSettings({ backendBaseUrl: kept.backendBaseUrl, profiles: kept.profiles }));
    const before = state().settings;
    mountPanel();
    await openPanel();
    expect(screen.getByRole("alert").textContent).toBe("后端服务资源不存在，请重新构建安装包");
    expect(screen.getByText("暂无服务商配置。")).toBeTruthy();

    typeInto("API Key", "sk-typed-secret");
    await save();
    expect(screen.getByRole("alert").textContent).toBe("后端服务资源不存在，请重新构建安装包");
    expect(state().toast).toBeNull();

    fireEvent.click(confirmButton());
    await waitFor(() => expect(confirmButton().disabled).toBe(false));
    expect(screen.getByRole("alert").textContent).toBe("后端服务资源不存在，请重新构建安装包");
    expect(backend.requests).toEqual([]);
    expect(state().settings).toEqual(before);
  });

  it("names a connection that was never made in the system's words, not the web view's", async () => {
    const closed = await startProfileBackend();
    await closed.close();
    native.backendBaseUrl = closed.url;
    mountPanel();
    await openPanel();
    expect(screen.getByRole("alert").textContent).toBe(
      "无法连接本地后端服务，请稍后重试或在设置中刷新服务状态。",
    );
  });

  it("shows a failed listing in the red box, keeps the settings' copies, and lists again on 确认", async () => {
    act(() =>
      state().setSettings({
        profiles: normalizeSettings({ profiles: [{ id: "old", name: "旧" }] }).profiles,
        activeProfileId: "old",
      }),
    );
    backend.seed([{ id: "a", name: "甲" }]);
    backend.failNext("GET", { status: 502, json: { detail: ["上游不可用", { code: 7 }] } });
    mountPanel();
    await openPanel();
    expect(screen.getByRole("alert").textContent).toBe('上游不可用\n{"code":7}');
    expect(state().settings.profiles.map((profile) => profile.id)).toEqual(["old"]);
    expect(screen.getByText("暂无服务商配置。")).toBeTruthy();

    fireEvent.click(confirmButton());
    expect(confirmButton().disabled).toBe(true);
    await waitFor(() => expect(confirmButton().disabled).toBe(false));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(state().settings.profiles.map((profile) => profile.id)).toEqual(["a"]);
    expect(requestsOf("GET")).toHaveLength(2);
  });
});

describe("stored profiles the backend could not read", () => {
  it.each([
    [
      "none carried over",
      0,
      "无法读取已保存的服务商配置：数据文件已损坏，原文件已保留在 /data/backend.sqlite.damaged-17。\n" +
        "请重新创建服务商配置，并重新填写 API Key。",
    ],
    [
      "some carried over",
      1,
      "无法完整读取已保存的服务商配置：数据文件已损坏，原文件已保留在 /data/backend.sqlite.damaged-17。\n" +
        "已恢复其中 1 个配置；其余配置需要重新创建，并重新填写 API Key。",
    ],
  ])(
    "tells what was found and kept (%s), beside the list, and no more once the backend stops saying so",
    async (_case, carriedOver, text) => {
      const profiles =
        carriedOver > 0
          ? [
              {
                id: "kept",
                name: "留下的",
                type: "openai",
                baseUrl: "https://x.example/v1",
                model: "gpt-image-2",
                mode: "normal",
                hasApiKey: true,
              },
            ]
          : [];
      backend.failNext("GET", {
        json: { profiles, damagedStore: { keptAs: "/data/backend.sqlite.damaged-17", carriedOver } },
      });
      mountPanel();
      await openPanel();
      const notice = () => document.querySelector("[data-damaged-store]");
      expect(notice()?.textContent).toBe(text);
      expect(screen.queryByRole("alert")).toBeNull();
      expect(state().settings.profiles.map((profile) => profile.id)).toEqual(carriedOver > 0 ? ["kept"] : []);
      if (carriedOver === 0) expect(screen.getByText("暂无服务商配置。")).toBeTruthy();

      fireEvent.click(confirmButton());
      await waitFor(() => expect(confirmButton().disabled).toBe(false));
      expect(notice()).toBeNull();
    },
  );
});

describe("the profile form", () => {
  it.each([
    ["a blank name", { id: null }, { name: "   " }, "请填写配置名称。"],
    ["a new profile without a key", { id: null }, { apiKey: "   " }, "创建配置时必须填写 API Key。"],
    [
      "an existing profile that has no key yet",
      { id: "a", hasApiKey: false },
      {},
      "当前配置还没有 API Key，请填写后保存。",
    ],
  ])("stops %s before sending anything", async (_case, start, typed, text) => {
    if (start.id) backend.seed([{ id: start.id, name: "甲", hasApiKey: start.hasApiKey }]);
    mountPanel();
    await openPanel();
    if ("name" in typed) typeInto("名称", typed.name!);
    if ("apiKey" in typed) typeInto("API Key", typed.apiKey!);
    const before = backend.requests.length;
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(backend.requests.length).toBe(before);
  });

  it("creates a profile with the key as typed, makes it active and clears the typed key", async () => {
    mountPanel();
    await openPanel();
    expect(screen.getByRole("heading", { name: "创建配置" })).toBeTruthy();
    expect((screen.getByLabelText("名称") as HTMLInputElement).value).toBe("OpenAI");
    expect(screen.getByLabelText("API Key").getAttribute("placeholder")).toBe("必填");

    typeInto("名称", "  我的配置 ");
    typeInto("API Key", " sk-typed ");
    choose(group("模型模式"), "adb");
    expect(screen.getByTestId("adb-models").textContent).toContain(
      "gpt-image-2-lowgpt-image-2-mediumgpt-image-2-high",
    );
    choose(group("模型"), "gpt-image-2.5-flare");
    expect(screen.getByTestId("adb-models").textContent).toContain("gpt-image-2.5-flare-high");
    await save();

    const post = requestsOf("POST")[0];
    expect(JSON.stringify(post.body)).toBe(
      JSON.stringify({
        name: "我的配置",
        type: "openai",
        baseUrl: "https://api.openai.com/v1/",
        model: "gpt-image-2.5-flare",
        mode: "adb",
        apiKey: " sk-typed ",
      }),
    );
    expect(state().toast).toEqual({ message: "配置已创建", type: "success" });
    expect(state().settings.activeProfileId).toBe("pp-1");
    expect(state().settings.profiles.map((profile) => [profile.name, profile.hasApiKey])).toEqual([
      ["我的配置", true],
    ]);
    expect(JSON.stringify(state().settings)).not.toContain("sk-typed");
    expect(screen.getByRole("heading", { name: "编辑配置" })).toBeTruthy();
    expect((screen.getByLabelText("API Key") as HTMLInputElement).value).toBe("");
    expect(screen.getByLabelText("API Key").getAttribute("placeholder")).toBe("留空则保留原有密钥");
    // The save's URL refresh does not leave the backend check disabled.
    expect(confirmButton().disabled).toBe(false);
  });

  it("keeps what the user typed while the profile list was still loading", async () => {
    backend.seed([{ id: "a", name: "甲" }]);
    const release = backend.holdNext("GET");
    mountPanel();
    act(() => state().setShowSettings(true));
    await waitFor(() => expect(backend.requests.some((request) => request.method === "GET")).toBe(true));
    typeInto("API Key", "sk-typed-early");
    release();
    await waitFor(() => expect(confirmButton().disabled).toBe(false));
    expect((screen.getByLabelText("API Key") as HTMLInputElement).value).toBe("sk-typed-early");
    expect(state().settings.profiles.map((profile) => profile.id)).toEqual(["a"]);
  });

  it("updates without a key when none is typed, so the backend keeps the stored one", async () => {
    backend.seed([{ id: "a", name: "甲", hasApiKey: true }]);
    mountPanel();
    await openPanel();
    typeInto("名称", "甲二");
    await save();
    const put = requestsOf("PUT")[0];
    expect(put.path).toBe("/api/provider-profiles/a");
    expect(put.body).toEqual({
      name: "甲二",
      type: "openai",
      baseUrl: "https://api.openai.com/v1/",
      model: "gpt-image-2",
      mode: "normal",
    });
    expect(backend.keys.get("a")).toBe("sk-seeded");
    expect(state().toast).toEqual({ message: "配置已更新", type: "success" });
    expect(menuTrigger(profileList()).textContent).toBe("甲二 · openai · OpenAI · 普通");
  });

  it("saves a gemini profile with the gemini model and mode normal whatever the form showed before", async () => {
    backend.seed([{ id: "a", name: "甲", mode: "adb", model: "gpt-image-2.5-sunburst" }]);
    mountPanel();
    await openPanel();
    choose(group("类型"), "gemini");
    expect(document.querySelector('[data-field="模型"]')).toBeNull();
    expect(screen.getByText(/比例与分辨率会作为 imageConfig 传入/)).toBeTruthy();
    await save();
    expect(requestsOf("PUT")[0].body).toMatchObject({
      type: "gemini",
      model: "gemini-3.1-flash-image",
      mode: "normal",
    });
    expect(state().settings.profiles[0]).toMatchObject({
      type: "gemini",
      model: "gemini-3.1-flash-image",
      mode: "normal",
    });
  });

  it("shows a base URL that matches no preset as the first preset and saves it so", async () => {
    backend.seed([{ id: "a", name: "甲", baseUrl: "https://elsewhere.example/v1" }]);
    mountPanel();
    await openPanel();
    expect(menuTrigger(group("服务商")).textContent).toBe("OpenAI");
    await save();
    expect(requestsOf("PUT")[0].body).toMatchObject({ baseUrl: "https://api.openai.com/v1/" });
  });

  it("renames the form after a chosen preset only while its name is blank or a preset label", async () => {
    mountPanel();
    await openPanel();
    choose(group("服务商"), SECOND_PRESET.label);
    expect((screen.getByLabelText("名称") as HTMLInputElement).value).toBe(SECOND_PRESET.label);
    typeInto("名称", "   ");
    choose(group("服务商"), "OpenAI");
    expect((screen.getByLabelText("名称") as HTMLInputElement).value).toBe("OpenAI");
    typeInto("名称", "自己起的名字");
    choose(group("服务商"), SECOND_PRESET.label);
    expect((screen.getByLabelText("名称") as HTMLInputElement).value).toBe("自己起的名字");
    expect(menuTrigger(group("服务商")).textContent).toBe(SECOND_PRESET.label);
    typeInto("API Key", "sk-1");
    await save();
    expect(requestsOf("POST")[0].body).toMatchObject({
      name: "自己起的名字",
      baseUrl: SECOND_PRESET.baseUrl,
    });
  });

  it("shows the backend's error text when a save fails and changes nothing in the settings", async () => {
    backend.seed([{ id: "a", name: "甲" }]);
    mountPanel();
    await openPanel();
    const before = state().settings;
    backend.failNext("PUT", { status: 500, json: { error: { message: "存储失败" }, detail: "ignored" } });
    typeInto("名称", "甲二");
    await save();
    expect(screen.getByRole("alert").textContent).toBe("存储失败");
    expect(state().settings).toEqual(before);
    expect(confirmButton().disabled).toBe(false);
  });

  it("keeps the created profile in the form when the list read after the creation fails, so 保存 then updates it", async () => {
    mountPanel();
    await openPanel();
    typeInto("名称", "新配置");
    typeInto("API Key", "sk-first");
    backend.failNext("GET", { status: 503, json: { error: { message: "列表读取失败" } } });
    await save();
    expect(screen.getByRole("alert").textContent).toBe("列表读取失败");
    expect(backend.profiles.map((profile) => profile.id)).toEqual(["pp-1"]);
    expect(screen.getByRole("heading", { name: "编辑配置" })).toBeTruthy();
    expect((screen.getByLabelText("API Key") as HTMLInputElement).value).toBe("");
    expect(screen.getByLabelText("API Key").getAttribute("placeholder")).toBe("留空则保留原有密钥");

    typeInto("名称", "新配置二");
    await save();
    expect(requestsOf("POST")).toHaveLength(1);
    expect(requestsOf("PUT").map((request) => request.path)).toEqual(["/api/provider-profiles/pp-1"]);
    expect(requestsOf("PUT")[0].body).not.toHaveProperty("apiKey");
    expect(backend.profiles.map((profile) => [profile.id, profile.name])).toEqual([["pp-1", "新配置二"]]);
    expect(backend.keys.get("pp-1")).toBe("sk-first");
    expect(state().settings.activeProfileId).toBe("pp-1");
    expect(state().toast).toEqual({ message: "配置已更新", type: "success" });
  });

  it("choosing a list entry makes it active and loads it into the form; 新建 resets the form", async () => {
    backend.seed([
      { id: "a", name: "甲" },
      { id: "b", name: "乙", baseUrl: SECOND_PRESET.baseUrl, hasApiKey: false },
    ]);
    mountPanel();
    await openPanel();
    choose(profileList(), "乙 · openai · OpenAI 美国区 · 普通");
    expect(state().settings.activeProfileId).toBe("b");
    expect((screen.getByLabelText("名称") as HTMLInputElement).value).toBe("乙");
    expect(screen.getByLabelText("API Key").getAttribute("placeholder")).toBe("必填");

    fireEvent.click(screen.getByRole("button", { name: "新建" }));
    expect(screen.getByRole("heading", { name: "创建配置" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "删除配置" })).toBeNull();
    expect(state().settings.activeProfileId).toBe("b");
  });
});

describe("deleting profiles", () => {
  it("asks first, then makes the first remaining profile active when the active one goes", async () => {
    backend.seed([
      { id: "a", name: "甲" },
      { id: "b", name: "乙" },
      { id: "c", name: "丙" },
    ]);
    mountPanel();
    await openPanel();
    choose(profileList(), "乙 · openai · OpenAI · 普通");
    fireEvent.mouseDown(menuTrigger(profileList()));
    fireEvent.click(menuTrigger(profileList()));
    const entry = within(profileList()).getByRole("option", { name: /^乙/ });
    fireEvent.click(within(entry).getByRole("button", { name: "删除" }));
    expect(state().settings.activeProfileId).toBe("b");

    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).getByText("删除配置")).toBeTruthy();
    expect(dialog.textContent).toContain("确定删除服务商配置「乙」吗？");
    fireEvent.click(within(dialog).getByRole("button", { name: "确认删除" }));
    await waitFor(() => expect(state().toast).toEqual({ message: "配置已删除", type: "success" }));

    expect(requestsOf("DELETE")[0].path).toBe("/api/provider-profiles/b");
    expect(state().settings.profiles.map((profile) => profile.id)).toEqual(["a", "c"]);
    expect(state().settings.activeProfileId).toBe("a");
    expect((screen.getByLabelText("名称") as HTMLInputElement).value).toBe("甲");
  });

  it("keeps a form that shows another remaining profile", async () => {
    backend.seed([
      { id: "a", name: "甲" },
      { id: "b", name: "乙" },
    ]);
    mountPanel();
    await openPanel();
    choose(profileList(), "乙 · openai · OpenAI · 普通");
    typeInto("名称", "乙（未保存）");
    act(() => state().setSettings({ activeProfileId: "a" }));
    fireEvent.mouseDown(menuTrigger(profileList()));
    fireEvent.click(menuTrigger(profileList()));
    const entry = within(profileList()).getByRole("option", { name: /^甲/ });
    fireEvent.click(within(entry).getByRole("button", { name: "删除" }));
    fireEvent.click(screen.getByRole("button", { name: "确认删除" }));
    await waitFor(() => expect(state().toast?.message).toBe("配置已删除"));
    expect((screen.getByLabelText("名称") as HTMLInputElement).value).toBe("乙（未保存）");
    expect(state().settings.activeProfileId).toBe("b");
  });

  it("deleting the last profile through the form's button leaves the empty form", async () => {
    backend.seed([{ id: "a", name: "甲" }]);
    mountPanel();
    await openPanel();
    fireEvent.click(screen.getByRole("button", { name: "删除配置" }));
    expect(screen.getByRole("alertdialog").textContent).toContain("「甲」");
    fireEvent.click(screen.getByRole("button", { name: "确认删除" }));
    await waitFor(() => expect(screen.getByText("暂无服务商配置。")).toBeTruthy());
    expect(screen.getByRole("heading", { name: "创建配置" })).toBeTruthy();
    expect(state().settings.profiles).toEqual([]);
    expect(state().settings.activeProfileId).toBe("");
  });

  it("shows a failed delete as an error toast and leaves the list and the settings as they were", async () => {
    backend.seed([
      { id: "a", name: "甲" },
      { id: "b", name: "乙" },
    ]);
    mountPanel();
    await openPanel();
    const before = state().settings;
    backend.failNext("DELETE", { status: 409, text: "配置正在使用" });
    fireEvent.click(screen.getByRole("button", { name: "删除配置" }));
    fireEvent.click(screen.getByRole("button", { name: "确认删除" }));
    await waitFor(() => expect(state().toast).toEqual({ message: "配置正在使用", type: "error" }));
    expect(state().settings).toEqual(before);
    expect(backend.profiles).toHaveLength(2);
    expect(confirmButton().disabled).toBe(false);
  });
});

describe("the retries field", () => {
  it.each([
    ["2", 2],
    ["5", 3],
    ["-2", 0],
    ["", 0],
    ["1.5", 1],
  ])("%j stores %i", async (text, stored) => {
    mountPanel();
    await openPanel();
    const input = screen.getByLabelText("API 重试次数") as HTMLInputElement;
    expect(input.value).toBe("1");
    fireEvent.change(input, { target: { value: text } });
    fireEvent.blur(input);
    expect(state().settings.apiMaxRetries).toBe(stored);
  });

  // The engine reports a half-typed number ("-", "1e") as an empty value with validity.badInput set, for as
  // long as the text stays half-typed.
  function typeHalfNumber(input: HTMLInputElement) {
    Object.defineProperty(input, "validity", { configurable: true, value: { badInput: true } });
    fireEvent.change(input, { target: { value: "" } });
  }
  function typeNumber(input: HTMLInputElement, text: string) {
    delete (input as { validity?: unknown }).validity;
    fireEvent.change(input, { target: { value: text } });
  }

  it.each([
    { typed: "-2", completed: "-2", stored: 0, shownAfter: "0" },
    { typed: "1e", completed: null, stored: 1, shownAfter: "1" },
  ])(
    "$typed: the half-typed start is left as typed and stores nothing",
    async ({ completed, stored, shownAfter }) => {
      act(() => state().setSettings({ apiMaxRetries: 1 }));
      mountPanel();
      await openPanel();
      const input = screen.getByLabelText("API 重试次数") as HTMLInputElement;
      fireEvent.focus(input);
      typeHalfNumber(input);
      expect(input.value).toBe("");
      expect(state().settings.apiMaxRetries).toBe(1);
      if (completed !== null) {
        typeNumber(input, completed);
        expect(input.value).toBe(completed);
      }
      fireEvent.blur(input);
      expect(state().settings.apiMaxRetries).toBe(stored);
      expect(input.value).toBe(shownAfter);
    },
  );

  // A pinyin input method typing over the selected text, as WebKitGTK reports it: the selection deleted as a
  // step of the composition, then the committed text put in (a full-width digit the field cannot read), then
  // the composition's end. The web view's editing commands retype text; here they act on the field's value.
  describe("typed through an input method", () => {
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    function composingStep(input: HTMLInputElement, value: string, badInput: boolean) {
      Object.defineProperty(input, "validity", { configurable: true, value: { badInput } });
      setValue.call(input, value);
      act(() => {
        input.dispatchEvent(new InputEvent("input", { bubbles: true, isComposing: true }));
      });
    }
    function retypingEditor(input: HTMLInputElement) {
      const execCommand = vi.fn((command: string, _ui?: boolean, text?: string) => {
        if (command === "insertText") {
          delete (input as { validity?: unknown }).validity;
          setValue.call(input, text ?? "");
          input.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText" }));
        }
        return true;
      });
      Object.defineProperty(document, "execCommand", { configurable: true, value: execCommand });
      return {
        calls: execCommand.mock.calls,
        restore: () => delete (document as { execCommand?: unknown }).execCommand,
      };
    }

    it.each([
      { committed: "２", stored: 2, retyped: true },
      { committed: "3", stored: 3, retyped: false },
    ])("$committed over the selected 1 stores $stored once the composition ends", async (entry) => {
      act(() => state().setSettings({ apiMaxRetries: 1 }));
      mountPanel();
      await openPanel();
      const input = screen.getByLabelText("API 重试次数") as HTMLInputElement;
      const editing = retypingEditor(input);
      try {
        input.focus();
        composingStep(input, "", false);
        expect(state().settings.apiMaxRetries).toBe(1);
        composingStep(input, entry.committed === "２" ? "" : entry.committed, entry.committed === "２");
        expect(state().settings.apiMaxRetries).toBe(1);
        fireEvent.compositionEnd(input, { data: entry.committed });
        await waitFor(() => expect(state().settings.apiMaxRetries).toBe(entry.stored));
        expect(input.value).toBe(String(entry.stored));
        expect(editing.calls.map(([command]) => command)).toEqual(
          entry.retyped ? ["delete", "insertText"] : [],
        );
      } finally {
        editing.restore();
      }
    });
  });
});

describe("general settings", () => {
  it("writes each switch into its own field", async () => {
    mountPanel();
    await openPanel();
    fireEvent.click(screen.getByRole("tab", { name: "通用" }));
    const fields = [
      ["提交后清空提示词和参考图", "clearInputAfterSubmit", false],
      ["重启后恢复未提交的输入", "persistInputOnRestart", true],
      ["复用历史任务时临时使用该任务的服务商配置", "reuseTaskApiProfileTemporarily", false],
      ["始终显示重试按钮", "alwaysShowRetryButton", false],
      ["按 Enter 直接提交", "enterSubmit", false],
    ] as const;
    const checkboxes = screen.getAllByRole("checkbox");
    expect(checkboxes.map((box) => box.closest("label")!.textContent)).toEqual(
      fields.map(([label]) => label),
    );
    for (const [label, field, initial] of fields) {
      expect(state().settings[field]).toBe(initial);
      fireEvent.click(screen.getByLabelText(label));
      expect(state().settings[field]).toBe(!initial);
    }
  });

  it("picks, keeps on cancel, reports failures of, and resets the image folder", async () => {
    let answer: unknown = "/data/pictures";
    const invoke = native.invoke.bind(native);
    native.invoke = (cmd, args) =>
      cmd === "pick_image_directory"
        ? answer instanceof Error
          ? Promise.reject(answer.message)
          : Promise.resolve(answer)
        : invoke(cmd, args);
    mountPanel();
    await openPanel();
    fireEvent.click(screen.getByRole("tab", { name: "通用" }));
    const folder = () => screen.getByTestId("image-folder").textContent;
    expect(folder()).toBe("/home/tester/Pictures/Vardelle");
    expect(screen.queryByRole("button", { name: "恢复默认" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "更改" }));
    expect((screen.getByRole("button", { name: "选择中..." }) as HTMLButtonElement).disabled).toBe(true);
    await screen.findByRole("button", { name: "更改" });
    expect(state().settings.localImageDirectory).toBe("/data/pictures");
    expect(folder()).toBe("/data/pictures");

    answer = null;
    fireEvent.click(screen.getByRole("button", { name: "更改" }));
    await screen.findByRole("button", { name: "更改" });
    expect(state().settings.localImageDirectory).toBe("/data/pictures");

    answer = new Error("dialog plugin unavailable");
    fireEvent.click(screen.getByRole("button", { name: "更改" }));
    await waitFor(() =>
      expect(state().toast).toEqual({ message: "dialog plugin unavailable", type: "error" }),
    );
    expect(state().settings.localImageDirectory).toBe("/data/pictures");

    fireEvent.click(screen.getByRole("button", { name: "恢复默认" }));
    expect(state().settings.localImageDirectory).toBe("");
    expect(folder()).toBe("/home/tester/Pictures/Vardelle");
  });

  it("shows 浏览器存储 when neither a folder is set nor the default folder is known", async () => {
    native.fail("get_default_image_directory", "unknown path");
    mountPanel();
    await openPanel();
    fireEvent.click(screen.getByRole("tab", { name: "通用" }));
    expect(screen.getByTestId("image-folder").textContent).toBe("浏览器存储");
  });
});

describe("clearing data", () => {
  const task = taskRecord({
    prompt: "猫",
    params: initialAppState().params,
    apiProfileId: "a",
    apiProfileName: "甲",
    createdAt: 1,
    finishedAt: 2,
    elapsed: 1,
  });

  async function clearWith(boxes: { config: boolean; tasks: boolean }) {
    backend.seed([{ id: "a", name: "甲" }]);
    native.seedTask(task as unknown as Record<string, unknown>);
    native.seedImage(pngDataUrl("out"), 1, "generated");
    act(() => {
      state().setTasks([task]);
      state().setSettings({ enterSubmit: true, localImageDirectory: "/data/pictures" });
      state().setInputImages([{ id: "img", dataUrl: pngDataUrl("in") }]);
    });
    mountPanel();
    await openPanel();
    fireEvent.click(screen.getByRole("tab", { name: "数据" }));
    const boxesNow = screen.getAllByRole("checkbox") as HTMLInputElement[];
    expect(boxesNow.map((box) => box.checked)).toEqual([true, true]);
    if (!boxes.config) fireEvent.click(screen.getByLabelText("配置"));
    if (!boxes.tasks) fireEvent.click(screen.getByLabelText("任务和图片"));
    fireEvent.click(screen.getByRole("button", { name: "清空所选数据" }));
    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).getByText("此操作无法撤销。")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "确认删除" }));
    await waitFor(() => expect(state().toast).toEqual({ message: "所选数据已清空", type: "success" }));
  }

  it("is disabled while neither box is checked", async () => {
    mountPanel();
    await openPanel();
    fireEvent.click(screen.getByRole("tab", { name: "数据" }));
    fireEvent.click(screen.getByLabelText("配置"));
    fireEvent.click(screen.getByLabelText("任务和图片"));
    expect((screen.getByRole("button", { name: "清空所选数据" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByLabelText("任务和图片"));
    expect((screen.getByRole("button", { name: "清空所选数据" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("clearing only 配置 resets the settings and keeps tasks, images and the backend's profiles", async () => {
    await clearWith({ config: true, tasks: false });
    expect(native.callsOf("clear_settings")).toHaveLength(1);
    expect(native.callsOf("clear_tasks")).toHaveLength(0);
    expect(state().tasks).toHaveLength(1);
    expect(state().inputImages).toHaveLength(1);
    expect(native.images.size).toBe(1);
    expect(state().settings).toMatchObject({
      backendBaseUrl: "http://127.0.0.1:8788",
      profiles: [],
      enterSubmit: false,
      localImageDirectory: "",
    });
    expect(backend.profiles).toHaveLength(1);
    expect(requestsOf("DELETE")).toHaveLength(0);
  });

  it("clearing only 任务和图片 keeps the settings and their profiles", async () => {
    await clearWith({ config: false, tasks: true });
    expect(native.callsOf("clear_tasks")).toHaveLength(1);
    expect(native.callsOf("clear_images")).toHaveLength(1);
    expect(native.callsOf("clear_settings")).toHaveLength(0);
    expect(state().tasks).toEqual([]);
    expect(state().inputImages).toEqual([]);
    expect(native.images.size).toBe(0);
    expect(state().settings).toMatchObject({
      enterSubmit: true,
      localImageDirectory: "/data/pictures",
      activeProfileId: "a",
    });
    expect(state().settings.profiles).toHaveLength(1);
  });

  it("shows a failed clear as an error toast instead of losing it", async () => {
    mountPanel();
    await openPanel();
    native.fail("clear_tasks", "database is locked");
    fireEvent.click(screen.getByRole("tab", { name: "数据" }));
    fireEvent.click(screen.getByRole("button", { name: "清空所选数据" }));
    fireEvent.click(screen.getByRole("button", { name: "确认删除" }));
    await waitFor(() => expect(state().toast).toEqual({ message: "database is locked", type: "error" }));
  });
});

describe.skipIf(skipWithoutBackend)("against the local backend service", () => {
  let service: LocalBackend;
  beforeAll(async () => {
    service = await startLocalBackend();
  }, 30_000);
  afterAll(() => service?.stop());
  beforeEach(() => {
    native.backendBaseUrl = service.url;
    native.backendToken = service.token;
  });

  it("creates, edits without retyping the key, lists again on opening, and deletes", async () => {
    mountPanel();
    await openPanel();
    expect(screen.getByText("暂无服务商配置。")).toBeTruthy();

    choose(group("服务商"), SECOND_PRESET.label);
    choose(group("模型模式"), "adb");
    typeInto("API Key", "sk-settings-e2e");
    await save();
    // A failed creation shows its reason in the panel: name it rather than only a missing toast.
    expect(screen.queryByRole("alert")?.textContent ?? null).toBeNull();
    expect(state().toast).toEqual({ message: "配置已创建", type: "success" });
    const created = state().settings.profiles[0];
    expect(created).toMatchObject({
      name: SECOND_PRESET.label,
      baseUrl: SECOND_PRESET.baseUrl,
      mode: "adb",
      hasApiKey: true,
    });
    expect(state().settings.activeProfileId).toBe(created.id);

    choose(group("类型"), "gemini");
    await save();
    // A failed update shows its reason in the panel: name it rather than only a missing toast.
    expect(screen.queryByRole("alert")?.textContent ?? null).toBeNull();
    expect(state().toast).toEqual({ message: "配置已更新", type: "success" });
    expect(state().settings.profiles).toHaveLength(1);
    // The OpenAI preset does not serve the Gemini API: the type change moved the form to Google's endpoint.
    expect(state().settings.profiles[0]).toMatchObject({
      id: created.id,
      type: "gemini",
      name: "Gemini",
      baseUrl: "https://generativelanguage.googleapis.com/v1beta/",
      model: "gemini-3.1-flash-image",
      mode: "normal",
      hasApiKey: true,
    });

    fireEvent.click(screen.getByRole("button", { name: "新建" }));
    typeInto("名称", "第二个");
    typeInto("API Key", "sk-second");
    await save();
    const second = state().settings.activeProfileId;
    expect(second).not.toBe(created.id);

    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    await openPanel();
    expect(state().settings.profiles.map((profile) => profile.name)).toEqual(["Gemini", "第二个"]);
    expect(state().settings.activeProfileId).toBe(second);
    expect(JSON.stringify(state().settings)).not.toContain("sk-");

    fireEvent.click(screen.getByRole("button", { name: "删除配置" }));
    fireEvent.click(screen.getByRole("button", { name: "确认删除" }));
    await waitFor(() => expect(state().toast?.message).toBe("配置已删除"));
    expect(state().settings.profiles.map((profile) => profile.id)).toEqual([created.id]);
    expect(state().settings.activeProfileId).toBe(created.id);
    expect(menuTrigger(profileList()).textContent).toBe("Gemini · gemini · Gemini · gemini");
  });
});
