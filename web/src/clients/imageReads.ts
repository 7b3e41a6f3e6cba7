// The image reads of the page: the image caches' reads from the native store (stored image records, their
// pictures and card images), and the body behind an image URL as a blob.
import type { ImageBlobReader } from "../lib/canvasImage";
import type { ImageCacheSource } from "../store/imageCache";
import * as nativeStore from "./nativeStore";
import { blobToDataUrl, dataUrlToBlob } from "./offThreadImages";

/**
 * A stored picture's file read as bytes from the host's file resource, with its data URL made off the page
 * thread; rejects where the host does not serve the file.
 */
export async function readStoredPicture(id: string): Promise<{ blob: Blob; dataUrl: string }> {
  const blob = await nativeStore.readStoredImageBlob(id);
  return { blob, dataUrl: await blobToDataUrl(blob) };
}

/**
 * A stored picture as a data URL: from the host's file resource, or, where the host does not serve it, read
 * as a data URL through the bridge.
 */
async function readStoredDataUrl(filePath: string, id?: string): Promise<string> {
  if (id !== undefined) {
    try {
      return (await readStoredPicture(id)).dataUrl;
    } catch {
      // The bridge read below answers the same text, or says why it cannot.
    }
  }
  return nativeStore.readImageDataUrl(filePath);
}

export const nativeImageReads: ImageCacheSource = {
  getImage: (id) => nativeStore.getImage(id),
  readImageDataUrl: readStoredDataUrl,
  loadCardImage: (id) => nativeStore.loadCardImage(id),
};

/** The body behind a URL, fetched on the page thread. */
export const readUrlBlob: ImageBlobReader = async (url) => (await fetch(url)).blob();

/**
 * The body behind a URL; a data URL is turned into its blob in the image worker, since the page thread's own
 * fetch holds the page up for seconds on a large one.
 */
export const readImageBlob: ImageBlobReader = (url) =>
  url.startsWith("data:") ? dataUrlToBlob(url) : readUrlBlob(url);
