import { afterEach, beforeEach, describe, expect, it } from "vitest";
import * as NativeStore from "./nativeStore";
import { getAllTasks, readImageRecord } from "./nativeStore";
import { NO_DESKTOP_BRIDGE_TEXT } from "./bridge";
import { FakeNativeStore, installFakeBridge } from "../test/fakeNativeStore";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A stand-in for the host's bridge: answers from a table, rejects with a string like the host does. */
function installBridge(answers: Record<string, unknown | ((args: Record<string, unknown>) => unknown)>) {
  const calls: Call[] = [];
  window.__VARDELLE__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      if (!(cmd in answers)) return Promise.reject(`unknown command ${cmd}`);
      const answer = answers[cmd];
      try {
        return Promise.resolve(typeof answer === "function" ? answer(args) : answer);
      } catch (failure) {
        return Promise.reject(failure);
      }
    },
  };
  return calls;
}

const storedImage = {
  id: "ab12",
  filePath: "/pictures/Vardelle/ab12.png",
  source: "upload",
  width: null,
  height: null,
  mimeType: "image/png",
  createdAt: 1700000000000,
};

beforeEach(() => {
  delete window.__VARDELLE__;
});
afterEach(() => {
  delete window.__VARDELLE__;
});

describe("native commands", () => {
  const cases: Array<{
    name: string;
    run: () => Promise<unknown>;
    cmd: string;
    args: object;
    reply: unknown;
    answer: unknown;
  }> = [
    {
      name: "get_all_tasks",
      run: () => NativeStore.getAllTasks(),
      cmd: "get_all_tasks",
      args: {},
      reply: [{ id: "t1" }],
      answer: [{ id: "t1" }],
    },
    {
      name: "get_task_page",
      run: () => NativeStore.getTaskPage({ createdAt: 5, id: "t5" }, 100),
      cmd: "get_task_page",
      args: { after: { createdAt: 5, id: "t5" }, limit: 100 },
      reply: { next: { createdAt: 3, id: "t3" }, tasks: [{ id: "t4" }, { id: "t3" }] },
      answer: { next: { createdAt: 3, id: "t3" }, tasks: [{ id: "t4" }, { id: "t3" }] },
    },
    {
      name: "get_task_page, the last page",
      run: () => NativeStore.getTaskPage(null, 100),
      cmd: "get_task_page",
      args: { after: null, limit: 100 },
      reply: { next: null, tasks: [] },
      answer: { next: null, tasks: [] },
    },
    {
      name: "get_tasks",
      run: () => NativeStore.getTasks(["t4", "t2"]),
      cmd: "get_tasks",
      args: { ids: ["t4", "t2"] },
      reply: { tasks: [{ id: "t4" }, { id: "t2" }] },
      answer: [{ id: "t4" }, { id: "t2" }],
    },
    {
      name: "put_task",
      run: () => NativeStore.putTask({ id: "t1" } as never),
      cmd: "put_task",
      args: { task: { id: "t1" } },
      reply: null,
      answer: undefined,
    },
    {
      name: "delete_task",
      run: () => NativeStore.deleteTask("t1"),
      cmd: "delete_task",
      args: { id: "t1" },
      reply: null,
      answer: undefined,
    },
    {
      name: "clear_tasks",
      run: () => NativeStore.clearTasks(),
      cmd: "clear_tasks",
      args: {},
      reply: null,
      answer: undefined,
    },
    {
      name: "get_settings",
      run: () => NativeStore.getSettings("settings"),
      cmd: "get_settings",
      args: { key: "settings" },
      reply: { a: 1 },
      answer: { a: 1 },
    },
    {
      name: "get_settings null",
      run: () => NativeStore.getSettings("appState"),
      cmd: "get_settings",
      args: { key: "appState" },
      reply: null,
      answer: null,
    },
    {
      name: "put_settings",
      run: () => NativeStore.putSettings("settings", { b: 2 }),
      cmd: "put_settings",
      args: { key: "settings", value: { b: 2 } },
      reply: null,
      answer: undefined,
    },
    {
      name: "clear_settings",
      run: () => NativeStore.clearSettings(),
      cmd: "clear_settings",
      args: {},
      reply: null,
      answer: undefined,
    },
    {
      name: "get_image",
      run: () => NativeStore.getImage("ab12"),
      cmd: "get_image",
      args: { id: "ab12" },
      reply: storedImage,
      answer: readImageRecord(storedImage),
    },
    {
      name: "get_image null",
      run: () => NativeStore.getImage("zz"),
      cmd: "get_image",
      args: { id: "zz" },
      reply: null,
      answer: undefined,
    },
    {
      name: "get_all_images",
      run: () => NativeStore.getAllImages(),
      cmd: "get_all_images",
      args: {},
      reply: [storedImage],
      answer: [readImageRecord(storedImage)],
    },
    {
      name: "get_image_page",
      run: () => NativeStore.getImagePage({ createdAt: 9, id: "i9" }, 1000),
      cmd: "get_image_page",
      args: { after: { createdAt: 9, id: "i9" }, limit: 1000 },
      reply: {
        next: { createdAt: 7, id: "i7" },
        images: [
          { createdAt: 8, id: "i8" },
          { createdAt: 7, id: "i7" },
        ],
      },
      answer: {
        next: { createdAt: 7, id: "i7" },
        images: [
          { createdAt: 8, id: "i8" },
          { createdAt: 7, id: "i7" },
        ],
      },
    },
    {
      name: "read_image_data_url",
      run: () => NativeStore.readImageDataUrl("/p/a.png"),
      cmd: "read_image_data_url",
      args: { filePath: "/p/a.png" },
      reply: "data:image/png;base64,AA==",
      answer: "data:image/png;base64,AA==",
    },
    {
      name: "delete_image",
      run: () => NativeStore.deleteImage("ab12"),
      cmd: "delete_image",
      args: { id: "ab12" },
      reply: null,
      answer: undefined,
    },
    {
      name: "clear_images",
      run: () => NativeStore.clearImages(),
      cmd: "clear_images",
      args: {},
      reply: null,
      answer: undefined,
    },
    {
      name: "get_default_image_directory",
      run: () => NativeStore.getDefaultImageDirectory(),
      cmd: "get_default_image_directory",
      args: {},
      reply: "/home/u/Pictures/Vardelle",
      answer: "/home/u/Pictures/Vardelle",
    },
    {
      name: "set_image_directory",
      run: () => NativeStore.setImageDirectory("/tmp/x"),
      cmd: "set_image_directory",
      args: { directory: "/tmp/x" },
      reply: null,
      answer: undefined,
    },
    {
      name: "pick_image_directory chosen",
      run: () => NativeStore.pickImageDirectory(),
      cmd: "pick_image_directory",
      args: {},
      reply: "/tmp/chosen",
      answer: "/tmp/chosen",
    },
    {
      name: "pick_image_directory nothing",
      run: () => NativeStore.pickImageDirectory(),
      cmd: "pick_image_directory",
      args: {},
      reply: null,
      answer: null,
    },
    {
      name: "storeImage sends only dataUrl, source and directory",
      run: () => NativeStore.storeImage("data:image/png;base64,AA==", undefined, ""),
      cmd: "store_image_from_data_url",
      args: { request: { dataUrl: "data:image/png;base64,AA==", source: "upload", directory: "" } },
      reply: storedImage,
      answer: readImageRecord(storedImage),
    },
  ];

  it.each(cases)("$name", async ({ run, cmd, args, reply, answer }) => {
    const calls = installBridge({ [cmd]: reply });
    await expect(run()).resolves.toEqual(answer);
    expect(calls).toEqual([{ cmd, args }]);
  });

  it("passes the native error text on unchanged, as a string", async () => {
    installBridge({
      put_task: () => {
        throw "database error: disk I/O error";
      },
    });
    const failure = await NativeStore.putTask({ id: "t" } as never).catch((value: unknown) => value);
    expect(failure).toBe("database error: disk I/O error");
  });

  it("never takes an unreadable task page for the list's end", async () => {
    for (const reply of [
      null,
      [],
      { next: null },
      { tasks: [], next: "t3" },
      { tasks: [], next: { id: "t3" } },
    ]) {
      installBridge({ get_task_page: reply });
      await expect(NativeStore.getTaskPage(null, 10)).rejects.toThrow("get_task_page: unreadable reply");
    }
  });

  it("never takes an unreadable image page for the list's end", async () => {
    for (const reply of [
      null,
      [],
      { next: null },
      { images: [{ createdAt: 1 }], next: null },
      { images: [], next: 3 },
    ]) {
      installBridge({ get_image_page: reply });
      await expect(NativeStore.getImagePage(null, 10)).rejects.toThrow("get_image_page: unreadable reply");
    }
  });

  it("fails clearly outside the desktop shell", async () => {
    await expect(NativeStore.getTasks(["t1"])).rejects.toThrow(NO_DESKTOP_BRIDGE_TEXT);
    await expect(getAllTasks()).rejects.toThrow(NO_DESKTOP_BRIDGE_TEXT);
  });
});

describe("getTasks", () => {
  const ids = (count: number, from = 0) => Array.from({ length: count }, (_, i) => `t${from + i}`);
  let uninstall: (() => void) | undefined;
  afterEach(() => {
    uninstall?.();
    uninstall = undefined;
  });

  it("asks nothing for no ids", async () => {
    const calls = installBridge({});
    await expect(NativeStore.getTasks([])).resolves.toEqual([]);
    expect(calls).toEqual([]);
  });

  it("asks a long list 500 ids a call, in order, and answers the records in the order asked", async () => {
    const store = new FakeNativeStore();
    // Every third id has a record; they are seeded newest last, against the order asked.
    const asked = ids(1201).reverse();
    for (const id of ids(1201)) if (Number(id.slice(1)) % 3 === 0) store.seedTask({ id, createdAt: 1 });
    uninstall = installFakeBridge(store);
    const tasks = await NativeStore.getTasks(asked);
    expect(tasks.map((task) => task.id)).toEqual(asked.filter((id) => Number(id.slice(1)) % 3 === 0));
    expect(store.callsOf("get_tasks").map((call) => call.args.ids)).toEqual([
      asked.slice(0, 500),
      asked.slice(500, 1000),
      asked.slice(1000),
    ]);
  });

  it("answers an id asked again once, at its first place, wherever the calls divide the list", async () => {
    const store = new FakeNativeStore();
    for (const id of ["t0", "t1", "t499", "t700"]) store.seedTask({ id });
    uninstall = installFakeBridge(store);
    // 500 distinct ids with repeats of t1 and t0 past the 500th place: one call carries them all.
    const asked = [...ids(500), "t1", "t0", "t1"];
    const tasks = await NativeStore.getTasks(asked);
    expect(tasks.map((task) => task.id)).toEqual(["t0", "t1", "t499"]);
    expect(store.callsOf("get_tasks")).toHaveLength(1);

    const more = await NativeStore.getTasks(["t700", ...ids(600), "t700"]);
    expect(more.map((task) => task.id)).toEqual(["t700", "t0", "t1", "t499"]);
    expect(store.callsOf("get_tasks").map((call) => (call.args.ids as string[]).length)).toEqual([
      500, 500, 101,
    ]);
  });

  it("answers the stored record whole, the fields it does not know included", async () => {
    const store = new FakeNativeStore();
    const record = { id: "t1", createdAt: 5, prompt: '"引号" \\ 🎨', unknownField: { a: [1, null] } };
    store.seedTask(record);
    uninstall = installFakeBridge(store);
    await expect(NativeStore.getTasks(["t1"])).resolves.toEqual([record]);
  });

  it.each([
    ["null", null],
    ["a list", []],
    ["no tasks", { next: null }],
    ["tasks that are no list", { tasks: { t1: {} } }],
    ["a text", "tasks"],
  ])("throws on a reply of %s", async (_name, reply) => {
    installBridge({ get_tasks: reply });
    await expect(NativeStore.getTasks(["t1"])).rejects.toThrow("get_tasks: unreadable reply");
  });

  it("answers nothing when a later call's reply is unreadable or the host refuses it", async () => {
    let call = 0;
    installBridge({
      get_tasks: (args: Record<string, unknown>) => {
        call += 1;
        return call === 1 ? { tasks: (args.ids as string[]).map((id) => ({ id })) } : { tasks: null };
      },
    });
    await expect(NativeStore.getTasks(ids(501))).rejects.toThrow("get_tasks: unreadable reply");

    const store = new FakeNativeStore();
    store.seedTask({ id: "t0" });
    store.fail("get_tasks", "database error: disk I/O error", (args) => (args.ids as string[])[0] === "t500");
    uninstall = installFakeBridge(store);
    await expect(NativeStore.getTasks(ids(501))).rejects.toBe("database error: disk I/O error");
  });
});

describe("readImageRecord", () => {
  it("takes snake_case keys and drops a null width", () => {
    expect(
      readImageRecord({
        id: "x",
        file_path: "/a/x.webp",
        source: "generated",
        width: null,
        height: 512,
        mime_type: "image/webp",
        created_at: 5,
      }),
    ).toEqual({
      id: "x",
      filePath: "/a/x.webp",
      source: "generated",
      height: 512,
      mimeType: "image/webp",
      createdAt: 5,
    });
  });

  it("prefers camelCase keys and keeps the declared key order", () => {
    const record = readImageRecord({
      createdAt: 9,
      created_at: 1,
      mimeType: "image/png",
      mime_type: "x",
      filePath: "/f",
      file_path: "/g",
      id: "i",
      source: "mask",
      width: 4,
      height: 3,
    });
    expect(Object.keys(record)).toEqual([
      "id",
      "filePath",
      "source",
      "width",
      "height",
      "mimeType",
      "createdAt",
    ]);
    expect(record).toMatchObject({ filePath: "/f", mimeType: "image/png", createdAt: 9 });
  });

  it("gives an empty file path when the reply has none", () => {
    expect(readImageRecord({ id: "q" }).filePath).toBe("");
    expect(readImageRecord(null).id).toBe("");
  });
});

describe("loadCardImage", () => {
  it("answers the preview's URL with the record's size, reading no picture through the bridge", async () => {
    const calls = installBridge({ get_image: { ...storedImage, width: 640, height: 480 } });
    await expect(NativeStore.loadCardImage("ab12")).resolves.toEqual({
      id: "ab12",
      thumbnailUrl: "app://localhost/__preview/ab12",
      width: 640,
      height: 480,
      thumbnailVersion: 3,
    });
    expect(calls.map((call) => call.cmd)).toEqual(["get_image"]);
  });

  it.each([
    ["ab12", "app://localhost/__preview/ab12"],
    ["a/b?c#d", "app://localhost/__preview/a%2Fb%3Fc%23d"],
    ["百分%", "app://localhost/__preview/%E7%99%BE%E5%88%86%25"],
  ])("writes the preview URL of %s with the id as one path segment", (id, url) => {
    expect(NativeStore.imagePreviewUrl(id)).toBe(url);
  });

  it.each([
    ["no record", null],
    ["an empty file path", { ...storedImage, filePath: "" }],
  ])("answers nothing for %s", async (_name, reply) => {
    const calls = installBridge({ get_image: reply });
    await expect(NativeStore.loadCardImage("ab12")).resolves.toBeUndefined();
    expect(calls.map((call) => call.cmd)).toEqual(["get_image"]);
  });

  it("rejects with the native text when the record cannot be read", async () => {
    installBridge({
      get_image: () => {
        throw "database error: disk I/O error";
      },
    });
    await expect(NativeStore.loadCardImage("ab12")).rejects.toBe("database error: disk I/O error");
  });
});

describe("storing a data URL as bytes", () => {
  let uninstall: (() => void) | undefined;
  afterEach(() => {
    uninstall?.();
    uninstall = undefined;
  });

  const png = `data:image/png;base64,${Buffer.from("\x89PNG\r\n\x1a\n picture \xff\xfe").toString("base64")}`;

  it("sends the decoded bytes and gets the record storing the data URL would give", async () => {
    const viaBytes = new FakeNativeStore(() => 7);
    uninstall = installFakeBridge(viaBytes);
    const record = await NativeStore.storeDataUrlAsBytes(png, "mask", "/data/pics");
    uninstall();
    const viaText = new FakeNativeStore(() => 7);
    uninstall = installFakeBridge(viaText);
    await expect(NativeStore.storeImage(png, "mask", "/data/pics")).resolves.toEqual(record);
    expect(viaBytes.calls.map((call) => call.cmd)).toEqual(["store_image_bytes"]);
    expect(viaBytes.calls[0].args.request).toEqual({ dataUrl: png, source: "mask", directory: "/data/pics" });
  });

  // Texts the page does not read as plain strict Base64 travel unchanged, so the host's answer stays its own.
  it.each([
    ["a media type with a parameter", "data:image/png;name=a.png;base64,AAAA"],
    ["a payload without its padding", "data:image/png;base64,AAA"],
    ["a payload that is no base64", "data:image/png;base64,A*AA"],
    ["a text that is no data URL", "picture.png"],
    ["a data URL that is not base64", "data:image/png,AAAA"],
  ])("sends %s as the data URL", async (_name, dataUrl) => {
    const store = new FakeNativeStore();
    uninstall = installFakeBridge(store);
    await NativeStore.storeDataUrlAsBytes(dataUrl, "upload", "").catch(() => undefined);
    expect(store.calls).toEqual([
      { cmd: "store_image_from_data_url", args: { request: { dataUrl, source: "upload", directory: "" } } },
    ]);
  });

  it("reads a plain data URL's bytes and media type exactly", () => {
    const read = NativeStore.dataUrlBytes("data:image/webp;base64,AP8Q");
    expect(read?.mediaType).toBe("image/webp");
    expect([...new Uint8Array(read!.bytes)]).toEqual([0x00, 0xff, 0x10]);
    expect(NativeStore.dataUrlBytes("data:image/png;base64,")?.bytes.byteLength).toBe(0);
  });
});
