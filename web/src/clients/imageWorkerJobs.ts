// The image worker's program (see offThreadImages.ts, which hands it its jobs): it answers each job message
// with the job's value, or with the error's message. It runs in a worker of its own (imageWorker.ts is the
// worker's entry), so it uses nothing of the page: only the scope it is given and the worker's globals.

export type ImageJob =
  | { kind: "dataUrl"; blob: Blob }
  | { kind: "blob"; dataUrl: string }
  | { kind: "preview"; source: Blob | string; maxSide: number }
  | { kind: "bitmap"; source: Blob | string }
  | { kind: "pixels"; source: Blob | string; offset: number }
  | { kind: "png"; bitmap: ImageBitmap; width: number; height: number };

/** A job as the page posts it: its number, which the answer carries back. */
export interface ImageJobMessage {
  id: number;
  job: ImageJob;
}

/** What the worker answers: the job's number with its value or its error's message. */
export interface ImageJobAnswer {
  id: number;
  value?: unknown;
  error?: string;
}

/** The parts of a worker's global scope the program uses. */
export interface ImageWorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: ImageJobAnswer, transfer?: Transferable[]): void;
  FileReaderSync: new () => { readAsDataURL(blob: Blob): string };
}

/** Answers every job message the scope receives from now on. */
export function serveImageJobs(scope: ImageWorkerScope): void {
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
  const readAsDataUrl = (blob: Blob): string => new scope.FileReaderSync().readAsDataURL(blob);
  const canvasOf = (width: number, height: number, readOften = false) => {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d", readOften ? { willReadFrequently: true } : undefined);
    if (!context) throw new Error("no 2d context");
    return { canvas, context };
  };
  scope.onmessage = async (event: MessageEvent) => {
    const { id, job } = event.data as ImageJobMessage;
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
