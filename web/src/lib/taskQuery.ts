// Local-date helpers and the filter and order of the history grid.
import { createdAtOf, HistoryIndex, type QueryTask, type SearchColumns } from "./historyIndex";

export type { QueryTask } from "./historyIndex";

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

/** The tasks that pass the history filter, newest first (equal creation times keep their order). */
export function filterTasks<T extends QueryTask>(tasks: readonly T[], filter: TaskFilter): T[] {
  const result = new HistoryQuery<T>().run(new HistoryIndex(tasks), filter);
  return result === tasks ? [...result] : (result as T[]);
}

/** Whether a task passes every rule of the filter but the search. */
function passesBase(task: QueryTask, criteria: Criteria): boolean {
  const { status, favorite, start, end } = criteria;
  const createdAt = createdAtOf(task);
  if (start !== null && createdAt < start) return false;
  if (end !== null && createdAt > end) return false;
  if (favorite && task.isFavorite !== true) return false;
  return status === "all" || status === task.status;
}

/**
 * The places in the order, from `from` on, of the tasks that pass every rule but the search; null when no
 * such rule applies, so every task passes.
 */
function basePositions(order: readonly QueryTask[], criteria: Criteria, from: number): number[] | null {
  const { status, favorite, start, end } = criteria;
  if (status === "all" && !favorite && start === null && end === null) return null;
  const kept: number[] = [];
  for (let position = from; position < order.length; position++) {
    if (passesBase(order[position], criteria)) kept.push(position);
  }
  return kept;
}

/** The places from `from` up to `to`. */
function placesBetween(from: number, to: number): number[] {
  return Array.from({ length: Math.max(0, to - from) }, (_, offset) => from + offset);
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
 * The places whose search texts contain the query (already trimmed and lower-cased): among `candidates` when
 * given, else those from `from` up to `to`. A new list; nothing given is changed.
 */
function hitsOf(
  columns: SearchColumns,
  query: string,
  candidates: readonly number[] | null,
  from: number,
  to: number,
): number[] {
  const { prompts, params } = columns;
  const matches = new ParamsMatches(columns.distinctParams, query);
  const hits: number[] = [];
  const look = (place: number) => {
    if (prompts[place].includes(query) || matches.contain(params[place])) hits.push(place);
  };
  if (candidates) for (const place of candidates) look(place);
  else for (let place = from; place < to; place++) look(place);
  return hits;
}

interface QueryRun<T extends QueryTask> {
  index: HistoryIndex<T>;
  criteria: Criteria;
  /** The places in the order of the tasks that pass every rule but the search; null when every task does. */
  base: readonly number[] | null;
  /** The tasks at those places. */
  baseTasks: readonly T[];
  /** The places among base that the search lets through; null when it lets every one through. */
  hits: readonly number[] | null;
  result: readonly T[];
}

/**
 * The history filter for views that run it on every change of its inputs: it answers the same list for
 * the same inputs (so every view of one state shares one result), narrows the last result when the
 * search text only grew, and extends it when older tasks were appended. Its answers must not be changed.
 */
export class HistoryQuery<T extends QueryTask> {
  private last: QueryRun<T> | null = null;

  run(index: HistoryIndex<T>, filter: TaskFilter): readonly T[] {
    const criteria = criteriaOf(filter);
    const { query } = criteria;
    const last = this.last && sameBase(this.last.criteria, criteria) ? this.last : null;
    const order = index.order;
    let base: readonly number[] | null;
    let baseTasks: readonly T[];
    let hits: readonly number[] | null;
    if (last && last.index === index) {
      if (last.criteria.query === query) return last.result;
      ({ base, baseTasks } = last);
      // Every task that contains the longer text contains the shorter one.
      const narrows = last.criteria.query !== "" && query.includes(last.criteria.query);
      const candidates = narrows ? (last.hits ?? base) : base;
      hits = query === "" ? null : hitsOf(index.columns, query, candidates, 0, order.length);
    } else if (last && index.extended === last.index) {
      // The same rules over the last list with older tasks after it: only the older ones are new.
      const known = last.index.tasks.length;
      const added = basePositions(order, criteria, known);
      base = last.base && added ? last.base.concat(added) : null;
      baseTasks = added ? last.baseTasks.concat(added.map((place) => order[place])) : order;
      if (query === "") hits = null;
      else if (query === last.criteria.query) {
        const before = last.hits ?? last.base ?? placesBetween(0, known);
        hits = before.concat(hitsOf(index.columns, query, added, known, order.length));
      } else hits = hitsOf(index.columns, query, base, 0, order.length);
    } else {
      base = basePositions(order, criteria, 0);
      baseTasks = base ? base.map((place) => order[place]) : order;
      hits = query === "" ? null : hitsOf(index.columns, query, base, 0, order.length);
    }
    // A search that lets every task through answers the list without it, so the views see no change.
    if (hits && hits.length === baseTasks.length) hits = null;
    const result = hits ? hits.map((place) => order[place]) : baseTasks;
    this.last = { index, criteria, base, baseTasks, hits, result };
    return result;
  }
}
