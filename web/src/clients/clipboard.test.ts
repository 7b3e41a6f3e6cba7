import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../lib/canvasImage", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../lib/canvasImage")>();
  return {
    ...actual,
    // jsdom decodes no pictures: a loaded "image" of 2 x 1 pixels.
    loadImageElement: vi.fn(async () => ({ naturalWidth: 2, naturalHeight: 1 }) as HTMLImageElement),
    blobToPng: vi.fn(async (blob: Blob) => new Blob([blob], { type: "image/png" })),
  };
});

// No image worker unless a test gives one: the pixels are then read on the page thread.
vi.mock("./offThreadImages", () => ({ decodePicturePixels: vi.fn(async () => null) }));

import { clipboardFailureText, ClipboardTexts, copyImage, copyStoredImage, copyText } from "./clipboard";
import { blobToPng } from "../lib/canvasImage";
import { decodePicturePixels } from "./offThreadImages";

const PIXELS = new Uint8ClampedArray([255, 0, 0, 255, 0, 0, 255, 128]);

function setClipboard(value: Partial<Clipboard> | undefined): void {
  Object.defineProperty(navigator, "clipboard", { configurable: true, value });
}

function setExecCommand(result: boolean | Error): ReturnType<typeof vi.fn> {
  const exec = vi.fn((command: string) => {
    expect(command).toBe("copy");
    if (result instanceof Error) throw result;
    return result;
  });
  (document as unknown as { execCommand: unknown }).execCommand = exec;
  return exec;
}

function inFrame(framed: boolean): void {
  Object.defineProperty(window, "top", { configurable: true, get: () => (framed ? {} : window) });
}

afterEach(() => {
  setClipboard(undefined);
  inFrame(false);
  delete (window as { __VARDELLE__?: unknown }).__VARDELLE__;
  vi.restoreAllMocks();
});

describe("copyText", () => {
  it("uses the asynchronous clipboard when it works", async () => {
    const writeText = vi.fn(async () => undefined);
    setClipboard({ writeText });
    const exec = setExecCommand(true);
    await copyText("完整报错");
    expect(writeText).toHaveBeenCalledWith("完整报错");
    expect(exec).not.toHaveBeenCalled();
  });

  it.each([
    {
      name: "no clipboard, the copy command works",
      clipboard: undefined,
      exec: true as boolean | Error,
      error: null,
    },
    { name: "a refused clipboard, the copy command works", clipboard: "refuse", exec: true, error: null },
    {
      name: "a refused clipboard and a failing copy command",
      clipboard: "refuse",
      exec: false,
      error: "Write permission denied.",
    },
    {
      name: "no clipboard and a failing copy command",
      clipboard: undefined,
      exec: false,
      error: ClipboardTexts.noTextApi,
    },
    {
      name: "no clipboard and a throwing copy command",
      clipboard: undefined,
      exec: new Error("boom"),
      error: ClipboardTexts.noTextApi,
    },
  ])("$name", async ({ clipboard, exec, error }) => {
    if (clipboard === "refuse")
      setClipboard({ writeText: async () => Promise.reject(new Error("Write permission denied.")) });
    let selected = "";
    const command = setExecCommand(exec);
    command.mockImplementationOnce(() => {
      const area = document.body.querySelector("textarea")!;
      selected = area.value.slice(area.selectionStart, area.selectionEnd);
      expect(area.readOnly).toBe(true);
      expect(area.style.left).toBe("-9999px");
      if (exec instanceof Error) throw exec;
      return exec;
    });
    const copying = copyText("line 1\nline 2");
    if (error === null) await expect(copying).resolves.toBeUndefined();
    else await expect(copying).rejects.toThrow(error);
    expect(selected).toBe("line 1\nline 2");
    expect(document.body.querySelector("textarea")).toBeNull();
  });
});

describe("clipboardFailureText", () => {
  const named = (name: string) => Object.assign(new Error("x"), { name });
  it.each([
    { framed: true, error: named("NotAllowedError"), text: ClipboardTexts.iframePermission },
    {
      framed: true,
      error: new Error("Blocked by Permissions Policy"),
      text: ClipboardTexts.iframePermission,
    },
    {
      framed: true,
      error: new Error("Document is NOT ALLOWED to write"),
      text: ClipboardTexts.iframePermission,
    },
    { framed: true, error: new Error("Write permission denied."), text: ClipboardTexts.iframePermission },
    { framed: true, error: { message: "access denied" }, text: ClipboardTexts.iframePermission },
    { framed: true, error: new Error("图片加载失败"), text: "复制失败" },
    { framed: true, error: "denied", text: "复制失败" },
    { framed: false, error: named("NotAllowedError"), text: "复制失败" },
  ])("framed $framed, $error", ({ framed, error, text }) => {
    inFrame(framed);
    expect(clipboardFailureText("复制失败", error)).toBe(text);
  });
});

describe("copyImage", () => {
  function stubCanvas(): void {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (
      this: HTMLCanvasElement,
    ) {
      return {
        drawImage: () => undefined,
        getImageData: (_x: number, _y: number, w: number, h: number) => {
          expect([w, h]).toEqual([this.width, this.height]);
          return { data: PIXELS, width: w, height: h };
        },
      } as unknown as CanvasRenderingContext2D;
    } as never);
  }

  function stubObjectUrls() {
    const created: string[] = [];
    const revoked: string[] = [];
    URL.createObjectURL = vi.fn(() => {
      const url = `blob:test/${created.length}`;
      created.push(url);
      return url;
    });
    URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
    return { created, revoked };
  }

  function installShell(failWrite = false) {
    const calls: { cmd: string; args: unknown; transfer?: ArrayBuffer[] }[] = [];
    (window as { __VARDELLE__?: unknown }).__VARDELLE__ = {
      invoke: async (cmd: string, args: unknown, transfer?: ArrayBuffer[]) => {
        calls.push({ cmd, args, ...(transfer ? { transfer } : {}) });
        if (cmd === "plugin:image|new") return 7;
        if (cmd === "plugin:clipboard-manager|write_image" && failWrite) throw "clipboard unavailable";
        return null;
      },
    };
    return calls;
  }

  beforeEach(stubCanvas);

  it("in the desktop shell hands the pixels to an image resource, writes it and releases it", async () => {
    const urls = stubObjectUrls();
    const calls = installShell();
    await copyImage(new Blob(["jpeg bytes"], { type: "image/jpeg" }));
    expect(calls.map((call) => call.cmd)).toEqual([
      "plugin:image|new",
      "plugin:clipboard-manager|write_image",
      "plugin:resources|close",
    ]);
    const body = calls[0].args as Uint8Array;
    const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
    expect([view.getUint32(0, true), view.getUint32(4, true)]).toEqual([2, 1]);
    expect(Array.from(body.subarray(8))).toEqual(Array.from(PIXELS));
    expect(calls[1].args).toEqual({ image: 7 });
    expect(calls[2].args).toEqual({ rid: 7 });
    expect(urls.revoked).toEqual(urls.created);
  });

  it("in the desktop shell sends the pixels the image worker read, in the buffer it gave, without a canvas here", async () => {
    const urls = stubObjectUrls();
    const calls = installShell();
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, "getContext");
    const bytes = new Uint8Array(8 + PIXELS.length);
    bytes.set(PIXELS, 8);
    vi.mocked(decodePicturePixels).mockResolvedValueOnce({ bytes, offset: 8, width: 2, height: 1 });
    const blob = new Blob(["png bytes"], { type: "image/png" });
    await copyImage(blob);
    expect(decodePicturePixels).toHaveBeenCalledWith(blob, 8);
    expect(calls.map((call) => call.cmd)).toEqual([
      "plugin:image|new",
      "plugin:clipboard-manager|write_image",
      "plugin:resources|close",
    ]);
    expect(calls[0].args).toBe(bytes);
    // Handed over to the bridge rather than copied once more.
    expect(calls[0].transfer).toEqual([bytes.buffer]);
    const view = new DataView(bytes.buffer);
    expect([view.getUint32(0, true), view.getUint32(4, true)]).toEqual([2, 1]);
    expect(Array.from(bytes.subarray(8))).toEqual(Array.from(PIXELS));
    expect(getContext).not.toHaveBeenCalled();
    expect(urls.created).toEqual([]);
  });

  describe("copyStoredImage", () => {
    it("has the image worker read the stored file by its URL and sends its pixels, without a canvas here", async () => {
      const calls = installShell();
      const getContext = vi.spyOn(HTMLCanvasElement.prototype, "getContext");
      const bytes = new Uint8Array(8 + PIXELS.length);
      bytes.set(PIXELS, 8);
      vi.mocked(decodePicturePixels).mockResolvedValueOnce({ bytes, offset: 8, width: 2, height: 1 });
      await expect(copyStoredImage("img/a b")).resolves.toBe(true);
      expect(decodePicturePixels).toHaveBeenCalledWith("app://localhost/__image/img%2Fa%20b", 8);
      expect(calls.map((call) => call.cmd)).toEqual([
        "plugin:image|new",
        "plugin:clipboard-manager|write_image",
        "plugin:resources|close",
      ]);
      expect(calls[0]).toEqual({ cmd: "plugin:image|new", args: bytes, transfer: [bytes.buffer] });
      expect(getContext).not.toHaveBeenCalled();
    });

    it("answers false, having sent nothing, where the worker cannot read the file or outside the shell", async () => {
      const calls = installShell();
      vi.mocked(decodePicturePixels).mockResolvedValueOnce(null);
      await expect(copyStoredImage("img-1")).resolves.toBe(false);
      expect(calls).toEqual([]);
      delete (window as { __VARDELLE__?: unknown }).__VARDELLE__;
      vi.mocked(decodePicturePixels).mockClear();
      await expect(copyStoredImage("img-1")).resolves.toBe(false);
      expect(decodePicturePixels).not.toHaveBeenCalled();
    });

    it("passes a refused write on and still releases the resource", async () => {
      const calls = installShell(true);
      const bytes = new Uint8Array(8 + PIXELS.length);
      vi.mocked(decodePicturePixels).mockResolvedValueOnce({ bytes, offset: 8, width: 2, height: 1 });
      await expect(copyStoredImage("img-1")).rejects.toBe("clipboard unavailable");
      expect(calls.at(-1)).toEqual({ cmd: "plugin:resources|close", args: { rid: 7 } });
    });
  });

  it("in the desktop shell passes a refused write on and still releases the resource", async () => {
    stubObjectUrls();
    const calls = installShell(true);
    await expect(copyImage(new Blob(["png"], { type: "image/png" }))).rejects.toBe("clipboard unavailable");
    expect(calls.at(-1)).toEqual({ cmd: "plugin:resources|close", args: { rid: 7 } });
  });

  it("in the desktop shell reports a missing 2D context and revokes the object URL", async () => {
    const urls = stubObjectUrls();
    installShell();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    await expect(copyImage(new Blob(["png"], { type: "image/png" }))).rejects.toThrow(
      "当前浏览器不支持 Canvas",
    );
    expect(urls.revoked).toEqual(urls.created);
  });

  it("in a browser writes one PNG clipboard item, re-encoding other types first", async () => {
    const written: ClipboardItem[][] = [];
    setClipboard({ write: async (items: ClipboardItem[]) => void written.push(items) });
    class FakeItem {
      constructor(readonly items: Record<string, Blob>) {}
    }
    vi.stubGlobal("ClipboardItem", FakeItem);
    const png = new Blob(["png"], { type: "image/png" });
    await copyImage(png);
    expect(blobToPng).not.toHaveBeenCalled();
    await copyImage(new Blob(["webp"], { type: "image/webp" }));
    expect(blobToPng).toHaveBeenCalledTimes(1);
    const items = written.map(([item]) => (item as unknown as FakeItem).items["image/png"]);
    expect(items[0]).toBe(png);
    expect(items[1].type).toBe("image/png");
    vi.unstubAllGlobals();
  });

  it("in a browser without the clipboard's general write fails with its text", async () => {
    setClipboard({ writeText: async () => undefined });
    await expect(copyImage(new Blob(["png"], { type: "image/png" }))).rejects.toThrow(
      ClipboardTexts.noImageApi,
    );
  });
});
