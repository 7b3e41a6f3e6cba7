// Saving task records. Every change of a task is sent at once and saved whole (the host writes calls in
// the order they arrive, so the newest record is the one kept). When the save of a task's newest record
// fails it is shown and tried again, until it is stored or the task leaves the list, so a task the page
// shows as finished is never kept by the page alone.

import type { TaskRecord } from "../lib/records";
import { putTask } from "../clients/nativeStore";
import { failureMessage } from "../lib/failureMessage";
import { indexOfTask } from "../lib/taskSummary";
import { useAppStore } from "../store/appStore";
import { releaseTaskRecord } from "../store/taskRecords";
import { taskSaveFailedText } from "./texts";

/** The waits before the next attempt after one, two, ... failures in a row; the last one repeats. */
export const TASK_SAVE_RETRY_DELAYS_MS = [1_000, 2_000, 5_000, 10_000, 30_000] as const;

interface TaskSave {
  record: TaskRecord;
  /** Counts the sends; only the outcome of the newest one decides. */
  sent: number;
  failures: number;
  timer: ReturnType<typeof setTimeout> | null;
}

const saves = new Map<string, TaskSave>();

/** Sends the record now; it replaces whatever earlier record of the task still waits to be tried again. */
export function saveTask(record: TaskRecord): void {
  let save = saves.get(record.id);
  if (!save) {
    save = { record, sent: 0, failures: 0, timer: null };
    saves.set(record.id, save);
  }
  save.record = record;
  if (save.timer !== null) {
    clearTimeout(save.timer);
    save.timer = null;
  }
  send(save);
}

/** Drops the saves of these tasks that wait to be tried again (the tasks are being deleted). */
export function dropTaskSaves(ids: Iterable<string>): void {
  for (const id of ids) {
    const save = saves.get(id);
    if (!save) continue;
    if (save.timer !== null) clearTimeout(save.timer);
    // A send still on its way is let go of too: its outcome starts no further attempt.
    save.sent += 1;
    saves.delete(id);
  }
}

/** True while some task's record waits for a save that failed to be tried again. */
export function taskSavesPending(): boolean {
  return [...saves.values()].some((save) => save.failures > 0);
}

function send(save: TaskSave): void {
  const sent = ++save.sent;
  const id = save.record.id;
  putTask(save.record).then(
    () => {
      if (sent !== save.sent) return;
      saves.delete(id);
      releaseTaskRecord(save.record);
    },
    (failure: unknown) => {
      if (sent !== save.sent) return;
      save.failures += 1;
      // Shown once for each run of failures; the attempts after it go on without a word until one succeeds.
      if (save.failures === 1) {
        useAppStore.getState().showToast(taskSaveFailedText(failureMessage(failure)), "error");
      }
      const delays = TASK_SAVE_RETRY_DELAYS_MS;
      save.timer = setTimeout(
        () => {
          save.timer = null;
          // A task deleted meanwhile is not written back.
          if (indexOfTask(useAppStore.getState().tasks, id) < 0) {
            saves.delete(id);
            return;
          }
          send(save);
        },
        delays[Math.min(save.failures, delays.length) - 1],
      );
    },
  );
}
