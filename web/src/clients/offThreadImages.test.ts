// The worker's program run for real, in a stand-in Worker that evaluates the program's text with its own
// `self` (jsdom has no workers): what comes back through it must be exactly what the page thread's own
// fetch and file reader give, and a worker that fails must change nothing but where the work is done.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Module = typeof import("./offThreadImages");

const scripts = new Map<string, Blob>();
let jobsSeen: string[] = [];
let failJobs = false;

class ScriptWorker {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  private readonly scope: {
    onmessage: ((event: { data: unknown }) => void) | null;
    postMessage(message: unknown): void;
  };
  private readonly ready: Promise<void>;

  constructor(url: string) {
    this.scope = {
      onmessage: null,
      postMessage: (message) => setTimeout(() => this.onmessage?.({ data: message })),
    };
    this.ready = new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(scripts.get(url)!);
    }).then((source) => {
      new Function("self", source)(this.scope);
    });
  }

  postMessage(message: { id: number; job: { kind: string } }): void {
    jobsSeen.push(message.job.kind);
    void this.ready.then(() => {
      if (failJobs) this.scope.postMessage({ id: message.id, error: "worker refused" });
      else this.scope.onmessage?.({ data: message });
    });
  }
}

async function freshModule(): Promise<Module> {
  vi.resetModules();
  return import("./offThreadImages");
}

const BYTES = new Uint8Array(3 * 1024 * 1024 + 7);
for (let i = 0; i < BYTES.length; i++) BYTES[i] = (i * 7919) & 0xff;

async function bytesOf(blob: Blob): Promise<Buffer> {
  return Buffer.from(await blob.arrayBuffer());
}

function dataUrlOf(bytes: Uint8Array, type: string): string {
  return `data:${type};base64,${Buffer.from(bytes).toString("base64")}`;
}

beforeEach(() => {
  jobsSeen = [];
  failJobs = false;
  scripts.clear();
  let made = 0;
  vi.stubGlobal("Worker", ScriptWorker);
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
    const url = `blob:test/${++made}`;
    scripts.set(url, blob as Blob);
    return url;
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("data URLs to blobs off the page thread", () => {
  it.each([
    { name: "through the worker", fail: false },
    { name: "through the page thread when the worker refuses", fail: true },
  ])("gives the same bytes and media type $name", async ({ fail }) => {
    failJobs = fail;
    const { dataUrlToBlob } = await freshModule();
    for (const type of ["image/png", "image/webp"]) {
      const url = dataUrlOf(BYTES, type);
      const blob = await dataUrlToBlob(url);
      const direct = await (await fetch(url)).blob();
      expect(blob.type).toBe(direct.type);
      expect((await bytesOf(blob)).equals(Buffer.from(BYTES))).toBe(true);
    }
    expect(jobsSeen).toEqual(["blob", "blob"]);
  });

  it("makes the request's image parts byte for byte as the page thread's fetch does", async () => {
    const { dataUrlToBlob } = await freshModule();
    const { setImageBlobReader } = await import("../lib/canvasImage");
    setImageBlobReader(dataUrlToBlob);
    const { buildImagePayload } = await import("./backendClient");
    const urls = [dataUrlOf(BYTES, "image/png"), dataUrlOf(BYTES.subarray(5), "image/jpeg")];
    const payload = await buildImagePayload({ inputImageDataUrls: urls });
    expect(jobsSeen).toEqual(["blob", "blob"]);
    expect(payload.maskBlob).toBeNull();
    for (const [index, url] of urls.entries()) {
      const direct = await (await fetch(url)).blob();
      expect(payload.imageBlobs[index].type).toBe(direct.type);
      expect((await bytesOf(payload.imageBlobs[index])).equals(await bytesOf(direct))).toBe(true);
    }
  });
});

describe("pictures decoded off the page thread", () => {
  it("answers null where the web view cannot decode in a worker, so callers show the picture itself", async () => {
    const { makePicturePreview, decodePicture, canDecodeOffThread } = await freshModule();
    // jsdom has no createImageBitmap.
    expect(canDecodeOffThread()).toBe(false);
    await expect(makePicturePreview("data:image/png;base64,AAAA", 156)).resolves.toBeNull();
    await expect(decodePicture("data:image/png;base64,AAAA")).resolves.toBeNull();
    expect(jobsSeen).toEqual([]);
  });
});
