import { useMemo } from "react";
import type { TaskSummary } from "../../lib/taskSummary";
import { deleteTasks, downloadSelectedImages, updateTasks } from "../../engine/taskEngine";
import { batchProgressText } from "../../engine/batchChunks";
import { useAppStore } from "../../store/appStore";
import { ActionButton } from "./ActionButton";
import { visibleTasksOf } from "./visibleTasks";
import { SquareCheckIcon, SquareDashedIcon, StarIcon, CloseIcon, DownloadIcon, TrashIcon } from "../ui/icons";

const NO_TASKS: readonly TaskSummary[] = [];

const PILL_CLASS =
  "absolute bottom-full left-1/2 mb-3 flex -translate-x-1/2 items-center rounded-full bg-white px-1.5 py-1 shadow-lg ring-1 ring-black/5 dark:bg-gray-800 dark:ring-white/10";

/**
 * The bar over the composer's card while tasks are selected; while a batch action runs, its progress in the
 * bar's place. It places itself 12 px above its positioned container (the composer's card), centred.
 */
export function BatchActionBar() {
  const progress = useAppStore((state) => state.batchProgress);
  if (progress) {
    return (
      <div data-batch-progress role="status" className={PILL_CLASS}>
        <span className="whitespace-nowrap px-3 py-1 text-xs font-medium text-gray-600 dark:text-gray-300">
          {batchProgressText(progress)}
        </span>
      </div>
    );
  }
  return <BatchActions />;
}

function BatchActions() {
  const selectedTaskIds = useAppStore((state) => state.selectedTaskIds);
  const selecting = selectedTaskIds.length > 0;
  // Without a selection the bar is not shown and follows neither the list nor the filter.
  const tasks = useAppStore((state) => (selecting ? state.tasks : NO_TASKS));
  const visibleTasks = useAppStore((state) => (selecting ? visibleTasksOf(state) : NO_TASKS));
  // Made once for each list, not for each change of the selection (a rubber band changes it on every move).
  const byId = useMemo(() => new Map(tasks.map((task) => [task.id, task])), [tasks]);
  const selectedTasks = useMemo(
    () => selectedTaskIds.map((id) => byId.get(id)).filter((task): task is TaskSummary => task !== undefined),
    [byId, selectedTaskIds],
  );

  if (!selecting) return null;

  const allVisibleSelected = visibleTasks.length > 0 && selectedTaskIds.length === visibleTasks.length;
  const allSelectedFavourite =
    selectedTasks.length === selectedTaskIds.length &&
    selectedTasks.every((task) => task.isFavorite === true);

  const toggleSelectAll = () => {
    const store = useAppStore.getState();
    if (allVisibleSelected) store.clearSelection();
    else store.setSelectedTaskIds(visibleTasks.map((task) => task.id));
  };

  const confirmFavourite = () => {
    const ids = [...selectedTaskIds];
    const makeFavourite = !(
      selectedTasks.length > 0 && selectedTasks.every((task) => task.isFavorite === true)
    );
    useAppStore.getState().setConfirmDialog({
      title: makeFavourite ? "批量收藏" : "批量取消收藏",
      message: makeFavourite
        ? `确定要收藏选中的 ${ids.length} 条记录吗？`
        : `确定要取消收藏选中的 ${ids.length} 条记录吗？`,
      confirmText: makeFavourite ? "确认收藏" : "确认取消",
      action: async () => {
        useAppStore.getState().clearSelection();
        await updateTasks(ids, { isFavorite: makeFavourite });
      },
    });
  };

  const confirmDelete = () => {
    const ids = [...selectedTaskIds];
    useAppStore.getState().setConfirmDialog({
      title: "批量删除",
      message: `确定要删除选中的 ${ids.length} 条记录吗？`,
      action: () => deleteTasks(ids),
    });
  };

  return (
    <div data-batch-action-bar className={PILL_CLASS}>
      <ActionButton
        look="bar"
        title="取消选择"
        onClick={() => useAppStore.getState().clearSelection()}
        className="text-gray-500 dark:text-gray-400"
      >
        <CloseIcon className="h-4 w-4" />
      </ActionButton>
      <Divider />
      <ActionButton
        look="bar"
        title={allVisibleSelected ? "取消全选" : "全选当前可见"}
        onClick={toggleSelectAll}
        className="text-blue-500"
      >
        {allVisibleSelected ? (
          <SquareCheckIcon className="h-4 w-4" />
        ) : (
          <SquareDashedIcon className="h-4 w-4" />
        )}
      </ActionButton>
      <Divider />
      <ActionButton look="bar" title="收藏/取消收藏" onClick={confirmFavourite} className="text-yellow-500">
        <StarIcon filled={allSelectedFavourite} className="h-4 w-4" />
      </ActionButton>
      <Divider />
      <ActionButton
        look="bar"
        title="批量下载"
        onClick={() => void downloadSelectedImages()}
        className="text-green-600 dark:text-green-400"
      >
        <DownloadIcon className="h-4 w-4" />
      </ActionButton>
      <Divider />
      <ActionButton look="bar" title="删除选中" onClick={confirmDelete} className="text-red-500">
        <TrashIcon className="h-4 w-4" />
      </ActionButton>
    </div>
  );
}

function Divider() {
  return <span aria-hidden="true" className="mx-0.5 h-4 w-px bg-gray-200 dark:bg-gray-700" />;
}
