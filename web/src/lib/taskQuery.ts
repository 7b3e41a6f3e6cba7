// Local-date helpers and the filter and order of the history grid.
import type { TaskRecord } from "./records";

/** What the filter and the order read of a task: a record or its summary. */
export type QueryTask = Pick<TaskRecord, "createdAt" | "status" | "prompt" | "params"> & {
  readonly isFavorite?: boolean;
  /** The prompt lower-cased, where the task keeps it itself (else it is made once and kept here). */
  readonly searchPrompt?: string;
};
import { ValueShare } from "./sharedValues";

/** A range of local calendar dates "YYYY-MM-DD"; an empty string leaves that end open. */
export interface DateRange {
  from: string;
  to: string;
}

export type TaskStatusFilter = "all" | "done" | "running" | "error";

export interface TaskFilter {
  searchQuery?: string;
  filterStatus?: TaskStatusFilter;
  filterFavorite?: boolean;
  dateRange?: Partial<DateRange> | null;
}

function pad(value: number, width: number): string {
  return String(value).padStart(width, "0");
}

/** The local calendar date of a time, e.g. "2026-03-08". */
export function localDateString(time: number | Date): string {
  const date = new Date(time);
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1, 2)}-${pad(date.getDate(), 2)}`;
}

export function todayRange(time: number | Date = Date.now()): DateRange {
  const today = localDateString(time);
  return { from: today, to: today };
}

// A bound at the given local clock time of the date, or null when the text is empty or a part reads as 0 or NaN.
function localBound(text: string | undefined, endOfDay: boolean): number | null {
  if (!text) return null;
  const [year, month, day] = text.split("-").map((part) => Number(part));
  if (!year || !month || !day) return null;
  const date = new Date(0);
  date.setFullYear(year, month - 1, day);
  if (endOfDay) date.setHours(23, 59, 59, 999);
  else date.setHours(0, 0, 0, 0);
  const time = date.getTime();
  return Number.isFinite(time) ? time : null;
}

function createdAtOf(task: QueryTask): number {
  const time = Number(task.createdAt);
  return Number.isFinite(time) ? time : 0;
}

// --- order -----------------------------------------------------------------------------------------
// The task list is nearly always newest first already: pages arrive newest first, a new task goes to
// the front, a change keeps a task's place. So the order is checked rather than made, and kept per list.

/** Each list's newest-first order (the list itself when it is in order). */
const orders = new WeakMap<readonly QueryTask[], readonly QueryTask[]>();
/** Lists made by appendOlderTasks: the list they extend, whose order they keep. */
const extensions = new WeakMap<readonly QueryTask[], readonly QueryTask[]>();

/** The length of the list's newest-first prefix, checked from `from` on. */
function orderedPrefix(tasks: readonly QueryTask[], from: number): number {
  let index = Math.max(1, from);
  while (index < tasks.length && createdAtOf(tasks[index - 1]) >= createdAtOf(tasks[index])) index++;
  return Math.min(index, tasks.length);
}

function byNewest(a: QueryTask, b: QueryTask): number {
  return createdAtOf(b) - createdAtOf(a);
}

/**
 * The tasks sorted by creation time, newest first; tasks with the same time keep their order. The answer
 * is the list itself when it is in that order already, and must not be changed.
 */
export function newestFirst<T extends QueryTask>(tasks: readonly T[]): readonly T[] {
  const known = orders.get(tasks) as readonly T[] | undefined;
  if (known) return known;
  const extended = extensions.get(tasks);
  // A list that extends an ordered one needs only its new part checked.
  const checkedUpTo = extended && orders.get(extended) === extended ? extended.length : 0;
  const prefix = orderedPrefix(tasks, checkedUpTo);
  let order: readonly T[] = tasks;
  if (prefix < tasks.length) {
    // The ordered prefix merged with the rest, sorted (the sort keeps equal times in order, and a tie
    // between the two goes to the prefix, which came first).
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
    order = merged;
  }
  orders.set(tasks, order);
  return order;
}

/**
 * The listed tasks followed by older ones (a later page of the history): a new list that the query
 * extends from the listed one's order and filtered result instead of going over the whole list again.
 */
export function appendOlderTasks<T extends QueryTask>(listed: readonly T[], older: readonly T[]): T[] {
  const tasks = [...listed, ...older];
  extensions.set(tasks, listed);
  // The query has extended the listed list already (it runs on every change of the list), so the link from
  // it to the one before goes: a chain of them would hold every step of a long history's load.
  extensions.delete(listed);
  return tasks;
}

// --- search text -----------------------------------------------------------------------------------
// Each task's search text is made once: its prompt lower-cased (kept only where that differs from the
// prompt) and its params' JSON text lower-cased, kept per params object, so a changed task whose params
// stayed shares it. Params are mostly alike, so equal texts are kept once.

const lowerPrompts = new WeakMap<QueryTask, string>();
const paramsTexts = new WeakMap<object, string>();
const sharedTexts = new ValueShare<string>();

function lowerPromptOf(task: QueryTask): string {
  const own = task.searchPrompt;
  if (own !== undefined) return own;
  const known = lowerPrompts.get(task);
  if (known !== undefined) return known;
  const prompt = typeof task.prompt === "string" ? task.prompt : "";
  const lower = prompt.toLowerCase();
  if (lower !== prompt) lowerPrompts.set(task, lower);
  return lower;
}

function makeParamsText(params: unknown): string {
  try {
    return (JSON.stringify(params) ?? "").toLowerCase();
  } catch {
    return "";
  }
}

function paramsTextOf(task: QueryTask): string {
  const params: unknown = task.params;
  if (params === null || typeof params !== "object") return makeParamsText(params);
  const known = paramsTexts.get(params);
  if (known !== undefined) return known;
  const made = makeParamsText(params);
  const text = sharedTexts.share(made, made);
  paramsTexts.set(params, text);
  return text;
}

/** Makes the search text of tasks that just arrived, so the first search does not make it for all. */
export function prepareTaskSearch(tasks: readonly QueryTask[]): void {
  for (const task of tasks) {
    if (task.searchPrompt === undefined) lowerPromptOf(task);
    paramsTextOf(task);
  }
}

/** Whether the prompt or the params' JSON text contains the query (already trimmed and lower-cased). */
function matchesQuery(task: QueryTask, query: string): boolean {
  return lowerPromptOf(task).includes(query) || paramsTextOf(task).includes(query);
}

// --- filter ----------------------------------------------------------------------------------------

/** The filter in the form it is checked in. */
interface Criteria {
  query: string;
  status: string;
  favorite: boolean;
  start: number | null;
  end: number | null;
}

function criteriaOf(filter: TaskFilter): Criteria {
  return {
    query: (filter.searchQuery ?? "").trim().toLowerCase(),
    status: filter.filterStatus ?? "all",
    favorite: filter.filterFavorite === true,
    start: localBound(filter.dateRange?.from, false),
    end: localBound(filter.dateRange?.to, true),
  };
}

function sameBase(a: Criteria, b: Criteria): boolean {
  return a.status === b.status && a.favorite === b.favorite && a.start === b.start && a.end === b.end;
}

/** The ordered tasks that pass every rule but the search; the ordered list itself when none applies. */
function baseOf<T extends QueryTask>(order: readonly T[], criteria: Criteria): readonly T[] {
  const { status, favorite, start, end } = criteria;
  if (status === "all" && !favorite && start === null && end === null) return order;
  return order.filter((task) => {
    const createdAt = createdAtOf(task);
    if (start !== null && createdAt < start) return false;
    if (end !== null && createdAt > end) return false;
    if (favorite && task.isFavorite !== true) return false;
    return status === "all" || status === task.status;
  });
}

function searched<T extends QueryTask>(tasks: readonly T[], query: string): readonly T[] {
  return query === "" ? tasks : tasks.filter((task) => matchesQuery(task, query));
}

/** The tasks that pass the history filter, newest first (equal creation times keep their order). */
export function filterTasks<T extends QueryTask>(tasks: readonly T[], filter: TaskFilter): T[] {
  const criteria = criteriaOf(filter);
  const result = searched(baseOf(newestFirst(tasks), criteria), criteria.query);
  return result === tasks ? [...result] : (result as T[]);
}

/**
 * The search texts of a list's tasks, side by side with it, so a keystroke reads no per-task lookup. Params
 * texts are mostly alike, so each task holds the number of its text among the distinct ones, and a search
 * looks into each distinct text once.
 */
interface SearchTexts {
  prompts: string[];
  params: number[];
  distinctParams: string[];
  paramsNumbers: Map<string, number>;
}

function searchTextsOf(
  tasks: readonly QueryTask[],
  into: SearchTexts = { prompts: [], params: [], distinctParams: [], paramsNumbers: new Map() },
): SearchTexts {
  const { prompts, params, distinctParams, paramsNumbers } = into;
  for (const task of tasks) {
    prompts.push(lowerPromptOf(task));
    const text = paramsTextOf(task);
    let number = paramsNumbers.get(text);
    if (number === undefined) {
      number = distinctParams.length;
      distinctParams.push(text);
      paramsNumbers.set(text, number);
    }
    params.push(number);
  }
  return into;
}

/** Whether each distinct params text contains the query, found out as the search first needs it. */
class ParamsMatches {
  // 0 not looked at yet, 1 no, 2 yes.
  private readonly known: Uint8Array;

  constructor(
    private readonly texts: readonly string[],
    private readonly query: string,
  ) {
    this.known = new Uint8Array(texts.length);
  }

  contain(number: number): boolean {
    let known = this.known[number];
    if (known === 0) {
      known = this.texts[number].includes(this.query) ? 2 : 1;
      this.known[number] = known;
    }
    return known === 2;
  }
}

/**
 * The positions whose texts contain the query: of `within` when given, else from `from` on, following
 * `before` (the hits below `from`; null when every position there passed). Null when every position of the
 * list passes, so a search that narrows nothing makes no list of them. A list answered is a new one.
 */
function hitsOf(
  texts: SearchTexts,
  query: string,
  within: readonly number[] | null,
  from = 0,
  before: number[] | null = null,
): number[] | null {
  const { prompts, params } = texts;
  const matches = new ParamsMatches(texts.distinctParams, query);
  if (within) {
    const hits: number[] = [];
    for (const index of within) {
      if (prompts[index].includes(query) || matches.contain(params[index])) hits.push(index);
    }
    return hits;
  }
  let hits = before === null ? null : before.slice();
  for (let index = from; index < prompts.length; index++) {
    if (prompts[index].includes(query) || matches.contain(params[index])) {
      hits?.push(index);
    } else if (!hits) {
      // The first miss: every position before it passed.
      hits = Array.from({ length: index }, (_, position) => position);
    }
  }
  return hits;
}

interface QueryRun<T extends QueryTask> {
  tasks: readonly T[];
  criteria: Criteria;
  /** The tasks that pass every rule but the search. */
  base: readonly T[];
  /** Their search texts, made when a search first needs them (a long history without one holds none). */
  texts: SearchTexts | null;
  /** The positions in base that the search lets through; null when it lets every task through. */
  hits: number[] | null;
  result: readonly T[];
}

/**
 * The history filter for views that run it on every change of its inputs: it answers the same list for
 * the same inputs (so every view of one state shares one result), narrows the last result when the
 * search text only grew, and extends it when older tasks were appended. Its answers must not be changed.
 */
export class HistoryQuery<T extends QueryTask> {
  private last: QueryRun<T> | null = null;

  run(tasks: readonly T[], filter: TaskFilter): readonly T[] {
    const criteria = criteriaOf(filter);
    const { query } = criteria;
    const last = this.last;
    let base: readonly T[];
    let texts: SearchTexts | null;
    let hits: number[] | null;
    if (last && sameBase(last.criteria, criteria) && last.tasks === tasks) {
      if (last.criteria.query === query) return last.result;
      base = last.base;
      texts = last.texts ?? (query === "" ? null : searchTextsOf(base));
      // Every task that contains the longer text contains the shorter one.
      const narrows = last.criteria.query !== "" && query.includes(last.criteria.query);
      hits = texts === null || query === "" ? null : hitsOf(texts, query, narrows ? last.hits : null);
    } else if (last && sameBase(last.criteria, criteria) && this.extendsLast(tasks)) {
      const order = newestFirst(tasks);
      const added = baseOf(order.slice(last.tasks.length), criteria);
      base = last.base === last.tasks ? order : [...last.base, ...added];
      // The last run is replaced, so its texts can grow in place.
      const known = last.texts?.prompts.length ?? 0;
      texts = last.texts ? searchTextsOf(added, last.texts) : query === "" ? null : searchTextsOf(base);
      if (texts === null || query === "") hits = null;
      else if (query === last.criteria.query && last.texts)
        hits = hitsOf(texts, query, null, known, last.hits);
      else hits = hitsOf(texts, query, null);
    } else {
      base = baseOf(newestFirst(tasks), criteria);
      texts = query === "" ? null : searchTextsOf(base);
      hits = texts === null ? null : hitsOf(texts, query, null);
    }
    // A search that lets every task through answers the list without it, so the views see no change.
    if (hits && hits.length === base.length) hits = null;
    const result = hits ? hits.map((index) => base[index]) : base;
    this.last = { tasks, criteria, base, texts, hits, result };
    return result;
  }

  /** Whether the list is the last one with older tasks appended, all in order. */
  private extendsLast(tasks: readonly T[]): boolean {
    const last = this.last;
    if (!last || extensions.get(tasks) !== last.tasks) return false;
    return newestFirst(last.tasks) === last.tasks && newestFirst(tasks) === tasks;
  }
}
