// Loading the saved state once when the page starts: settings and application state, the image folder,
// the task list (tasks left "running" by an earlier page become interrupted), the orphan sweep, and the
// reference images. Saving is switched on at the end even when a later step failed, so such a failure
// never leaves the page unable to save; the first failure is shown as a toast. The one exception: when
// the saved settings or application state could not be read, saving stays off, since the page's next
// save would overwrite the very values it failed to read.

import { normalizeSettings, type InputImage, type TaskRecord } from "../lib/records";
import { parseStoredTasks, withTaskChange } from "../lib/storedTask";
import { loadFullImage, rememberFullImage } from "../lib/imageCache";
import { getAllTasks, getSettings, putSettings, putTask, setImageDirectory } from "../clients/nativeStore";
import { failureMessage } from "../lib/failureMessage";
import { mergeStoredAppState } from "../store/persistence";
import { enablePersistence, updateSupportPromptAtStart, useAppStore } from "../store/appStore";
import { scheduleOrphanSweep } from "./orphanSweep";
import { EngineTexts } from "./texts";

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** Reads one settings key; a failed read counts as no stored value and is noted. */
async function readSetting(key: string, note: (failure: unknown) => void): Promise<unknown> {
  try {
    return await getSettings(key);
  } catch (failure) {
    note(failure);
    return null;
  }
}

async function restoreSavedState(note: (failure: unknown) => void): Promise<boolean> {
  let unreadable = false;
  const noteUnreadable = (failure: unknown) => {
    unreadable = true;
    note(failure);
  };
  const storedSettings = await readSetting("settings", noteUnreadable);
  const storedAppState = await readSetting("appState", noteUnreadable);
  const hasSettings = storedSettings !== null && storedSettings !== undefined;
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

/** Loads the tasks and ends those an earlier page left running; a failed save of one is noted. */
async function loadTasks(note: (failure: unknown) => void): Promise<void> {
  const loaded = await getAllTasks();
  // A stored row that is not a task object cannot be shown or used; it stays in the store untouched.
  const tasks = parseStoredTasks(loaded);
  const finishedAt = Date.now();
  const interrupted: TaskRecord[] = [];
  const list = tasks.map((task) => {
    if (task.status !== "running") return task;
    const createdAt = typeof task.createdAt === "number" ? task.createdAt : finishedAt;
    const ended = withTaskChange(task, {
      status: "error",
      error: EngineTexts.interrupted,
      falRecoverable: false,
      finishedAt,
      elapsed: Math.max(0, finishedAt - createdAt),
    });
    interrupted.push(ended);
    return ended;
  });
  const saves = await Promise.allSettled(interrupted.map((task) => putTask(task)));
  // Even when a save failed the list is shown as ended: a task left "running" would refuse every submit.
  useAppStore.getState().setTasks(list);
  updateSupportPromptAtStart(list);
  scheduleOrphanSweep();
  const failedSave = saves.find((save) => save.status === "rejected");
  if (failedSave) note(failedSave.reason);
}

async function restoreInputImage(image: InputImage): Promise<InputImage | null> {
  if (image.dataUrl !== "") {
    rememberFullImage(image.id, image.dataUrl);
    return image;
  }
  try {
    const dataUrl = await loadFullImage(image.id);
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

/** Loads the saved state once at page start; nobody waits for it but the image intake. */
export function hydrateStore(): Promise<void> {
  startupLoad = loadSavedState();
  return startupLoad;
}

async function loadSavedState(): Promise<void> {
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
  try {
    await loadTasks(note);
  } catch (failure) {
    // Without the task list the sweep would take every task's images: it is not scheduled.
    note(failure);
  }
  try {
    await restoreInputImages();
  } catch (failure) {
    note(failure);
  }
  if (savedStateRead) enablePersistence(putSettings);
  if (failed) useAppStore.getState().showToast(failureMessage(firstFailure), "error");
}
