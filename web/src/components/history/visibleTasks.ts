// The history's visible list, one for the whole page: the grid and the batch action bar read the same
// result, made once for each change of the task list or the filter.
import type { TaskSummary } from "../../lib/taskSummary";
import { HistoryQuery } from "../../lib/taskQuery";
import { useAppStore, type AppState } from "../../store/appStore";

const historyQuery = new HistoryQuery<TaskSummary>();

/** The tasks the history filter lets through, newest first; the same list while its inputs stay. */
export function visibleTasksOf(state: AppState): readonly TaskSummary[] {
  return historyQuery.run(state.history, {
    searchQuery: state.searchQuery,
    filterStatus: state.filterStatus,
    filterFavorite: state.filterFavorite,
    dateRange: state.taskDateRange,
  });
}

export function useVisibleTasks(): readonly TaskSummary[] {
  return useAppStore(visibleTasksOf);
}
