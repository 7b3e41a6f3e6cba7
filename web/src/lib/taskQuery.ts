// Local-date helpers and the filter and order of the history grid.
import type { TaskRecord } from "./records";

/** A range of local calendar dates "YYYY-MM-DD"; an empty string leaves that end open. */
export interface DateRange {
  from: string;
  to: string;
}

export type TaskStatusFilter = "all" | "done" | "running" | "error";

export interface TaskFilter {
  searchQuery?: string;
  filterStatus?: TaskStatusFilter | string;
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

function createdAtOf(task: TaskRecord): number {
  const time = Number(task.createdAt);
  return Number.isFinite(time) ? time : 0;
}

function paramsText(task: TaskRecord): string {
  try {
    return (JSON.stringify(task.params) ?? "").toLowerCase();
  } catch {
    return "";
  }
}

/** The tasks that pass the history filter, newest first (equal creation times keep their order). */
export function filterTasks(tasks: readonly TaskRecord[], filter: TaskFilter): TaskRecord[] {
  const query = (filter.searchQuery ?? "").trim().toLowerCase();
  const status = filter.filterStatus ?? "all";
  const start = localBound(filter.dateRange?.from, false);
  const end = localBound(filter.dateRange?.to, true);
  const sorted = [...tasks].sort((a, b) => createdAtOf(b) - createdAtOf(a));
  return sorted.filter((task) => {
    const createdAt = createdAtOf(task);
    if (start !== null && createdAt < start) return false;
    if (end !== null && createdAt > end) return false;
    if (filter.filterFavorite && task.isFavorite !== true) return false;
    if (status !== "all" && status !== task.status) return false;
    if (query === "") return true;
    const prompt = task.prompt;
    return prompt.toLowerCase().includes(query) || paramsText(task).includes(query);
  });
}
