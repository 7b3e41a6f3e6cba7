// Images entering the composer from files, a paste, a drop or an image URL: stored first, then appended
// to the reference images.

import { CanvasTexts, loadImageElement } from "../lib/canvasImage";
import { rememberFullImage } from "../store/imageCache";
import { typedByItsBytes } from "../lib/imageMime";
import { blobToDataUrl, makePicturePreview } from "../clients/offThreadImages";
import { rememberSourceBlob } from "./picturePreviews";
import { storeImageBytes } from "../clients/nativeStore";
import { failureMessage } from "../lib/failureMessage";
import { effectiveInputLimit, useAppStore } from "../store/appStore";
import { startupLoadEnded } from "./hydrate";
import { EngineTexts } from "./texts";

function isImage(blob: Blob): boolean {
  return typeof blob.type === "string" && blob.type.startsWith("image/");
}

/** The blob as a data URL, through the web view's file reader (in a worker where there is one). */
export function readBlobAsDataUrl(blob: Blob): Promise<string> {
  return blobToDataUrl(blob);
}

/**
 * What became of an image handed to the reference images: appended, already among them (the list stays
 * as it was), or refused because the list had meanwhile reached its limit.
 */
export type AddedImage = "added" | "already-present" | "refused";

const holds = (id: string) => useAppStore.getState().inputImages.some((image) => image.id === id);

async function addImageBlob(blob: Blob, dataUrl: string): Promise<AddedImage> {
  // The bytes cross the bridge, not the data URL the page keeps for its views: the blob's type is the one
  // its data URL names.
  const directory = useAppStore.getState().settings.localImageDirectory;
  const record = await storeImageBytes(await blob.arrayBuffer(), blob.type, "upload", directory);
  rememberFullImage(record.id, dataUrl);
  rememberSourceBlob(record.id, blob);
  if (holds(record.id)) return "already-present";
  useAppStore.getState().addInputImage({ id: record.id, dataUrl });
  return holds(record.id) ? "added" : "refused";
}

/**
 * Fails with the web view's load failure when the bytes do not decode as a picture. The decoding runs off
 * the page thread where it can (a large picture would hold the frames up); the page's own decoder has the
 * last word, so a worker that cannot do the job never refuses a good picture.
 */
async function checkDecodes(blob: Blob, dataUrl: string): Promise<void> {
  if (await makePicturePreview(blob, 16)) return;
  await loadImageElement(dataUrl);
}

/**
 * The image labelled with the kind its bytes are (PNG, JPEG, GIF or WebP), which is the type it is stored
 * and sent with: a file name or a server may say otherwise. Bytes of none of these kinds fail as a
 * picture that does not load, before anything is read whole or stored.
 */
async function asItsOwnKind(blob: Blob): Promise<Blob> {
  const typed = await typedByItsBytes(blob);
  if (!typed) throw new Error(CanvasTexts.loadFailed);
  return typed;
}

/**
 * Stores one image file and appends it to the reference images; other files are ignored. A file that
 * the web view cannot decode fails before anything is stored: its name or media type may say image,
 * its bytes may not.
 */
export async function addImageFile(file: Blob): Promise<void> {
  if (!isImage(file)) return;
  const image = await asItsOwnKind(file);
  const dataUrl = await readBlobAsDataUrl(image);
  await checkDecodes(image, dataUrl);
  await addImageBlob(image, dataUrl);
}

/** Fetches an image URL, stores the image and appends it to the reference images. */
export async function addImageFromUrl(url: string): Promise<AddedImage> {
  const blob = await (await fetch(url)).blob();
  if (!isImage(blob)) throw new Error(EngineTexts.notAnImage);
  const image = await asItsOwnKind(blob);
  return addImageBlob(image, await readBlobAsDataUrl(image));
}

/**
 * The composer's rule for a list of files from its picker, a paste or a drop. It starts once the
 * start-up load has ended, so that the saved reference images and the active profile are in place.
 */
export async function addImageFiles(files: Iterable<Blob> | ArrayLike<Blob>): Promise<void> {
  const list = Array.from(files);
  await startupLoadEnded();
  const state = useAppStore.getState();
  const limit = effectiveInputLimit(state);
  if (state.inputImages.length >= limit) {
    state.showToast(`参考图数量已达上限（${limit} 张），无法继续添加`, "error");
    return;
  }
  const room = limit - state.inputImages.length;
  const images = list.filter(isImage);
  const accepted = images.slice(0, room);
  const dropped = images.length - accepted.length;
  try {
    for (const file of accepted) await addImageFile(file);
  } catch (failure) {
    useAppStore.getState().showToast(`图片添加失败：${failureMessage(failure)}`, "error");
    return;
  }
  if (dropped > 0) useAppStore.getState().showToast(`已达上限 ${limit} 张，${dropped} 张图片被丢弃`, "error");
}
