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

const STATUSES: readonly TaskStatus[] = ["running", "done", "error"];
const FAVOURITE_BIT = 4;
const OUTPUTS_SHIFT = 3;

/** The number of a status outside STATUSES, whose text the summary's rare fields keep. */
const OTHER_STATUS = 3;

/** What few tasks have: mask ids, or a stored status the page does not know. */
interface RareFields {
  readonly target: string | null;
  readonly image: string | null;
  readonly status: TaskStatus;
}

// One small shape for every summary: a long history holds one for each task. The status, the favourite and the
// output count share one number, and the rare fields one object that most tasks do without.
class Summary implements TaskSummary {
  private readonly bits: number;
  private readonly rare: RareFields | null;

  constructor(
    readonly id: string,
    readonly createdAt: number,
    status: TaskStatus,
    isFavorite: boolean,
    readonly prompt: string,
    readonly params: TaskParams,
    outputCount: number,
    maskTargetImageId: string | null,
    maskImageId: string | null,
  ) {
    const known = STATUSES.indexOf(status);
    const statusNumber = known < 0 ? OTHER_STATUS : known;
    this.bits = statusNumber | (isFavorite ? FAVOURITE_BIT : 0) | (outputCount << OUTPUTS_SHIFT);
    this.rare =
      known < 0 || maskTargetImageId !== null || maskImageId !== null
        ? { target: maskTargetImageId, image: maskImageId, status }
        : null;
  }

  get status(): TaskStatus {
    const number = this.bits & 3;
    return number === OTHER_STATUS ? this.rare!.status : STATUSES[number];
  }

  get isFavorite(): boolean {
    return (this.bits & FAVOURITE_BIT) !== 0;
  }

  get outputCount(): number {
    return this.bits >>> OUTPUTS_SHIFT;
  }

  get maskTargetImageId(): string | null {
    return this.rare?.target ?? null;
  }

  get maskImageId(): string | null {
    return this.rare?.image ?? null;
  }
}

/** The most outputs a summary counts (far more than any task has). */
const MAX_OUTPUT_COUNT = 2 ** 28 - 1;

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
    Array.isArray(task.outputImages) ? Math.min(task.outputImages.length, MAX_OUTPUT_COUNT) : 0,
    task.maskTargetImageId ?? null,
    task.maskImageId ?? null,
  );
  summaries.set(task, summary);
  return summary;
}

export function summariesOf(tasks: readonly TaskRecord[]): TaskSummary[] {
  return tasks.map(summaryOf);
}
