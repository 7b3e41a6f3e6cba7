// The history's task list with what its query reads: the list newest first, and the search texts of its tasks.
// One index stands for one list, which it owns and which never changes: a changed list is a new index. The
// views' query and the engine hold the index (the store keeps it beside the list), so what is known of a list
// goes with it and nowhere else.
import type { TaskRecord } from "./records";

/** What the filter and the order read of a task: a record or its summary. */
export type QueryTask = Pick<TaskRecord, "createdAt" | "status" | "prompt" | "params"> & {
  readonly isFavorite?: boolean;
  /** The prompt lower-cased, where the task keeps it itself (else it is made from the prompt). */
  readonly searchPrompt?: string;
};

export function createdAtOf(task: QueryTask): number {
  const time = Number(task.createdAt);
  return Number.isFinite(time) ? time : 0;
}

function byNewest(a: QueryTask, b: QueryTask): number {
  return createdAtOf(b) - createdAtOf(a);
}

/** The length of the list's newest-first prefix, checked from `from` on. */
function orderedPrefix(tasks: readonly QueryTask[], from: number): number {
  let index = Math.max(1, from);
  while (index < tasks.length && createdAtOf(tasks[index - 1]) >= createdAtOf(tasks[index])) index++;
  return Math.min(index, tasks.length);
}

/**
 * The tasks sorted by creation time, newest first, tasks with the same time in their order, where the first
 * `prefix` are in that order already: that prefix merged with the rest sorted (a tie goes to the prefix).
 */
function mergedOrder<T extends QueryTask>(tasks: readonly T[], prefix: number): readonly T[] {
  if (prefix >= tasks.length) return tasks;
  const rest = tasks.slice(prefix).sort(byNewest);
  const merged: T[] = [];
  let left = 0;
  let right = 0;
  while (left < prefix && right < rest.length) {
    if (createdAtOf(tasks[left]) >= createdAtOf(rest[right])) merged.push(tasks[left++]);
    else merged.push(rest[right++]);
  }
  while (left < prefix) merged.push(tasks[left++]);
  while (right < rest.length) merged.push(rest[right++]);
  return merged;
}

function lowerPromptOf(task: QueryTask): string {
  const own = task.searchPrompt;
  if (own !== undefined) return own;
  return (typeof task.prompt === "string" ? task.prompt : "").toLowerCase();
}

function paramsTextOf(params: unknown): string {
  try {
    return (JSON.stringify(params) ?? "").toLowerCase();
  } catch {
    return "";
  }
}

/**
 * The search texts of a list's tasks by their place in its order, side by side, so that a keystroke reads no
 * per-task lookup. Params texts are mostly alike, so each task holds the number of its text among the distinct
 * ones (which a search looks into once each), and a params object that many tasks share is read once.
 * Made whole and never changed: a longer list's columns are new ones that copy these.
 */
export interface SearchColumns {
  readonly prompts: readonly string[];
  readonly params: readonly number[];
  readonly distinctParams: readonly string[];
  /** The number of each params object's text, and of each text, among distinctParams. */
  readonly paramsNumbers: ReadonlyMap<unknown, number>;
  readonly textNumbers: ReadonlyMap<string, number>;
}

/** The columns of `known` followed by those of the tasks. */
function columnsOf(tasks: readonly QueryTask[], known: SearchColumns | null): SearchColumns {
  const prompts = known ? known.prompts.slice() : [];
  const params = known ? known.params.slice() : [];
  const distinctParams = known ? known.distinctParams.slice() : [];
  const paramsNumbers = new Map(known?.paramsNumbers);
  const textNumbers = new Map(known?.textNumbers);
  for (const task of tasks) {
    prompts.push(lowerPromptOf(task));
    const value: unknown = task.params;
    let number = paramsNumbers.get(value);
    if (number === undefined) {
      const text = paramsTextOf(value);
      number = textNumbers.get(text);
      if (number === undefined) {
        number = distinctParams.length;
        distinctParams.push(text);
        textNumbers.set(text, number);
      }
      paramsNumbers.set(value, number);
    }
    params.push(number);
  }
  return { prompts, params, distinctParams, paramsNumbers, textNumbers };
}

/**
 * One task list of the history, its newest-first order and its tasks' search texts, each made once, when first
 * asked for. The list is nearly always newest first already (pages arrive newest first, a new task goes to the
 * front, a change keeps a task's place), so the order is checked rather than made. Neither the list nor what
 * the index answers may be changed.
 */
export class HistoryIndex<T extends QueryTask> {
  private madeOrder: readonly T[] | null = null;
  private madeColumns: SearchColumns | null = null;

  /**
   * @param tasks the list, owned by the index from now on.
   * @param listed the index whose list this one's begins with, older tasks following (see withOlder); its
   *   own link to the one before has gone, so that no chain of them holds every step of a long load.
   */
  constructor(
    readonly tasks: readonly T[],
    private listed: HistoryIndex<T> | null = null,
  ) {}

  /** The tasks sorted by creation time, newest first; tasks with the same time keep their order. */
  get order(): readonly T[] {
    if (this.madeOrder === null) {
      // A list that extends an ordered one needs only its new part checked.
      const listed = this.listed;
      const checkedUpTo = listed && listed.inOrder ? listed.tasks.length : 0;
      this.madeOrder = mergedOrder(this.tasks, orderedPrefix(this.tasks, checkedUpTo));
    }
    return this.madeOrder;
  }

  /** Whether the list is newest first as it is (its order is the list itself). */
  get inOrder(): boolean {
    return this.order === this.tasks;
  }

  /** The index of this list followed by older tasks (a later page of the history). */
  withOlder(older: readonly T[]): HistoryIndex<T> {
    // The new index reads this one's order, made now while the link to the index before still spares it a
    // check of the whole list; then the link goes.
    void this.order;
    this.listed = null;
    return new HistoryIndex<T>([...this.tasks, ...older], this);
  }

  /**
   * The index this list's one extends by older tasks, all of both in order: what its order and texts begin
   * with. Null when it is none, or the link has gone.
   */
  get extended(): HistoryIndex<T> | null {
    const listed = this.listed;
    return listed && listed.inOrder && this.inOrder ? listed : null;
  }

  /** Whether the search texts are made (a history without a search makes none). */
  get columnsMade(): boolean {
    return this.madeColumns !== null;
  }

  /** The search texts of the tasks by their place in the order, made when a search first needs them. */
  get columns(): SearchColumns {
    if (this.madeColumns === null) {
      const extended = this.extended;
      this.madeColumns = extended?.columnsMade
        ? columnsOf(this.order.slice(extended.tasks.length), extended.columns)
        : columnsOf(this.order, null);
    }
    return this.madeColumns;
  }
}
