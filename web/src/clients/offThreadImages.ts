// Image work that would hold the page's frames up when the picture is large (a 30 MB PNG takes the web view's
// page thread one to three seconds to read as a data URL, to turn back into a blob or to decode), done in a
// worker instead: reading a blob as a data URL, turning a data URL into a blob, decoding a picture into a
// scaled preview, a full-size bitmap or its RGBA pixels, and drawing a bitmap at another size as a PNG. Where
// the web view has no workers (or the worker cannot do a job) each operation falls back to doing the same on
// the page thread, or answers null so that its caller does, so the answers never depend on the worker. A
// worker that fails to run says so once on the console. The worker's program is imageWorkerJobs.ts.

import ImageWorker from "./imageWorker?worker&inline";
import type { ImageJob, ImageJobAnswer } from "./imageWorkerJobs";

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

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

let worker: Worker | null | undefined;
const pending = new Map<number, Pending>();
let nextJob = 1;

/** Says once, on the console, that the worker cannot run here, so that the page thread does its work. */
function warnWorkerFailed(reason: string): void {
  if (workerFailureTold) return;
  workerFailureTold = true;
  console.warn(`image worker failed (${reason}); its image work runs on the page thread`);
}
let workerFailureTold = false;

function imageWorker(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker === "undefined") return null;
  try {
    const created = new ImageWorker();
    created.onmessage = (event: MessageEvent) => {
      const { id, value, error } = event.data as ImageJobAnswer;
      const job = pending.get(id);
      if (!job) return;
      pending.delete(id);
      if (error !== undefined) job.reject(new Error(error));
      else job.resolve(value);
    };
    created.onerror = (event: ErrorEvent) => {
      // A worker that cannot run fails every job it holds; the callers fall back to the page thread.
      warnWorkerFailed(event.message || "its program stopped");
      for (const job of pending.values()) job.reject(new Error("image worker failed"));
      pending.clear();
      worker = null;
    };
    worker = created;
  } catch (error) {
    warnWorkerFailed(error instanceof Error ? error.message : String(error));
    worker = null;
  }
  return worker;
}

function runInWorker<T>(job: ImageJob, transfer: Transferable[] = []): Promise<T> | null {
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
