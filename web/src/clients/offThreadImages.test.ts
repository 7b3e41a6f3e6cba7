// The worker's program run for real, in a stand-in Worker that runs the program with its own scope (jsdom
// has no workers): what comes back through it must be exactly what the page thread's own fetch and file
// reader give, and a worker that fails must change nothing but where the work is done. The program as the
// production build bundles it is run in the real window by e2e/image_worker.test.mjs.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { serveImageJobs, type ImageWorkerScope } from "./imageWorkerJobs";

type Module = typeof import("./offThreadImages");

let jobsSeen: string[] = [];
let failJobs = false;
/** Makes the stand-in worker stop as a worker whose program throws does. */
let breakWorker = false;
/** What each side handed over with its messages: "page" for jobs, "worker" for answers. */
let transfers: { from: "page" | "worker"; objects: unknown[] }[] = [];
/** The texts of the blobs the stand-in canvases encoded, for the worker's synchronous file reader. */
const encodedTexts = new WeakMap<Blob, string>();

class ScriptWorker {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { message: string }) => void) | null = null;
  private readonly scope: ImageWorkerScope;
  private readonly ready: Promise<void>;

  constructor() {
    this.scope = {
      onmessage: null,
      postMessage: (message, transfer = []) => {
        transfers.push({ from: "worker", objects: transfer });
        setTimeout(() => this.onmessage?.({ data: message }));
      },
      FileReaderSync: class {
        readAsDataURL(blob: Blob): string {
          return `data:${blob.type};base64,${btoa(encodedTexts.get(blob) ?? "")}`;
        }
      },
    };
    // A worker starts its program after its constructor has returned.
    this.ready = Promise.resolve().then(() => serveImageJobs(this.scope));
  }

  postMessage(message: { id: number; job: { kind: string } }, transfer: unknown[] = []): void {
    jobsSeen.push(message.job.kind);
    transfers.push({ from: "page", objects: transfer });
    void this.ready.then(() => {
      if (breakWorker) this.onerror?.({ message: "Uncaught ReferenceError: helper is not defined" });
      else if (failJobs) this.scope.postMessage({ id: message.id, error: "worker refused" });
      else this.scope.onmessage?.({ data: message } as MessageEvent);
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
  transfers = [];
  failJobs = false;
  breakWorker = false;
  vi.stubGlobal("Worker", ScriptWorker);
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

  it("says once on the console when the worker cannot run, and does its work on the page thread", async () => {
    breakWorker = true;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { blobToDataUrl, dataUrlToBlob } = await freshModule();
    const url = dataUrlOf(BYTES, "image/png");
    expect((await bytesOf(await dataUrlToBlob(url))).equals(Buffer.from(BYTES))).toBe(true);
    expect(await blobToDataUrl(new Blob([BYTES], { type: "image/png" }))).toBe(url);
    expect(jobsSeen).toEqual(["blob"]);
    expect(warn.mock.calls).toEqual([
      [
        "image worker failed (Uncaught ReferenceError: helper is not defined); its image work runs on the page thread",
      ],
    ]);
  });

  it("makes the request's image parts byte for byte as the page thread's fetch does", async () => {
    const { dataUrlToBlob } = await freshModule();
    const { setImageBlobReader } = await import("../lib/canvasImage");
    setImageBlobReader(dataUrlToBlob);
    const { buildImagePayload } = await import("../lib/jobForm");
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
    const { makePicturePreview, decodePicture, decodePicturePixels, encodePictureAsPng, canDecodeOffThread } =
      await freshModule();
    // jsdom has no createImageBitmap.
    expect(canDecodeOffThread()).toBe(false);
    await expect(makePicturePreview("data:image/png;base64,AAAA", 156)).resolves.toBeNull();
    await expect(decodePicture("data:image/png;base64,AAAA")).resolves.toBeNull();
    await expect(decodePicturePixels(new Blob(["png"]), 8)).resolves.toBeNull();
    await expect(encodePictureAsPng({} as ImageBitmap, 4, 4)).resolves.toBeNull();
    expect(jobsSeen).toEqual([]);
  });
});

/** A decoded picture of the stand-in decoder: its size and whether it was released. */
class FakeBitmap {
  closed = false;
  constructor(
    readonly width: number,
    readonly height: number,
    readonly label: string,
  ) {}
  close(): void {
    this.closed = true;
  }
}

/** The stand-in canvas keeps what was asked of it; its pixels are the bytes 1, 2, 3, ... */
class FakeOffscreenCanvas {
  static made: FakeOffscreenCanvas[] = [];
  readonly log: string[] = [];
  readonly context = {
    imageSmoothingEnabled: false,
    imageSmoothingQuality: "low",
    drawImage: (image: FakeBitmap, ...at: number[]) =>
      this.log.push(
        `draw ${image.label} at ${at.join(",")} smoothing ${String(this.context.imageSmoothingEnabled)} ${this.context.imageSmoothingQuality}`,
      ),
    getImageData: (x: number, y: number, width: number, height: number) => {
      this.log.push(`read ${x},${y},${width},${height}`);
      return { data: Uint8ClampedArray.from({ length: width * height * 4 }, (_, i) => (i + 1) & 0xff) };
    },
  };
  constructor(
    readonly width: number,
    readonly height: number,
  ) {
    FakeOffscreenCanvas.made.push(this);
  }
  getContext(type: string, options?: { willReadFrequently?: boolean }) {
    this.log.push(`context ${type}${options?.willReadFrequently ? " read often" : ""}`);
    return this.context;
  }
  async convertToBlob({ type }: { type: string }): Promise<Blob> {
    const text = `${this.width}x${this.height}: ${this.log.filter((line) => line.startsWith("draw")).join("; ")}`;
    const blob = new Blob([text], { type });
    encodedTexts.set(blob, text);
    return blob;
  }
  transferToImageBitmap(): FakeBitmap {
    return new FakeBitmap(this.width, this.height, "the drawn canvas");
  }
}

describe("decoding and encoding pictures in the worker", () => {
  const decoded: FakeBitmap[] = [];
  beforeEach(() => {
    decoded.length = 0;
    FakeOffscreenCanvas.made = [];
    // A blob "picture W x H" decodes to a bitmap of that size.
    vi.stubGlobal("createImageBitmap", async (blob: Blob) => {
      const text = await new Promise<string>((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result));
        reader.readAsText(blob);
      });
      const [width, height] = text.split(" ")[1].split("x").map(Number);
      const bitmap = new FakeBitmap(width, height, "the picture");
      decoded.push(bitmap);
      return bitmap;
    });
    vi.stubGlobal("OffscreenCanvas", FakeOffscreenCanvas);
  });

  it("reads a picture's pixels into a buffer with room in front, and hands the buffer over", async () => {
    const { decodePicturePixels } = await freshModule();
    const pixels = await decodePicturePixels(new Blob(["picture 3x2"], { type: "image/png" }), 8);
    expect(pixels).not.toBeNull();
    const { bytes, offset, width, height } = pixels!;
    expect([offset, width, height, bytes.length]).toEqual([8, 3, 2, 8 + 3 * 2 * 4]);
    expect(Array.from(bytes.subarray(0, 8))).toEqual([0, 0, 0, 0, 0, 0, 0, 0]);
    expect(Array.from(bytes.subarray(8))).toEqual(Array.from({ length: 24 }, (_, i) => i + 1));
    const [canvas] = FakeOffscreenCanvas.made;
    expect([canvas.width, canvas.height]).toEqual([3, 2]);
    expect(canvas.log).toEqual([
      "context 2d read often",
      "draw the picture at 0,0 smoothing false low",
      "read 0,0,3,2",
    ]);
    expect(decoded.every((bitmap) => bitmap.closed)).toBe(true);
    expect(transfers.at(-1)).toEqual({ from: "worker", objects: [bytes.buffer] });
  });

  it("draws a bitmap it was handed at the working size as a PNG, and hands the drawn picture back", async () => {
    const { encodePictureAsPng } = await freshModule();
    const source = new FakeBitmap(4000, 3000, "the photo");
    const encoded = await encodePictureAsPng(source as unknown as ImageBitmap, 1920, 1440);
    expect(encoded).not.toBeNull();
    expect(transfers[0]).toEqual({ from: "page", objects: [source] });
    expect(source.closed).toBe(true);
    expect(atob(encoded!.dataUrl.slice("data:image/png;base64,".length))).toBe(
      "1920x1440: draw the photo at 0,0,1920,1440 smoothing true high",
    );
    expect(encoded!.dataUrl.startsWith("data:image/png;base64,")).toBe(true);
    const bitmap = encoded!.bitmap as unknown as FakeBitmap;
    expect([bitmap.label, bitmap.width, bitmap.height]).toEqual(["the drawn canvas", 1920, 1440]);
    expect(transfers.at(-1)).toEqual({ from: "worker", objects: [bitmap] });
  });

  it.each([
    { name: "refuses the job", refuse: true },
    { name: "has no canvas of its own", refuse: false },
  ])("answers null when the worker $name, so the page thread does the work", async ({ refuse }) => {
    failJobs = refuse;
    if (!refuse) vi.stubGlobal("OffscreenCanvas", undefined);
    const { decodePicturePixels, encodePictureAsPng } = await freshModule();
    await expect(decodePicturePixels(new Blob(["picture 3x2"]), 8)).resolves.toBeNull();
    await expect(
      encodePictureAsPng(new FakeBitmap(8, 8, "x") as unknown as ImageBitmap, 4, 4),
    ).resolves.toBeNull();
    expect(jobsSeen).toEqual(["pixels", "png"]);
  });
});
