// The running task's bookkeeping: whole-record updates, its abort controller and its time-out, which
// counts from the task's creation. Only one task runs at a time; a task that left "running" ignores every
// later answer, failure and timer of its request.

import { createTaskId, type SettingsProfile, type TaskRecord } from "../lib/records";
import { withTaskChange } from "../lib/storedTask";
import { putTask } from "../clients/nativeStore";
import { resetRequestChain } from "../clients/requestChain";
import { failureMessage } from "../lib/failureMessage";
import { updateSupportPromptOnTaskChange, useAppStore } from "../store/appStore";
import { saveTask } from "./taskSaves";
import { EngineTexts, timeoutText } from "./texts";

/** The longest delay a timer can hold; a longer time-out is waited for in several steps. */
export const MAX_TIMER_DELAY_MS = 2 ** 31 - 1;

/** Armed time-out timer per task id. */
export const taskTimeouts = new Map<string, ReturnType<typeof setTimeout>>();
/** Abort controller of each task's request, by task id. */
export const taskAbortControllers = new Map<string, AbortController>();

export function findTask(id: string): TaskRecord | undefined {
  return useAppStore.getState().tasks.find((task) => task.id === id);
}

export function isRunning(id: string): boolean {
  return findTask(id)?.status === "running";
}

export function someTaskRunning(): boolean {
  return useAppStore.getState().tasks.some((task) => task.status === "running");
}

/**
 * Merges the change into the task, replaces the task list and saves the whole record. The save is not
 * waited for; a failed one is shown and tried again until the record is stored.
 */
export function updateTask(id: string, change: Partial<TaskRecord>): void {
  const before = useAppStore.getState().tasks;
  let changed: TaskRecord | undefined;
  const after = before.map((task) => {
    if (task.id !== id) return task;
    changed = withTaskChange(task, change);
    return changed;
  });
  useAppStore.getState().setTasks(after);
  updateSupportPromptOnTaskChange(before, after, id);
  if (changed) saveTask(changed);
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
  useAppStore.getState().setTasks([task, ...useAppStore.getState().tasks]);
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
