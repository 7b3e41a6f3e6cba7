// Deleting, when the page is idle, the stored images that no task and no reference image uses any more.
// Only images stored no later than the moment the sweep was scheduled are candidates, so an image added
// while the sweep waits is never taken, and none stored while an interrupted task ran.

import { deleteImage, getImagePage, type ListPosition } from "../clients/nativeStore";
import { releaseScriptMemorySoon } from "../clients/scriptMemory";
import { useAppStore } from "../store/appStore";
import type { TaskRecord } from "../lib/records";
import { EngineTexts } from "./texts";

const IDLE_TIMEOUT_MS = 10_000;
/** The stored images read at a time. */
const IMAGE_PAGE = 1000;
const FALLBACK_DELAY_MS = 1_500;

/** Visits the id of every image a task refers to: its inputs, its mask and its outputs. */
function eachTaskImageId(task: TaskRecord, visit: (id: string) => void): void {
  for (const id of task.inputImageIds) visit(id);
  if (task.maskImageId) visit(task.maskImageId);
  for (const id of task.outputImages) visit(id);
}

/** The ids of every image a task refers to, in the order eachTaskImageId visits them. */
export function taskImageIds(task: TaskRecord): string[] {
  const ids: string[] = [];
  eachTaskImageId(task, (id) => ids.push(id));
  return ids;
}

/** The ids the store refers to now: the composer's reference images and every task's images. */
export function referencedImageIds(): Set<string> {
  const { inputImages, tasks } = useAppStore.getState();
  const ids = new Set(inputImages.map((image) => image.id));
  // A long history makes this loop long: no list is made for each task.
  const add = (id: string) => ids.add(id);
  for (const task of tasks) eachTaskImageId(task, add);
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
    // The stored images come a page at a time, each at an idle moment, so that a long history's list is
    // never read or held whole. A deletion never moves the pages' positions, so no image is skipped.
    let after: ListPosition | null = null;
    do {
      const page = await getImagePage(after, IMAGE_PAGE);
      for (const image of page.images) {
        const { createdAt } = image;
        if (createdAt > cutoff || referenced.has(image.id) || storedDuringRun(createdAt)) continue;
        // The deletions before this one let the user act: an old image stored again keeps its first
        // creation time, so it may have become a reference image meanwhile.
        referenced = referencedImageIds();
        if (referenced.has(image.id)) continue;
        await deleteImage(image.id);
      }
      after = page.next;
      if (after !== null) await new Promise<void>((resolve) => atIdleMoment(resolve));
    } while (after !== null);
  } catch {
    // The first failure ends the sweep; the next start sweeps again.
  }
  // The list of the images the tasks use is large in a long history; an idle page would hold on to it.
  releaseScriptMemorySoon();
}

// The sweep holds the page's thread for a while in a long history (at 100,000 tasks about a tenth of a
// second to list the images the tasks use), so it waits until the user has left the page alone for a
// moment: an idle moment between the frames of a scroll is not one.
/** How long the page must have seen no scrolling, pointer or key before the sweep runs, in ms. */
export const SWEEP_QUIET_MS = 2_000;
const ACTIVITY_EVENTS = ["scroll", "wheel", "pointerdown", "pointermove", "keydown", "touchstart"] as const;
let lastActivity = Number.NEGATIVE_INFINITY;
let watchingActivity = false;

// The page's own clock, which a change of the system's time does not move.
const now = () => performance.now();

function noteActivity(): void {
  lastActivity = now();
}

/**
 * Starts noting the user's scrolling, pointer and keys, once for the page's life. The start-up load calls it
 * first thing, so that a scroll made while the history still loads counts when the sweep is scheduled.
 */
export function watchPageActivity(): void {
  if (watchingActivity || typeof window === "undefined" || typeof window.addEventListener !== "function")
    return;
  watchingActivity = true;
  for (const type of ACTIVITY_EVENTS) {
    window.addEventListener(type, noteActivity, { passive: true, capture: true });
  }
}

function atIdleMoment(run: () => void): void {
  if (typeof window !== "undefined" && typeof window.requestIdleCallback === "function") {
    window.requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
  } else {
    setTimeout(run, FALLBACK_DELAY_MS);
  }
}

/** Runs at an idle moment once the page has been quiet for SWEEP_QUIET_MS. */
function whenQuiet(run: () => void): void {
  atIdleMoment(() => {
    const quietFor = now() - lastActivity;
    if (quietFor >= SWEEP_QUIET_MS) run();
    else setTimeout(() => whenQuiet(run), SWEEP_QUIET_MS - quietFor);
  });
}

/** Schedules one sweep for an idle moment of a quiet page; its cut-off is now. */
export function scheduleOrphanSweep(): void {
  const cutoff = Date.now();
  watchPageActivity();
  whenQuiet(() => void sweep(cutoff));
}
