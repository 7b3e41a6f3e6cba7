import { useEffect } from "react";
import { useAppStore } from "../../store/appStore";
import { SearchIcon, StarIcon } from "../ui/icons";
import { SelectMenu, type SelectOption } from "../ui/SelectMenu";
import type { TaskStatusFilter } from "../../lib/taskQuery";

export const STATUS_FILTER_OPTIONS: SelectOption<TaskStatusFilter>[] = [
  { label: "全部状态", value: "all" },
  { label: "已完成", value: "done" },
  { label: "生成中", value: "running" },
  { label: "失败", value: "error" },
];

const DATE_INPUT =
  "h-9 min-w-0 flex-1 rounded-lg border border-gray-200 bg-white px-2 text-sm text-gray-700 outline-none focus:border-blue-400 sm:w-36 sm:flex-none dark:border-gray-700 dark:bg-gray-900 dark:text-gray-200";

/** How often the bar looks at the clock, so that an untouched "today" range moves on past midnight. */
export const TODAY_CHECK_INTERVAL_MS = 30_000;

/** The history filter: favourites, status, search text and the date range. */
export function TaskFilterBar() {
  // A window left open overnight must show the new day's tasks while the range is the page's own "today".
  // A steady look at the clock also holds when the machine slept through midnight, which a single timer
  // aimed at midnight would not see.
  useEffect(() => {
    const timer = setInterval(
      () => useAppStore.getState().followTodayRange(Date.now()),
      TODAY_CHECK_INTERVAL_MS,
    );
    return () => clearInterval(timer);
  }, []);

  const searchQuery = useAppStore((state) => state.searchQuery);
  const filterStatus = useAppStore((state) => state.filterStatus);
  const filterFavorite = useAppStore((state) => state.filterFavorite);
  const taskDateRange = useAppStore((state) => state.taskDateRange);
  const setSearchQuery = useAppStore((state) => state.setSearchQuery);
  const setFilterStatus = useAppStore((state) => state.setFilterStatus);
  const setFilterFavorite = useAppStore((state) => state.setFilterFavorite);
  const setTaskDateRange = useAppStore((state) => state.setTaskDateRange);
  const resetTaskDateRangeToToday = useAppStore((state) => state.resetTaskDateRangeToToday);
  const clearTaskDateRange = useAppStore((state) => state.clearTaskDateRange);

  const rangeSet = taskDateRange.from !== "" || taskDateRange.to !== "";

  return (
    <div data-no-drag-select className="flex flex-col gap-2 py-4 lg:flex-row lg:items-center">
      <div className="flex items-center gap-2">
        <button
          type="button"
          title={filterFavorite ? "取消只看收藏" : "只看收藏"}
          aria-pressed={filterFavorite}
          onClick={() => setFilterFavorite(!filterFavorite)}
          className={`flex h-9 w-9 shrink-0 items-center justify-center rounded-lg border transition-colors ${
            filterFavorite
              ? "border-yellow-300 bg-yellow-50 text-yellow-500 dark:border-yellow-500/40 dark:bg-yellow-500/10 dark:text-yellow-400"
              : "border-gray-200 bg-white text-gray-400 hover:text-gray-600 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-500 dark:hover:text-gray-300"
          }`}
        >
          <StarIcon filled={filterFavorite} className="h-4 w-4" />
        </button>
        <div className="w-[7rem] shrink-0">
          <SelectMenu
            value={filterStatus}
            options={STATUS_FILTER_OPTIONS}
            onChange={(value) => setFilterStatus(value)}
            className="h-9 rounded-lg border border-gray-200 bg-white px-3 text-sm dark:border-gray-700 dark:bg-gray-900"
          />
        </div>
      </div>
      <div className="flex min-w-0 flex-col gap-2 sm:flex-row sm:items-center lg:flex-1">
        <label className="relative flex min-w-0 flex-1 items-center">
          <SearchIcon className="pointer-events-none absolute left-3 h-4 w-4 text-gray-400" />
          <input
            type="text"
            value={searchQuery}
            placeholder="搜索提示词、参数..."
            onChange={(event) => setSearchQuery(event.target.value)}
            className="h-9 w-full rounded-lg border border-gray-200 bg-white pl-9 pr-3 text-sm text-gray-700 outline-none focus:border-blue-400 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-200"
          />
        </label>
        <div className="flex min-w-0 items-center gap-2">
          <input
            type="date"
            title="开始日期"
            value={taskDateRange.from}
            onChange={(event) => setTaskDateRange({ from: event.target.value })}
            className={DATE_INPUT}
          />
          <span className="shrink-0 text-sm text-gray-400">至</span>
          <input
            type="date"
            title="结束日期"
            value={taskDateRange.to}
            onChange={(event) => setTaskDateRange({ to: event.target.value })}
            className={DATE_INPUT}
          />
          <button
            type="button"
            title="只看今日生成"
            data-highlighted={rangeSet ? "true" : "false"}
            onClick={resetTaskDateRangeToToday}
            className={`h-9 shrink-0 rounded-lg border px-3 text-sm transition-colors ${
              rangeSet
                ? "border-blue-200 bg-blue-50 text-blue-600 dark:border-blue-500/40 dark:bg-blue-500/15 dark:text-blue-300"
                : "border-gray-200 bg-white text-gray-600 hover:bg-gray-50 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-300"
            }`}
          >
            今日
          </button>
          <button
            type="button"
            title="显示全部日期"
            aria-pressed={!rangeSet}
            onClick={clearTaskDateRange}
            className={`h-9 shrink-0 rounded-lg border px-3 text-sm transition-colors ${
              !rangeSet
                ? "border-gray-300 bg-gray-200 text-gray-800 dark:border-gray-600 dark:bg-gray-700 dark:text-gray-100"
                : "border-gray-200 bg-white text-gray-600 hover:bg-gray-50 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-300"
            }`}
          >
            全部
          </button>
        </div>
      </div>
    </div>
  );
}
