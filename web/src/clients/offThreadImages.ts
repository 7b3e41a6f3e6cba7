// Image work that would hold the page's frames up when the picture is large (a 30 MB PNG takes the web view's
// page thread one to three seconds to read as a data URL, to turn back into a blob or to decode), done in a
// worker instead: reading a blob as a data URL, turning a data URL into a blob, decoding a picture into a
// scaled preview, a full-size bitmap or its RGBA pixels, and drawing a bitmap at another size as a PNG. Where
// the web view has no workers (or the worker cannot do a job) each operation falls back to doing the same on
// the page thread, or answers null so that its caller does, so the answers never depend on the worker.

/** A picture decoded off the page thread: the bitmap and the picture's natural size. */
export interface DecodedPicture {
  bitmap: ImageBitmap;
  width: number;
  height: number;
}

/**
 * A picture's RGBA pixels (4 bytes per pixel, rows top to bottom) at its natural size, after `offset` bytes
 * left free for the caller's own header.
 */
export interface PicturePixels {
  bytes: Uint8Array;
  offset: number;
  width: number;
  height: number;
}

/** A bitmap drawn at a given size and encoded as PNG: the PNG's data URL and the drawn picture itself. */
export interface EncodedPicture {
  dataUrl: string;
  bitmap: ImageBitmap;
}

/** A scaled copy of a picture as a PNG blob, with the picture's natural size. */
export interface PicturePreview {
  blob: Blob;
  width: number;
  height: number;
}

type Job =
  | { kind: "dataUrl"; blob: Blob }
  | { kind: "blob"; dataUrl: string }
  | { kind: "preview"; source: Blob | string; maxSide: number }
  | { kind: "bitmap"; source: Blob | string }
  | { kind: "pixels"; source: Blob | string; offset: number }
  | { kind: "png"; bitmap: ImageBitmap; width: number; height: number };

// The worker's whole program. It is written out as text for a blob URL, so it may use nothing outside itself.
function workerMain(): void {
  const scope = self as unknown as {
    onmessage: ((event: MessageEvent) => void) | null;
    postMessage(message: unknown, transfer?: Transferable[]): void;
  };
  const toBlob = async (source: Blob | string): Promise<Blob> => {
    if (typeof source !== "string") return source;
    const response = await fetch(source, { cache: "no-store" });
    // A URL the host answers with an error (a stored file that is gone) holds its reason, not a picture.
    if (!response.ok) throw new Error((await response.text()) || `HTTP ${response.status}`);
    return response.blob();
  };
  // The bytes of a picture to decode. A base64 data URL is decoded here: the web view runs a worker's fetch of
  // a data URL on the page thread. Its media type does not matter, the decoder reads the bytes.
  const pictureBlob = async (source: Blob | string): Promise<Blob> => {
    const comma = typeof source === "string" && source.startsWith("data:") ? source.indexOf(",") : -1;
    if (typeof source !== "string" || comma < 0 || !/;base64$/i.test(source.slice(0, comma))) {
      return toBlob(source);
    }
    const text = atob(source.slice(comma + 1));
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return new Blob([bytes]);
  };
  const readAsDataUrl = (blob: Blob): string =>
    new (
      self as unknown as { FileReaderSync: new () => { readAsDataURL(blob: Blob): string } }
    ).FileReaderSync().readAsDataURL(blob);
  const canvasOf = (width: number, height: number, readOften = false) => {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d", readOften ? { willReadFrequently: true } : undefined);
    if (!context) throw new Error("no 2d context");
    return { canvas, context };
  };
  scope.onmessage = async (event: MessageEvent) => {
    const { id, job } = event.data as { id: number; job: Job };
    try {
      if (job.kind === "dataUrl") {
        scope.postMessage({ id, value: readAsDataUrl(job.blob) });
      } else if (job.kind === "blob") {
        scope.postMessage({ id, value: await toBlob(job.dataUrl) });
      } else if (job.kind === "bitmap") {
        const bitmap = await createImageBitmap(await pictureBlob(job.source));
        scope.postMessage({ id, value: { bitmap, width: bitmap.width, height: bitmap.height } }, [bitmap]);
      } else if (job.kind === "pixels") {
        const bitmap = await createImageBitmap(await pictureBlob(job.source));
        const { width, height } = bitmap;
        const { context } = canvasOf(width, height, true);
        context.drawImage(bitmap, 0, 0);
        bitmap.close();
        const pixels = context.getImageData(0, 0, width, height).data;
        const bytes = new Uint8Array(job.offset + pixels.length);
        bytes.set(pixels, job.offset);
        scope.postMessage({ id, value: { bytes, offset: job.offset, width, height } }, [bytes.buffer]);
      } else if (job.kind === "png") {
        const { canvas, context } = canvasOf(job.width, job.height);
        context.imageSmoothingEnabled = true;
        context.imageSmoothingQuality = "high";
        context.drawImage(job.bitmap, 0, 0, job.width, job.height);
        job.bitmap.close();
        const dataUrl = readAsDataUrl(await canvas.convertToBlob({ type: "image/png" }));
        const bitmap = canvas.transferToImageBitmap();
        scope.postMessage({ id, value: { dataUrl, bitmap } }, [bitmap]);
      } else {
        const bitmap = await createImageBitmap(await pictureBlob(job.source));
        const { width, height } = bitmap;
        const scale = Math.min(1, job.maxSide / Math.max(width, height));
        const w = Math.max(1, Math.round(width * scale));
        const h = Math.max(1, Math.round(height * scale));
        const { canvas, context } = canvasOf(w, h);
        context.imageSmoothingQuality = "high";
        context.drawImage(bitmap, 0, 0, w, h);
        bitmap.close();
        scope.postMessage({
          id,
          value: { blob: await canvas.convertToBlob({ type: "image/png" }), width, height },
        });
      }
    } catch (error) {
      scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
    }
  };
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

let worker: Worker | null | undefined;
const pending = new Map<number, Pending>();
let nextJob = 1;

function imageWorker(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (
    typeof Worker === "undefined" ||
    typeof Blob === "undefined" ||
    typeof URL.createObjectURL !== "function"
  )
    return null;
  try {
    const url = URL.createObjectURL(new Blob([`(${workerMain.toString()})();`], { type: "text/javascript" }));
    const created = new Worker(url);
    created.onmessage = (event: MessageEvent) => {
      const { id, value, error } = event.data as { id: number; value?: unknown; error?: string };
      const job = pending.get(id);
      if (!job) return;
      pending.delete(id);
      if (error !== undefined) job.reject(new Error(error));
      else job.resolve(value);
    };
    created.onerror = () => {
      // A worker that cannot run fails every job it holds; the callers fall back to the page thread.
      for (const job of pending.values()) job.reject(new Error("image worker failed"));
      pending.clear();
      worker = null;
    };
    worker = created;
  } catch {
    worker = null;
  }
  return worker;
}

function runInWorker<T>(job: Job, transfer: Transferable[] = []): Promise<T> | null {
  const target = imageWorker();
  if (!target) return null;
  const id = nextJob++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      target.postMessage({ id, job }, transfer);
    } catch (error) {
      pending.delete(id);
      reject(error instanceof Error ? error : new Error(String(error)));
    }
  });
}

/** Whether pictures can be decoded off the page thread here. */
export function canDecodeOffThread(): boolean {
  return imageWorker() !== null && typeof createImageBitmap === "function";
}

function readOnPageThread(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("FileReader failed"));
    reader.readAsDataURL(blob);
  });
}

/** The blob as a data URL (the same text the web view's file reader gives). */
export async function blobToDataUrl(blob: Blob): Promise<string> {
  const inWorker = runInWorker<string>({ kind: "dataUrl", blob });
  if (inWorker) {
    try {
      return await inWorker;
    } catch {
      // Read it here instead.
    }
  }
  return readOnPageThread(blob);
}

/** The body behind a data URL (or any URL the page can fetch) as a blob, typed as the URL says. */
export async function dataUrlToBlob(dataUrl: string): Promise<Blob> {
  const inWorker = runInWorker<Blob>({ kind: "blob", dataUrl });
  if (inWorker) {
    try {
      return await inWorker;
    } catch {
      // Fetch it here instead.
    }
  }
  return (await fetch(dataUrl)).blob();
}

/** A copy of the picture whose longer side is at most maxSide (never enlarged), or null when it cannot be made off the page thread. */
export async function makePicturePreview(
  source: Blob | string,
  maxSide: number,
): Promise<PicturePreview | null> {
  if (!canDecodeOffThread()) return null;
  try {
    return await (runInWorker<PicturePreview>({
      kind: "preview",
      source,
      maxSide,
    }) as Promise<PicturePreview>);
  } catch {
    return null;
  }
}

/** The picture decoded whole, or null when it cannot be decoded off the page thread. */
export async function decodePicture(source: Blob | string): Promise<DecodedPicture | null> {
  if (!canDecodeOffThread()) return null;
  try {
    return await (runInWorker<DecodedPicture>({ kind: "bitmap", source }) as Promise<DecodedPicture>);
  } catch {
    return null;
  }
}

/**
 * The picture's RGBA pixels at its natural size, decoded and read back off the page thread, with `offset`
 * bytes free in front of them; null when that cannot be done here, so the caller reads them itself. The
 * source may also be the URL of a picture, which the worker then fetches itself.
 */
export async function decodePicturePixels(source: Blob | string, offset = 0): Promise<PicturePixels | null> {
  if (!canDecodeOffThread()) return null;
  try {
    return await (runInWorker<PicturePixels>({ kind: "pixels", source, offset }) as Promise<PicturePixels>);
  } catch {
    return null;
  }
}

/**
 * The bitmap drawn at width x height with high-quality smoothing and encoded as PNG, off the page thread; the
 * bitmap is handed over (closed here). Null when that cannot be done here.
 */
export async function encodePictureAsPng(
  bitmap: ImageBitmap,
  width: number,
  height: number,
): Promise<EncodedPicture | null> {
  if (!canDecodeOffThread()) return null;
  try {
    return await (runInWorker<EncodedPicture>({ kind: "png", bitmap, width, height }, [
      bitmap,
    ]) as Promise<EncodedPicture>);
  } catch {
    return null;
  }
}
