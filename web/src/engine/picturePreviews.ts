// Small copies of pictures for places that show them small (the reference strip's tiles), made off the page
// thread and kept as object URLs, so that a large picture is never decoded whole on the page thread just to
// fill a 52 px tile. Where the web view cannot decode off the page thread the picture's own URL is used.
import { useEffect, useState } from "react";
import { canDecodeOffThread, makePicturePreview } from "../clients/offThreadImages";

// Views decode pictures off the page thread through here.
export { canDecodeOffThread, decodePicture } from "../clients/offThreadImages";

/** Previews kept at once; each is a few kilobytes. The oldest object URL is revoked beyond this. */
export const PREVIEW_CAPACITY = 64;

/** Pictures added by the user, kept as the blobs they came as (a picked file stays on disk). */
export const SOURCE_BLOB_CAPACITY = 24;

const previews = new Map<string, Promise<string | null>>();
const previewUrls = new Map<string, string>();
const sourceBlobs = new Map<string, Blob>();

function evict<V>(map: Map<string, V>, capacity: number, dropped?: (key: string, value: V) => void): void {
  while (map.size > capacity) {
    const key = map.keys().next().value as string;
    const value = map.get(key) as V;
    map.delete(key);
    dropped?.(key, value);
  }
}

/** Keeps the blob a stored picture came from, so previews and requests need not decode its data URL. */
export function rememberSourceBlob(id: string, blob: Blob): void {
  sourceBlobs.delete(id);
  sourceBlobs.set(id, blob);
  evict(sourceBlobs, SOURCE_BLOB_CAPACITY);
}

export function sourceBlobFor(id: string): Blob | null {
  return sourceBlobs.get(id) ?? null;
}

function previewKey(id: string, maxSide: number): string {
  return `${maxSide}:${id}`;
}

/** The object URL of a preview already made, or null. */
export function cachedPreviewUrl(id: string, maxSide: number): string | null {
  return previewUrls.get(previewKey(id, maxSide)) ?? null;
}

/**
 * The object URL of a copy of the picture whose longer side is at most maxSide, made once per picture and
 * size; null when it cannot be made off the page thread (the caller then shows the picture itself).
 */
export function picturePreviewUrl(id: string, source: string, maxSide: number): Promise<string | null> {
  const key = previewKey(id, maxSide);
  const known = previews.get(key);
  if (known) {
    previews.delete(key);
    previews.set(key, known);
    return known;
  }
  const made = makePicturePreview(sourceBlobFor(id) ?? source, maxSide).then((preview) => {
    if (!preview || previews.get(key) !== made) return null;
    const url = URL.createObjectURL(preview.blob);
    previewUrls.set(key, url);
    return url;
  });
  previews.set(key, made);
  evict(previews, PREVIEW_CAPACITY, (dropped) => {
    const url = previewUrls.get(dropped);
    previewUrls.delete(dropped);
    if (url) URL.revokeObjectURL(url);
  });
  // A failed preview is made again the next time it is asked for.
  void made.then((url) => {
    if (url === null && previews.get(key) === made) previews.delete(key);
  });
  return made;
}

/**
 * What to show for a picture drawn at most maxSide pixels large: its preview once made, nothing while it is
 * being made, and the picture's own URL where previews cannot be made off the page thread or this one failed.
 */
export function usePicturePreview(id: string, source: string, maxSide: number): string {
  const offThread = canDecodeOffThread();
  const [made, setMade] = useState<{ key: string; url: string } | null>(null);
  const key = `${previewKey(id, maxSide)}|${source.length}`;
  useEffect(() => {
    if (!offThread || !source) return;
    if (cachedPreviewUrl(id, maxSide)) return;
    let current = true;
    picturePreviewUrl(id, source, maxSide).then((url) => {
      if (current) setMade({ key, url: url ?? source });
    });
    return () => {
      current = false;
    };
  }, [offThread, id, source, maxSide, key]);
  if (!offThread || !source) return source;
  return cachedPreviewUrl(id, maxSide) ?? (made && made.key === key ? made.url : "");
}
