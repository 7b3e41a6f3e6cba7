// Images entering the composer from files, a paste, a drop or an image URL: stored first, then appended
// to the reference images.

import { rememberFullImage } from "../lib/imageCache";
import { storeImage } from "../clients/nativeStore";
import { failureMessage } from "../lib/failureMessage";
import { effectiveInputLimit, useAppStore } from "../store/appStore";
import { EngineTexts } from "./texts";

function isImage(blob: Blob): boolean {
  return typeof blob.type === "string" && blob.type.startsWith("image/");
}

/** The blob as a data URL, through the web view's file reader. */
export function readBlobAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("FileReader failed"));
    reader.readAsDataURL(blob);
  });
}

async function addImageBlob(blob: Blob): Promise<void> {
  const dataUrl = await readBlobAsDataUrl(blob);
  const record = await storeImage(dataUrl, "upload", useAppStore.getState().settings.localImageDirectory);
  rememberFullImage(record.id, dataUrl);
  useAppStore.getState().addInputImage({ id: record.id, dataUrl });
}

/** Stores one image file and appends it to the reference images; other files are ignored. */
export async function addImageFile(file: Blob): Promise<void> {
  if (!isImage(file)) return;
  await addImageBlob(file);
}

/** Fetches an image URL, stores the image and appends it to the reference images. */
export async function addImageFromUrl(url: string): Promise<void> {
  const blob = await (await fetch(url)).blob();
  if (!isImage(blob)) throw new Error(EngineTexts.notAnImage);
  await addImageBlob(blob);
}

/** The composer's rule for a list of files from its picker, a paste or a drop. */
export async function addImageFiles(files: Iterable<Blob> | ArrayLike<Blob>): Promise<void> {
  const state = useAppStore.getState();
  const limit = effectiveInputLimit(state);
  if (state.inputImages.length >= limit) {
    state.showToast(`参考图数量已达上限（${limit} 张），无法继续添加`, "error");
    return;
  }
  const room = limit - state.inputImages.length;
  const images = Array.from(files).filter(isImage);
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
