// Operations on tasks already in the history: retry, reuse in the composer (switching or borrowing the
// task's profile), outputs as reference images, deletion with the images nothing else uses, and clearing.

import {
  defaultParams,
  defaultSettings,
  getActiveProfile,
  normalizeSettings,
  type InputImage,
  type TaskRecord,
} from "../lib/records";
import { normalizeParams } from "../lib/sizeRules";
import { generationParamsOf } from "../lib/storedTask";
import { clearImageCaches, forgetImage, loadFullImage } from "../store/imageCache";
import * as native from "../clients/nativeStore";
import { effectiveInputLimit, useAppStore } from "../store/appStore";
import { forgetTaskRecords } from "../store/taskRecords";
import { readTaskRecords } from "./taskRecordReads";
import { taskListComplete } from "./hydrate";
import { imagesInUse, taskImageIds } from "./orphanSweep";
import { resolveTaskProfile } from "./profiles";
import { runTask } from "./runTask";
import { submitTask } from "./submit";
import { failureMessage } from "../lib/failureMessage";
import { abortTaskRequest, addRunningTask, someTaskRunning } from "./taskLifecycle";
import { BATCH_CHUNK, inChunks } from "./batchChunks";
import { dropTaskSaves } from "./taskSaves";
import { EngineTexts, providerTypeName, reuseProfileMissingMessage } from "./texts";

export interface ClearOptions {
  clearConfig?: boolean;
  clearTasks?: boolean;
}

function toast(message: string, type: "success" | "error" | "info"): void {
  useAppStore.getState().showToast(message, type);
}

async function loadImages(ids: readonly string[]): Promise<InputImage[]> {
  const images: InputImage[] = [];
  for (const id of ids) {
    const dataUrl = await loadFullImage(id).catch(() => null);
    if (dataUrl) images.push({ id, dataUrl });
  }
  return images;
}

/** A new running task with the old one's prompt, parameters, images and mask, sent with the active profile. */
export async function retryTask(task: TaskRecord): Promise<void> {
  if (someTaskRunning()) {
    toast(EngineTexts.retryWhileRunning, "info");
    return;
  }
  const profile = getActiveProfile(useAppStore.getState().settings);
  const retried = await addRunningTask(
    {
      prompt: task.prompt,
      params: normalizeParams(generationParamsOf(task.params)),
      // A copy: the new record must not share its list with the old one.
      inputImageIds: [...task.inputImageIds],
      maskTargetImageId: task.maskTargetImageId,
      maskImageId: task.maskImageId,
    },
    profile,
  );
  if (!retried) return;
  void runTask(retried.id);
}

/** Loads a task's prompt, parameters, images and mask into the composer, with its profile. */
export async function reuseTask(task: TaskRecord): Promise<void> {
  const taskType = task.apiProviderType ?? "openai";
  const typeName = providerTypeName(taskType);
  let switchedName: string | null = null;

  const before = normalizeSettings(useAppStore.getState().settings);
  if (!before.reuseTaskApiProfileTemporarily && getActiveProfile(before).type !== taskType) {
    const own = before.profiles.find((profile) => profile.id === task.apiProfileId);
    const target =
      own && own.type === taskType ? own : before.profiles.find((profile) => profile.type === taskType);
    if (target) {
      useAppStore.getState().setSettings({ activeProfileId: target.id });
      switchedName = target.name;
    } else {
      toast(`未找到 ${typeName} 类型的服务商配置，请先在设置中创建后再生成。`, "error");
    }
  }

  const settings = normalizeSettings(useAppStore.getState().settings);
  const active = getActiveProfile(settings);
  const temporary = settings.reuseTaskApiProfileTemporarily;
  const own = temporary ? resolveTaskProfile(settings, task) : null;
  const borrowed = own !== null && own.id !== active.id;
  const missing = temporary && own === null;
  const name = own?.name || task.apiProfileName || task.apiModel || EngineTexts.unknownProfile;

  const store = useAppStore.getState();
  store.setParams(normalizeParams(generationParamsOf(task.params)));
  store.setReusedTaskApiProfile(borrowed ? own.id : null, missing, name);
  store.clearMaskDraft();

  const inputIds = task.inputImageIds;
  const images = await loadImages(inputIds);
  useAppStore.getState().setInputImages(images);
  useAppStore.getState().setPrompt(task.prompt);

  const maskImageId = task.maskImageId;
  const target = task.maskTargetImageId ?? (maskImageId ? (inputIds[0] ?? null) : null);
  if (target && maskImageId && images.some((image) => image.id === target)) {
    const mask = await loadFullImage(maskImageId).catch(() => null);
    if (mask)
      useAppStore
        .getState()
        .setMaskDraft({ targetImageId: target, maskDataUrl: mask, updatedAt: Date.now() });
    else useAppStore.getState().clearMaskDraft();
  } else {
    useAppStore.getState().clearMaskDraft();
  }

  if (missing) {
    useAppStore.getState().setConfirmDialog({
      title: EngineTexts.profileMissingTitle,
      message: reuseProfileMissingMessage(name, active.name),
      confirmText: EngineTexts.useCurrentProfile,
      cancelText: EngineTexts.cancel,
      action: () => submitTask({ useCurrentApiProfileWhenReusedMissing: true }),
    });
    return;
  }
  if (switchedName !== null) toast(`已切换到 ${typeName} 配置「${switchedName}」并复用设置。`, "success");
  else if (borrowed) toast(`已临时复用服务商配置「${own.name}」。`, "success");
  else toast(EngineTexts.reusedSettings, "success");
}

/** Appends the task's output images to the reference images, up to the effective limit. */
export async function addOutputsToInputs(task: TaskRecord): Promise<void> {
  const outputs = task.outputImages;
  if (outputs.length === 0) return;
  const list = [...useAppStore.getState().inputImages];
  const limit = effectiveInputLimit(useAppStore.getState());
  let added = 0;
  for (const id of outputs) {
    if (list.some((image) => image.id === id)) continue;
    if (list.length >= limit) break;
    const dataUrl = await loadFullImage(id).catch(() => null);
    if (!dataUrl) continue;
    list.push({ id, dataUrl });
    added += 1;
  }
  useAppStore.getState().setInputImages(list);
  toast(`已添加 ${added} 张输出图到输入`, "success");
}

/** Deletes the noted images that no remaining task and no reference image uses, a chunk at a time. */
async function deleteUnreferencedImages(noted: readonly string[]): Promise<void> {
  if (noted.length === 0) return;
  // An older task still on its way from the store may use the same image (ids are content hashes);
  // without the whole list nothing is deleted, and the next start's sweep takes what is left.
  if (!(await taskListComplete())) return;
  const inUse = await imagesInUse();
  try {
    const unused = [...new Set(noted)].filter((id) => !inUse.has(id));
    for (let start = 0; start < unused.length; start += BATCH_CHUNK) {
      const chunk = unused.slice(start, start + BATCH_CHUNK);
      await native.deleteImages(chunk);
      for (const id of chunk) forgetImage(id);
    }
  } finally {
    inUse.close();
  }
}

/** Stops the requests of running tasks that are being removed. */
function abortRemovedRequests(tasks: readonly Pick<TaskRecord, "id" | "status">[]): void {
  for (const task of tasks) if (task.status === "running") abortTaskRequest(task.id);
}

/**
 * Runs a deletion or clearing; a native failure ends it at that step (what was changed stays changed)
 * and is shown, since these run from confirmations that nobody waits for.
 */
async function reportingFailure(operation: () => Promise<void>): Promise<void> {
  try {
    await operation();
  } catch (failure) {
    toast(failureMessage(failure), "error");
  }
}

export function deleteTask(task: TaskRecord): Promise<void> {
  return reportingFailure(() => removeTask(task));
}

async function removeTask(task: TaskRecord): Promise<void> {
  const noted = taskImageIds(task);
  const current = useAppStore.getState().tasks;
  abortRemovedRequests(current.filter((listed) => listed.hasId(task.id)));
  useAppStore.getState().setTaskList(current.filter((listed) => !listed.hasId(task.id)));
  forgetTaskRecords([task.id]);
  await native.deleteTask(task.id);
  toast(EngineTexts.recordDeleted, "success");
  // Finding the images still in use reads the whole history from the store: the record's deletion is shown first.
  await deleteUnreferencedImages(noted);
}

export function deleteTasks(ids: readonly string[]): Promise<void> {
  return reportingFailure(() => removeTasks(ids));
}

/**
 * Deletes the tasks a chunk at a time (batchChunks.ts): each chunk leaves the store in one transaction and then the
 * page's list and selection, so the grid never shows gone what a restart would bring back. The images that
 * nothing uses any more go once every row is gone.
 */
async function removeTasks(ids: readonly string[]): Promise<void> {
  if (ids.length === 0) return;
  const noted: string[] = [];
  await inChunks(ids, "delete", async (chunk) => {
    const wanted = new Set(chunk);
    // The images the tasks used, noted before their records go.
    for (const record of await readTaskRecords(chunk)) noted.push(...taskImageIds(record));
    abortRemovedRequests(useAppStore.getState().tasks.filter((task) => wanted.has(task.id)));
    // A save waiting to be tried again would write a deleted task back.
    dropTaskSaves(chunk);
    await native.deleteTasks(chunk);
    const state = useAppStore.getState();
    state.setTaskList(state.tasks.filter((task) => !wanted.has(task.id)));
    forgetTaskRecords(chunk);
    const selected = useAppStore.getState().selectedTaskIds;
    if (selected.some((id) => wanted.has(id))) {
      useAppStore.getState().setSelectedTaskIds(selected.filter((id) => !wanted.has(id)));
    }
  });
  toast(`已删除 ${ids.length} 条记录`, "success");
  await deleteUnreferencedImages(noted);
}

/** Clears tasks and images, the configuration, or both. */
export function clearData(options: ClearOptions = {}): Promise<void> {
  return reportingFailure(() => clearStoredData(options));
}

async function clearStoredData({ clearConfig = true, clearTasks = true }: ClearOptions): Promise<void> {
  if (clearTasks) {
    // The older tasks still arriving from the store would come back after the clearing.
    await taskListComplete();
    // A running task leaves the list before the stores are cleared: its request is aborted, and a
    // late answer or time-out then finds no task to write back, so nothing cleared comes back.
    const listed = useAppStore.getState().tasks;
    abortRemovedRequests(listed);
    const running = listed.filter((task) => task.status === "running");
    useAppStore.getState().setTaskList(listed.filter((task) => task.status !== "running"));
    forgetTaskRecords(running.map((task) => task.id));
    await native.clearTasks();
    await native.clearImages();
    clearImageCaches();
    useAppStore.getState().setTasks([]);
    useAppStore.setState({ supportPromptOpen: false, supportPromptSkippedForImportedData: false });
    useAppStore.getState().clearInputImages();
    useAppStore.getState().clearMaskDraft();
  }
  if (clearConfig) {
    await native.clearSettings();
    useAppStore.setState({ dismissedCodexCliPrompts: [], supportPromptDismissed: false });
    useAppStore.getState().setSettings(defaultSettings());
    useAppStore.getState().setParams(defaultParams());
  }
  toast(EngineTexts.dataCleared, "success");
}
