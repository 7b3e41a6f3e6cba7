// Deleting, when the page is idle, the stored images that no task and no reference image uses any more.
// Only images stored no later than the moment the sweep was scheduled are candidates, so an image added
// while the sweep waits is never taken, and none stored while an interrupted task ran.

import { deleteImage, getImagePage, getTaskPage, type ListPosition } from "../clients/nativeStore";
import { releaseScriptMemorySoon } from "../clients/scriptMemory";
import { useAppStore } from "../store/appStore";
import type { TaskRecord } from "../lib/records";
import { parseStoredTasks } from "../lib/storedTask";
import { heldTaskRecords, watchHeldTaskRecords } from "../store/taskRecords";
import { idleTurn } from "./idleTurn";
import { EngineTexts } from "./texts";

const IDLE_TIMEOUT_MS = 10_000;
/** The stored images read at a time. */
const IMAGE_PAGE = 1000;
const FALLBACK_DELAY_MS = 1_500;
const BRIEF_PAUSE_TIMEOUT_MS = 100;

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

/** The tasks of the store read at a time. */
const TASK_PAGE = 1000;

/** A 53-bit hash of the text: two 32-bit FNV-1a hashes with different offsets, laid side by side. */
function hashOf(text: string): number {
  let first = 0x811c9dc5;
  let second = 0x050c5d1f;
  for (let index = 0; index < text.length; index++) {
    const unit = text.charCodeAt(index);
    first = Math.imul(first ^ unit, 0x01000193);
    second = Math.imul(second ^ unit, 0x01000193);
  }
  return (first >>> 0) * 2 ** 21 + ((second >>> 0) >>> 11);
}

/**
 * A set of texts kept as their 53-bit hashes, sorted: about 8 bytes a text, where a set of a long history's
 * image ids would hold a string each. `has` may answer yes for a text never added (at 100,000 texts about
 * once in 10^11 asks), which only keeps an unused image; it never answers no for one added.
 */
class HashedTexts {
  private hashes = new Float64Array(1024);
  private size = 0;
  private sorted = true;

  add(text: string): void {
    if (this.size === this.hashes.length) {
      const grown = new Float64Array(this.hashes.length * 2);
      grown.set(this.hashes);
      this.hashes = grown;
    }
    this.hashes[this.size++] = hashOf(text);
    this.sorted = false;
  }

  has(text: string): boolean {
    if (!this.sorted) {
      this.hashes.subarray(0, this.size).sort();
      this.sorted = true;
    }
    const hash = hashOf(text);
    let low = 0;
    let high = this.size - 1;
    while (low <= high) {
      const middle = (low + high) >>> 1;
      const value = this.hashes[middle];
      if (value === hash) return true;
      if (value < hash) low = middle + 1;
      else high = middle - 1;
    }
    return false;
  }
}

/**
 * The images in use: the composer's reference images and every task's images, those of the store's rows and
 * of the records the page made or changed (from when this was made on, so that a task made meanwhile counts).
 * `close` ends the watch of the page's records.
 */
export class ImagesInUse {
  /** The images of the records the page holds or came to hold, exactly. */
  private readonly ids = new Set<string>();
  /** The images of the store's rows: a long history's many. */
  private readonly stored = new HashedTexts();
  /** The spans of the runs that an earlier page left unfinished (see `storedDuringRun`). */
  private readonly runs: { from: number; to: number }[] = [];
  private readonly stopWatching: () => void;

  constructor() {
    const add = (id: string) => this.ids.add(id);
    const note = (task: TaskRecord) => {
      eachTaskImageId(task, add);
      this.noteRun(task);
    };
    this.stopWatching = watchHeldTaskRecords(note);
    for (const task of heldTaskRecords()) note(task);
  }

  /**
   * Reads the store's tasks a page at a time (`pause` runs between pages). A long history makes this long: no
   * list is made for each task.
   */
  async readStore(pause?: () => Promise<void>): Promise<void> {
    const add = (id: string) => this.stored.add(id);
    let after: ListPosition | null = null;
    do {
      const page = await getTaskPage(after, TASK_PAGE);
      for (const task of parseStoredTasks(page.tasks)) {
        eachTaskImageId(task, add);
        this.noteRun(task);
      }
      after = page.next;
      if (after !== null && pause) await pause();
    } while (after !== null);
  }

  has(id: string): boolean {
    return (
      this.ids.has(id) ||
      this.stored.has(id) ||
      useAppStore.getState().inputImages.some((image) => image.id === id)
    );
  }

  /**
   * Whether an image stored at that time may belong to a run an earlier page left unfinished. Such a run may
   * have stored its pictures, even shown itself done, without its record reaching the store: what was stored
   * during its span stays as long as the interrupted task does.
   */
  storedDuringRun(createdAt: number): boolean {
    return this.runs.some((run) => createdAt >= run.from && createdAt <= run.to);
  }

  close(): void {
    this.stopWatching();
  }

  private noteRun(task: TaskRecord): void {
    const interrupted = task.status === "error" && task.error === EngineTexts.interrupted;
    // A row still "running" is one whose end the page has not stored yet.
    if (interrupted || task.status === "running") {
      this.runs.push({ from: task.createdAt, to: task.finishedAt ?? Number.POSITIVE_INFINITY });
    }
  }
}

/** The images in use now, with the store's rows read (see ImagesInUse); close it when done. */
export async function imagesInUse(pause?: () => Promise<void>): Promise<ImagesInUse> {
  const inUse = new ImagesInUse();
  try {
    await inUse.readStore(pause);
  } catch (failure) {
    inUse.close();
    throw failure;
  }
  return inUse;
}

/**
 * A short break between two pages of the stored tasks, so that the page's frames go on while a long history
 * is read (a page of them takes a few milliseconds).
 */
function briefPause(): Promise<void> {
  return idleTurn(BRIEF_PAUSE_TIMEOUT_MS);
}

async function sweep(cutoff: number): Promise<void> {
  const pause = () => new Promise<void>((resolve) => atIdleMoment(resolve));
  let inUse: ImagesInUse | null = null;
  try {
    inUse = await imagesInUse(briefPause);
    // The stored images come a page at a time, each at an idle moment, so that a long history's list is
    // never read or held whole. A deletion never moves the pages' positions, so no image is skipped.
    let after: ListPosition | null = null;
    do {
      const page = await getImagePage(after, IMAGE_PAGE);
      for (const image of page.images) {
        const { createdAt } = image;
        // The user may act between deletions: an old image stored again keeps its first creation time, so it
        // may have become a reference image or a new task's meanwhile, which `has` answers as it is now.
        if (createdAt > cutoff || inUse.has(image.id) || inUse.storedDuringRun(createdAt)) continue;
        await deleteImage(image.id);
      }
      after = page.next;
      if (after !== null) await pause();
    } while (after !== null);
  } catch {
    // The first failure ends the sweep; the next start sweeps again.
  } finally {
    inUse?.close();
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
