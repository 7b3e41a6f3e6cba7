// What the page keeps of every task of the history: what the history's filter, its order and the rules that
// count the whole history read, and what a card shows while its record is on its way. A long history is kept
// as these; the whole records of the tasks on screen, open or changed are read from the store as needed.

import type { TaskParams, TaskRecord, TaskStatus } from "./records";

export interface TaskSummary {
  readonly id: string;
  readonly createdAt: number;
  readonly status: TaskStatus;
  readonly isFavorite: boolean;
  readonly prompt: string;
  /** The record's params object itself (parsed records share equal ones), for the search. */
  readonly params: TaskParams;
  readonly outputCount: number;
  readonly maskTargetImageId: string | null;
  readonly maskImageId: string | null;
}

// One shape for every summary, so that each is a small object of its own fields and nothing more.
class Summary implements TaskSummary {
  constructor(
    readonly id: string,
    readonly createdAt: number,
    readonly status: TaskStatus,
    readonly isFavorite: boolean,
    readonly prompt: string,
    readonly params: TaskParams,
    readonly outputCount: number,
    readonly maskTargetImageId: string | null,
    readonly maskImageId: string | null,
  ) {}
}

const summaries = new WeakMap<TaskRecord, TaskSummary>();

/** The record's summary; the same object for the same record. */
export function summaryOf(task: TaskRecord): TaskSummary {
  const known = summaries.get(task);
  if (known) return known;
  const summary = new Summary(
    task.id,
    task.createdAt,
    task.status,
    task.isFavorite === true,
    typeof task.prompt === "string" ? task.prompt : "",
    task.params,
    Array.isArray(task.outputImages) ? task.outputImages.length : 0,
    task.maskTargetImageId ?? null,
    task.maskImageId ?? null,
  );
  summaries.set(task, summary);
  return summary;
}

export function summariesOf(tasks: readonly TaskRecord[]): TaskSummary[] {
  return tasks.map(summaryOf);
}
