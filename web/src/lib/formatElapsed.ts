// The elapsed-time text of a task: minutes and seconds, each of at least two digits, counting from the
// task's creation while it is live and taken from its stored `elapsed` otherwise.
import type { TaskRecord } from "./records";

type ElapsedFields = Pick<
  TaskRecord,
  "status" | "createdAt" | "elapsed" | "falRecoverable" | "customRecoverable"
>;

/** A live task is still counting: running, or failed with a recoverable flag set (legacy records). */
export function isLiveTask(
  task: Pick<ElapsedFields, "status" | "falRecoverable" | "customRecoverable">,
): boolean {
  if (task.status === "running") return true;
  return task.status === "error" && (task.falRecoverable === true || task.customRecoverable === true);
}

export interface FormatElapsedOptions {
  /** Count from the creation for any task with a recoverable flag, whatever its status (the task card's rule). */
  countRecoverable?: boolean;
}

function pad2(value: number): string {
  return String(value).padStart(2, "0");
}

/** The elapsed seconds as "MM:SS" (minutes may exceed two digits), or null when the task has no elapsed time. */
export function formatElapsed(
  task: ElapsedFields,
  now: number,
  options: FormatElapsedOptions = {},
): string | null {
  const counting =
    isLiveTask(task) ||
    (options.countRecoverable === true && (task.falRecoverable === true || task.customRecoverable === true));
  let seconds: number;
  if (counting) {
    const createdAt = Number(task.createdAt);
    seconds = Number.isFinite(createdAt) ? Math.max(0, Math.floor((now - createdAt) / 1000)) : 0;
  } else {
    if (task.elapsed === null || task.elapsed === undefined) return null;
    const elapsed = Number(task.elapsed);
    // A stored record with an unreadable or negative duration shows no garbage.
    if (!Number.isFinite(elapsed)) return null;
    seconds = Math.max(0, Math.floor(elapsed / 1000));
  }
  return `${pad2(Math.floor(seconds / 60))}:${pad2(seconds % 60)}`;
}
