// The running task's bookkeeping: whole-record updates, its abort controller and its time-out, which
// counts from the task's creation. Only one task runs at a time; a task that left "running" ignores every
// later answer, failure and timer of its request.

import { createTaskId, type SettingsProfile, type TaskRecord } from "../lib/records";
import { withTaskChange } from "../lib/storedTask";
import { putTask, updateTasks as updateStoredTasks } from "../clients/nativeStore";
import { resetRequestChain } from "../clients/requestChain";
import { failureMessage } from "../lib/failureMessage";
import { indexOfTask, summaryOf } from "../lib/taskSummary";
import { updateSupportPromptOnTaskChange, useAppStore } from "../store/appStore";
import {
  holdTaskRecords,
  rememberTaskRecords,
  taskRecord,
  taskRecordHeld,
  watchTaskChanges,
} from "../store/taskRecords";
import { inChunks } from "./batchChunks";
import { readTaskRecords } from "./taskRecordReads";
import { saveTask } from "./taskSaves";
import { EngineTexts, timeoutText } from "./texts";

/** The longest delay a timer can hold; a longer time-out is waited for in several steps. */
export const MAX_TIMER_DELAY_MS = 2 ** 31 - 1;

/** Armed time-out timer per task id. */
export const taskTimeouts = new Map<string, ReturnType<typeof setTimeout>>();
/** Abort controller of each task's request, by task id. */
export const taskAbortControllers = new Map<string, AbortController>();

/** Whether the history lists the task. */
function listed(id: string): boolean {
  return indexOfTask(useAppStore.getState().tasks, id) >= 0;
}

/** The record of a listed task, when the page holds it (it always holds a running task's). */
export function findTask(id: string): TaskRecord | undefined {
  const record = taskRecord(id);
  return record && listed(id) ? record : undefined;
}

export function isRunning(id: string): boolean {
  return findTask(id)?.status === "running";
}

export function someTaskRunning(): boolean {
  return useAppStore.getState().tasks.some((task) => task.status === "running");
}

/** Lays the change over the listed task's record, holds the result, lists it in its place and saves it. */
function applyChange(record: TaskRecord, change: Partial<TaskRecord>): void {
  const before = useAppStore.getState().tasks;
  const index = indexOfTask(before, record.id);
  if (index < 0) return;
  const changed = withTaskChange(record, change);
  holdTaskRecords([changed]);
  const after = [...before];
  after[index] = summaryOf(changed);
  useAppStore.getState().setTaskList(after);
  updateSupportPromptOnTaskChange(before, after, record.id);
  saveTask(changed);
}

/**
 * Merges the change into the task, lists the changed task and saves the whole record. The save is not
 * waited for; a failed one is shown and tried again until the record is stored. A task whose record the page
 * does not hold is changed once its record is read from the store.
 */
export function updateTask(id: string, change: Partial<TaskRecord>): void {
  const record = findTask(id);
  if (record) {
    applyChange(record, change);
    return;
  }
  if (!listed(id)) return;
  readTaskRecords([id]).then(
    ([read]) => {
      // A change made meanwhile is the one the new change goes over.
      const current = read ? (taskRecord(id) ?? read) : undefined;
      if (current) applyChange(current, change);
    },
    (failure: unknown) => useAppStore.getState().showToast(failureMessage(failure), "error"),
  );
}

/**
 * Sets or clears the favourite mark of many tasks (a batch action), a chunk at a time: each chunk is changed in
 * the store in one transaction, and then on the page, so the cards show what the store holds. A task the user
 * changed since the batch began keeps that later change.
 */
export async function updateTasks(
  ids: readonly string[],
  change: Required<Pick<TaskRecord, "isFavorite">>,
): Promise<void> {
  const watch = watchTaskChanges();
  try {
    await inChunks(ids, change.isFavorite ? "favourite" : "unfavourite", async (chunk) => {
      const sent = chunk.filter((id) => !watch.changed(id));
      if (sent.length === 0) return;
      await updateStoredTasks(sent, change);
      // A task changed while the chunk was on its way was saved after it, with the user's record.
      showStoredFavourites(
        sent.filter((id) => !watch.changed(id)),
        change.isFavorite,
      );
    });
  } catch (failure) {
    useAppStore.getState().showToast(failureMessage(failure), "error");
  } finally {
    watch.end();
  }
}

/** Lays the favourite mark, as the store now holds it, over the page's records and summaries of the tasks. */
function showStoredFavourites(ids: readonly string[], isFavorite: boolean): void {
  if (ids.length === 0) return;
  const changed = new Map<string, TaskRecord>();
  for (const id of ids) {
    const record = taskRecord(id);
    if (!record) continue;
    const next = withTaskChange(record, { isFavorite });
    changed.set(id, next);
    if (taskRecordHeld(id)) {
      // Its save may still be on its way or waiting to be tried again: the one sent now carries the mark.
      holdTaskRecords([next]);
      saveTask(next);
    } else {
      rememberTaskRecords([next]);
    }
  }
  const wanted = new Set(ids);
  const after = useAppStore.getState().tasks.map((task) => {
    if (!wanted.has(task.id)) return task;
    const record = changed.get(task.id);
    return record ? summaryOf(record) : task.withFavourite(isFavorite);
  });
  useAppStore.getState().setTaskList(after);
}

/** The change that ends a running task with an error. */
export function errorChange(error: string, finishedAt: number, createdAt: number): Partial<TaskRecord> {
  return {
    status: "error",
    error,
    falRecoverable: false,
    customRecoverable: false,
    finishedAt,
    elapsed: Math.max(0, finishedAt - createdAt),
  };
}

/** What a new task takes from the composer or from the task it repeats. */
export type NewTaskInput = Pick<
  TaskRecord,
  "prompt" | "params" | "inputImageIds" | "maskTargetImageId" | "maskImageId"
>;

/**
 * Puts a new running task, sent with `profile`, first in the history and saves it. When the save fails
 * the task ends in error, the failure is shown and the answer is null; otherwise it is the task to run.
 */
export async function addRunningTask(
  input: NewTaskInput,
  profile: SettingsProfile,
): Promise<TaskRecord | null> {
  const createdAt = Date.now();
  const task: TaskRecord = {
    id: createTaskId(createdAt),
    prompt: input.prompt,
    params: input.params,
    apiProvider: "backend",
    apiProviderType: profile.type,
    apiProfileId: profile.id,
    apiProfileName: profile.name,
    apiModel: profile.model,
    inputImageIds: input.inputImageIds,
    maskTargetImageId: input.maskTargetImageId,
    maskImageId: input.maskImageId,
    outputImages: [],
    status: "running",
    error: null,
    createdAt,
    finishedAt: null,
    elapsed: null,
  };
  holdTaskRecords([task]);
  useAppStore.getState().setTaskList([summaryOf(task), ...useAppStore.getState().tasks]);
  try {
    await putTask(task);
  } catch (failure) {
    // An unsaved task must not stay "running": that would refuse every later submit and retry.
    const message = failureMessage(failure);
    updateTask(task.id, errorChange(message, Date.now(), createdAt));
    useAppStore.getState().showToast(message, "error");
    return null;
  }
  return task;
}

export function clearTaskTimeout(id: string): void {
  const timer = taskTimeouts.get(id);
  if (timer !== undefined) clearTimeout(timer);
  taskTimeouts.delete(id);
}

function scheduleTimeout(id: string, seconds: number, deadline: number): void {
  const remaining = Math.max(0, deadline - Date.now());
  taskTimeouts.set(
    id,
    setTimeout(
      () => {
        taskTimeouts.delete(id);
        // A time-out longer than a timer can hold fires early: wait for the rest.
        if (deadline - Date.now() > 0) {
          if (isRunning(id)) scheduleTimeout(id, seconds, deadline);
          return;
        }
        if (failRunningTask(id, timeoutText(seconds))) {
          useAppStore.getState().showToast(EngineTexts.timeoutToast, "error");
        }
      },
      Math.min(remaining, MAX_TIMER_DELAY_MS),
    ),
  );
}

/** Arms the task's time-out, counted from its creation; replaces a timer already armed for it. */
export function armTaskTimeout(id: string, seconds: number): void {
  clearTaskTimeout(id);
  const task = findTask(id);
  if (!task || task.status !== "running") return;
  scheduleTimeout(id, seconds, task.createdAt + Math.max(0, seconds * 1000));
}

/** Aborts the task's request (the job is then deleted at the backend) and frees the request chain. */
export function abortTaskRequest(id: string): void {
  clearTaskTimeout(id);
  const controller = taskAbortControllers.get(id);
  taskAbortControllers.delete(id);
  controller?.abort();
  resetRequestChain();
}

/** Ends a running task with an error and aborts its request; false when the task is not running. */
export function failRunningTask(id: string, text: string, time: number = Date.now()): boolean {
  const task = findTask(id);
  if (!task || task.status !== "running") return false;
  const controller = taskAbortControllers.get(id);
  taskAbortControllers.delete(id);
  controller?.abort();
  resetRequestChain();
  updateTask(id, {
    status: "error",
    error: text,
    falRecoverable: false,
    finishedAt: time,
    elapsed: Math.max(0, time - task.createdAt),
  });
  return true;
}
