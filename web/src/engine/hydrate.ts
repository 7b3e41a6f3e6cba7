// Loading the saved state once when the page starts: settings and application state, the image folder,
// the task list (tasks left "running" by an earlier page become interrupted), the orphan sweep, and the
// reference images. The task list comes newest first in pages: the first one is small, so the grid's
// first screen never waits for a long history; the older pages follow in the background, and the
// orphan sweep is scheduled only once the last of them has arrived. Saving is switched on at the end even when a later step failed, so such a failure
// never leaves the page unable to save; the first failure is shown as a toast. The one exception: when
// the saved settings or application state could not be read, saving stays off, since the page's next
// save would overwrite the very values it failed to read; a row whose text can never be parsed is no
// such case, since the host keeps a copy of it aside before it answers.

import { normalizeSettings, type InputImage, type TaskRecord } from "../lib/records";
import { isPlainObject } from "../../../shared/plainObject";
import { parseStoredTasks, withTaskChange } from "../lib/storedTask";
import { pageSummariesOf, summariesOf, type TaskSummary } from "../lib/taskSummary";
import { holdTaskRecords, releaseTaskRecord, rememberTaskRecords } from "../store/taskRecords";
import { loadFullImage, rememberFullImage } from "../store/imageCache";
import {
  getSettings,
  getTaskPage,
  putSettings,
  putTask,
  setImageDirectory,
  type ListPosition,
} from "../clients/nativeStore";
import { readStoredPicture } from "../clients/imageReads";
import { releaseScriptMemorySoon } from "../clients/scriptMemory";
import { failureMessage } from "../lib/failureMessage";
import { mergeStoredAppState } from "../store/persistence";
import { enablePersistence, updateSupportPromptAtStart, useAppStore } from "../store/appStore";
import { idleTurn } from "./idleTurn";
import { scheduleOrphanSweep, watchPageActivity } from "./orphanSweep";
import { rememberSourceBlob } from "./picturePreviews";
import { EngineTexts } from "./texts";

/** Reads one settings key; a failed read counts as no stored value and is noted. */
async function readSetting(key: string, note: (failure: unknown) => void): Promise<unknown> {
  try {
    return await getSettings(key);
  } catch (failure) {
    note(failure);
    return null;
  }
}

/**
 * The host answers a stored text that does not parse as JSON with its json error only once it has kept
 * a copy of the row aside: saving over that row then destroys nothing.
 */
function keptAsideByHost(failure: unknown): boolean {
  return failureMessage(failure).startsWith("json error: ");
}

async function restoreSavedState(note: (failure: unknown) => void): Promise<boolean> {
  let unreadable = false;
  const noteUnreadable = (failure: unknown) => {
    if (!keptAsideByHost(failure)) unreadable = true;
    note(failure);
  };
  const storedSettings = await readSetting("settings", noteUnreadable);
  const storedAppState = await readSetting("appState", noteUnreadable);
  // A settings value that is no record (a damaged row) is not laid over the application state's settings.
  const hasSettings = isPlainObject(storedSettings);
  const stored = isPlainObject(storedAppState)
    ? { ...storedAppState, ...(hasSettings ? { settings: storedSettings } : {}) }
    : { settings: hasSettings ? storedSettings : useAppStore.getState().settings };
  useAppStore.setState((state) => mergeStoredAppState(stored, state));
  return !unreadable;
}

async function applyImageDirectory(): Promise<void> {
  const settings = normalizeSettings(useAppStore.getState().settings);
  useAppStore.setState({ settings });
  if (settings.localImageDirectory !== "") await setImageDirectory(settings.localImageDirectory);
}

/** The newest tasks come first, in a page small enough to show at once; the rest follows in larger pages. */
export const FIRST_TASK_PAGE = 100;
export const LATER_TASK_PAGE = 1000;
/** The share of the listed length that older tasks are held back to before they join the list. */
const HELD_SHARE = 0.5;
/** The longest wait for an idle moment before the next older page is asked for anyway. */
const IDLE_PAGE_TIMEOUT_MS = 1000;

let taskListLoad: Promise<boolean> = Promise.resolve(true);

/**
 * Settles once the start-up load of the task list has ended: true when every stored task has reached the
 * store's list (at once when no load was started), false when a page could not be read, so the list may
 * lack older tasks for the page's whole life. Whatever deletes images that "no task uses" waits for it.
 */
export function taskListComplete(): Promise<boolean> {
  return taskListLoad;
}

/**
 * The stored rows that are task objects, each one left "running" by an earlier page ended as
 * interrupted (finishedAt the one moment of the start), with the ended copies to save.
 */
function endInterruptedTasks(
  loaded: unknown,
  finishedAt: number,
): { list: TaskRecord[]; ended: TaskRecord[] } {
  // A stored row that is not a task object cannot be shown or used; it stays in the store untouched.
  const tasks = parseStoredTasks(loaded);
  const ended: TaskRecord[] = [];
  const list = tasks.map((task) => {
    if (task.status !== "running") return task;
    const createdAt = typeof task.createdAt === "number" ? task.createdAt : finishedAt;
    const interrupted = withTaskChange(task, {
      status: "error",
      error: EngineTexts.interrupted,
      falRecoverable: false,
      finishedAt,
      elapsed: Math.max(0, finishedAt - createdAt),
    });
    ended.push(interrupted);
    return interrupted;
  });
  return { list, ended };
}

/**
 * Saves the ended copies in parallel; a failed save is noted. The page holds each copy until it is stored (one
 * whose save failed stays held: the store still has it running).
 */
async function saveEnded(ended: readonly TaskRecord[], note: (failure: unknown) => void): Promise<void> {
  holdTaskRecords(ended);
  const saves = await Promise.allSettled(ended.map((task) => putTask(task)));
  saves.forEach((save, index) => {
    if (save.status === "fulfilled") releaseTaskRecord(ended[index]);
  });
  const failedSave = saves.find((save) => save.status === "rejected");
  if (failedSave) note(failedSave.reason);
}

/** Runs once every stored task is listed: the rules that count the whole history, then the sweep. */
function taskListLoaded(): void {
  useAppStore.setState({ tasksLoading: false });
  updateSupportPromptAtStart(useAppStore.getState().tasks);
  scheduleOrphanSweep();
  // Reading the pages left their texts behind.
  releaseScriptMemorySoon();
}

/**
 * Loads the first page of tasks into the store. Answers where the rest begins (null when the first page
 * was the whole list, which is then complete).
 */
async function loadFirstTasks(
  finishedAt: number,
  note: (failure: unknown) => void,
): Promise<ListPosition | null> {
  // Until the first page is in the list is not known to be empty.
  useAppStore.setState({ tasksLoading: true, tasksLoadFailed: false });
  let page: Awaited<ReturnType<typeof getTaskPage>>;
  try {
    page = await getTaskPage(null, FIRST_TASK_PAGE);
  } catch (failure) {
    useAppStore.setState({ tasksLoadFailed: true });
    throw failure;
  }
  const { list, ended } = endInterruptedTasks(page.tasks, finishedAt);
  // The first screen's cards need these records at once.
  rememberTaskRecords(list);
  const summaries = summariesOf(list);
  await saveEnded(ended, note);
  // Even when a save failed the list is shown as ended: a task left "running" would refuse every submit.
  useAppStore.setState({ tasksLoading: page.next !== null });
  useAppStore.getState().setTaskList(summaries);
  if (page.next === null) taskListLoaded();
  return page.next;
}

/**
 * Waits for an idle moment of the page. The host answers commands one at a time in arrival order, so an
 * older page asked for only then never holds up the first screen's cards, which ask for their pictures'
 * records as they appear, nor the cards of a screen the user scrolls to meanwhile.
 */
function idleMoment(): Promise<void> {
  return idleTurn(IDLE_PAGE_TIMEOUT_MS);
}

/**
 * Appends the older pages to the list as they arrive. Tasks the page has listed meanwhile keep their
 * listed form; the positions of the host's pages never repeat a task or skip one that another write or
 * deletion moved. The failure of a page ends the load (the sweep is then not scheduled) and is shown.
 */
async function loadLaterTasks(after: ListPosition, finishedAt: number): Promise<boolean> {
  const failures: unknown[] = [];
  const note = (reason: unknown) => {
    failures.push(reason);
  };
  let complete = false;
  // The ids of the listed tasks and of those held back, made again only when the list changed other than
  // by this load.
  let known = { tasks: [] as readonly TaskSummary[], ids: new Set<string>() };
  let held: TaskSummary[] = [];
  const listHeld = () => {
    if (held.length === 0) return;
    useAppStore.getState().appendOlderTasks(held);
    known.tasks = useAppStore.getState().tasks;
    held = [];
  };
  try {
    for (let next: ListPosition | null = after; next !== null;) {
      await idleMoment();
      const page = await getTaskPage(next, LATER_TASK_PAGE);
      const { list, ended } = endInterruptedTasks(page.tasks, finishedAt);
      const isKnown = (task: TaskRecord) => {
        const listed = useAppStore.getState().tasks;
        if (known.tasks !== listed) {
          known = { tasks: listed, ids: new Set(listed.map((entry) => entry.id)) };
          for (const entry of held) known.ids.add(entry.id);
        }
        return known.ids.has(task.id);
      };
      // A task the page listed meanwhile keeps the form the page gave it, in the list and in the store.
      await saveEnded(
        ended.filter((task) => !isKnown(task)),
        note,
      );
      // Only the summaries of older tasks stay; their records are read again when a view needs them.
      const older = pageSummariesOf(list.filter((task) => !isKnown(task)));
      for (const task of older) {
        known.ids.add(task.id);
        held.push(task);
      }
      next = page.next;
      // Every new list costs the views a pass over it, so a long history joins the list in a few large
      // steps, each at least half the listed length, rather than in a hundred pages.
      const listedLength = useAppStore.getState().tasks.length;
      if (next === null || held.length >= Math.max(LATER_TASK_PAGE, listedLength * HELD_SHARE)) listHeld();
    }
    taskListLoaded();
    complete = true;
  } catch (reason) {
    // What arrived is listed; the list stays incomplete (and marked as loading, so nothing counts it as the
    // whole history).
    listHeld();
    useAppStore.setState({ tasksLoadFailed: true });
    note(reason);
  }
  if (failures.length > 0) useAppStore.getState().showToast(failureMessage(failures[0]), "error");
  return complete;
}

/**
 * A saved reference's picture as a data URL. Its file comes as a blob and is turned into text off the page
 * thread; the blob is kept for previews and requests. Where the host does not serve the file, it is read
 * through the bridge, which also tells a missing image.
 */
async function readReference(id: string): Promise<string | null> {
  let read: { blob: Blob; dataUrl: string };
  try {
    read = await readStoredPicture(id);
  } catch {
    return loadFullImage(id);
  }
  rememberSourceBlob(id, read.blob);
  rememberFullImage(id, read.dataUrl);
  return read.dataUrl;
}

async function restoreInputImage(image: InputImage): Promise<InputImage | null> {
  if (image.dataUrl !== "") {
    rememberFullImage(image.id, image.dataUrl);
    return image;
  }
  try {
    const dataUrl = await readReference(image.id);
    return dataUrl ? { id: image.id, dataUrl } : null;
  } catch {
    // An image whose file cannot be read counts as missing.
    return null;
  }
}

async function restoreInputImages(): Promise<void> {
  const merged = useAppStore.getState().inputImages;
  const restored: InputImage[] = [];
  for (const image of merged) {
    const kept = await restoreInputImage(image);
    if (kept) restored.push(kept);
  }
  const differs =
    restored.length !== merged.length ||
    restored.some((image, index) => image.dataUrl !== merged[index].dataUrl);
  if (differs) useAppStore.getState().setInputImages(restored);
}

let startupLoad: Promise<void> = Promise.resolve();

/**
 * Settles once the start-up load has ended (at once when none was started). Images added before then
 * would be overwritten by the saved reference images and counted against the wrong profile's limit.
 */
export function startupLoadEnded(): Promise<void> {
  return startupLoad.then(
    () => undefined,
    () => undefined,
  );
}

/**
 * Loads the saved state once at page start; nobody waits for it but the image intake, which waits only
 * for the part before the older tasks. Settles once the whole task list has arrived.
 */
export function hydrateStore(): Promise<void> {
  watchPageActivity();
  let listed: (complete: boolean) => void = () => undefined;
  taskListLoad = new Promise<boolean>((resolve) => {
    listed = resolve;
  });
  const loaded = loadSavedState();
  startupLoad = loaded.then(() => undefined);
  return loaded.then(async (loadRest) => {
    let complete = false;
    try {
      complete = await loadRest();
    } finally {
      listed(complete);
    }
  });
}

async function loadSavedState(): Promise<() => Promise<boolean>> {
  let firstFailure: unknown = undefined;
  let failed = false;
  const note = (failure: unknown) => {
    if (!failed) firstFailure = failure;
    failed = true;
  };
  let savedStateRead = false;
  try {
    savedStateRead = await restoreSavedState(note);
  } catch (failure) {
    note(failure);
  }
  try {
    await applyImageDirectory();
  } catch (failure) {
    note(failure);
  }
  // Without the task list the sweep would take every task's images: it is scheduled only once the
  // whole list has arrived.
  let loadRest: () => Promise<boolean> = async () => false;
  const finishedAt = Date.now();
  try {
    const rest = await loadFirstTasks(finishedAt, note);
    loadRest = async () => (rest === null ? true : loadLaterTasks(rest, finishedAt));
  } catch (failure) {
    note(failure);
  }
  try {
    await restoreInputImages();
  } catch (failure) {
    note(failure);
  }
  if (savedStateRead) enablePersistence(putSettings);
  if (failed) useAppStore.getState().showToast(failureMessage(firstFailure), "error");
  return loadRest;
}
