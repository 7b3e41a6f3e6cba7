// Saving the output images of the selected tasks as files through the web view's download.

import { failureMessage } from "../lib/failureMessage";
import { getCachedFullImage, loadFullImage } from "../store/imageCache";
import type { TaskRecord } from "../lib/records";
import { useAppStore } from "../store/appStore";
import { readTaskRecords } from "./taskRecordReads";
import { EngineTexts } from "./texts";

const DOWNLOAD_GAP_MS = 100;

function subtypeOf(mediaType: string): string {
  const slash = mediaType.indexOf("/");
  const subtype = slash >= 0 ? mediaType.slice(slash + 1) : "";
  return subtype === "" ? "png" : subtype;
}

function wait(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function saveImage(dataUrl: string, counter: number): Promise<void> {
  const blob = await (await fetch(dataUrl)).blob();
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = `image-${Date.now()}-${counter}.${subtypeOf(blob.type)}`;
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function downloadSelectedImages(): Promise<void> {
  const { tasks, selectedTaskIds, showToast } = useAppStore.getState();
  const selected = new Set(selectedTaskIds);
  const listed = tasks.filter((task) => selected.has(task.id) && task.outputCount > 0).map((task) => task.id);
  let records: TaskRecord[];
  try {
    records = await readTaskRecords(listed);
  } catch (failure) {
    showToast(failureMessage(failure), "error");
    return;
  }
  const ids = records.flatMap((task) => task.outputImages);
  if (ids.length === 0) {
    showToast(EngineTexts.noImagesSelected, "info");
    return;
  }
  showToast(`开始下载 ${ids.length} 张图片...`, "info");
  let saved = 0;
  let failed = 0;
  for (const id of ids) {
    try {
      const dataUrl = getCachedFullImage(id) ?? (await loadFullImage(id));
      if (!dataUrl) {
        failed += 1;
        continue;
      }
      await saveImage(dataUrl, saved);
      saved += 1;
      await wait(DOWNLOAD_GAP_MS);
    } catch (failure) {
      failed += 1;
      console.error(failure);
    }
  }
  if (failed > 0) showToast(`下载完成: 成功 ${saved}，失败 ${failed}`, "info");
  else showToast(`成功下载 ${saved} 张图片`, "success");
  useAppStore.getState().clearSelection();
}
