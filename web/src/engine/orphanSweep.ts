// Deleting, when the page is idle, the stored images that no task and no reference image uses any more.
// Only images stored no later than the moment the sweep was scheduled are candidates, so an image added
// while the sweep waits is never taken, and none stored while an interrupted task ran.

import { deleteImage, getAllImages } from "../clients/nativeStore";
import { releaseScriptMemorySoon } from "../clients/scriptMemory";
import { useAppStore } from "../store/appStore";
import type { TaskRecord } from "../lib/records";
import { EngineTexts } from "./texts";

const IDLE_TIMEOUT_MS = 10_000;
const FALLBACK_DELAY_MS = 1_500;

/** The ids of every image a task refers to: its inputs, its mask and its outputs. */
export function taskImageIds(task: TaskRecord): string[] {
  return [...task.inputImageIds, ...(task.maskImageId ? [task.maskImageId] : []), ...task.outputImages];
}

/** The ids the store refers to now: the composer's reference images and every task's images. */
export function referencedImageIds(): Set<string> {
  const { inputImages, tasks } = useAppStore.getState();
  const ids = new Set(inputImages.map((image) => image.id));
  for (const task of tasks) for (const id of taskImageIds(task)) ids.add(id);
  return ids;
}

/**
 * The spans of the runs that an earlier page left unfinished. A run may have stored its pictures, even
 * shown itself done, without its record reaching the store: what was stored during such a span stays as
 * long as the interrupted task does.
 */
function interruptedRuns(): { from: number; to: number }[] {
  return useAppStore
    .getState()
    .tasks.filter((task) => task.status === "error" && task.error === EngineTexts.interrupted)
    .map((task) => ({ from: task.createdAt, to: task.finishedAt ?? Number.POSITIVE_INFINITY }));
}

async function sweep(cutoff: number): Promise<void> {
  let referenced = referencedImageIds();
  const runs = interruptedRuns();
  const storedDuringRun = (createdAt: number) =>
    runs.some((run) => createdAt >= run.from && createdAt <= run.to);
  try {
    for (const image of await getAllImages()) {
      const createdAt = image.createdAt ?? 0;
      if (createdAt > cutoff || referenced.has(image.id) || storedDuringRun(createdAt)) continue;
      // The deletions before this one let the user act: an old image stored again keeps its first
      // creation time, so it may have become a reference image meanwhile.
      referenced = referencedImageIds();
      if (referenced.has(image.id)) continue;
      await deleteImage(image.id);
    }
  } catch {
    // The first failure ends the sweep; the next start sweeps again.
  }
  // The image list of a long history is a large answer, which an idle page would otherwise hold on to.
  releaseScriptMemorySoon();
}

/** Schedules one sweep for an idle moment; its cut-off is now. */
export function scheduleOrphanSweep(): void {
  const cutoff = Date.now();
  const run = () => void sweep(cutoff);
  if (typeof window !== "undefined" && typeof window.requestIdleCallback === "function") {
    window.requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
  } else {
    setTimeout(run, FALLBACK_DELAY_MS);
  }
}
