import { useMemo, useRef, type MouseEvent } from "react";
import { addOutputsToInputs, deleteTask, reuseTask } from "../../engine/taskEngine";
import { useDragSelection } from "../../hooks/useDragSelection";
import { isApplePlatform, selectionModifierHeld } from "../../lib/dragSelection";
import type { TaskRecord } from "../../lib/records";
import { filterTasks } from "../../lib/taskQuery";
import { useAppStore } from "../../store/appStore";
import { ImageIcon } from "../ui/icons";
import { SelectionRectangle } from "./SelectionRectangle";
import { TaskCard } from "./TaskCard";

export const DELETE_TASK_TITLE = "删除记录";
export const DELETE_TASK_MESSAGE = "确定要删除这条记录吗？关联的图片资源也会被清理（如果没有其他任务引用）。";

/** The visible tasks as cards, with Ctrl/Cmd-click and rubber-band selection. */
export function TaskGrid() {
  const tasks = useAppStore((state) => state.tasks);
  const searchQuery = useAppStore((state) => state.searchQuery);
  const filterStatus = useAppStore((state) => state.filterStatus);
  const filterFavorite = useAppStore((state) => state.filterFavorite);
  const taskDateRange = useAppStore((state) => state.taskDateRange);
  const selectedTaskIds = useAppStore((state) => state.selectedTaskIds);

  const visibleTasks = useMemo(
    () => filterTasks(tasks, { searchQuery, filterStatus, filterFavorite, dateRange: taskDateRange }),
    [tasks, searchQuery, filterStatus, filterFavorite, taskDateRange],
  );
  const selected = useMemo(() => new Set(selectedTaskIds), [selectedTaskIds]);

  const gridRef = useRef<HTMLDivElement>(null);
  const { rectangle, swallowClick } = useDragSelection(gridRef);

  const onCardClick = (event: MouseEvent, task: TaskRecord) => {
    if (swallowClick(event)) return;
    const store = useAppStore.getState();
    if (selectionModifierHeld(event, isApplePlatform())) {
      store.toggleTaskSelection(task.id);
      return;
    }
    if (store.selectedTaskIds.length > 0) store.clearSelection();
    store.setDetailTaskId(task.id);
  };

  const confirmDelete = (task: TaskRecord) =>
    useAppStore.getState().setConfirmDialog({
      title: DELETE_TASK_TITLE,
      message: DELETE_TASK_MESSAGE,
      action: () => deleteTask(task),
    });

  if (visibleTasks.length === 0) {
    const filtered = searchQuery !== "" || filterFavorite;
    return (
      <div ref={gridRef} data-task-grid className="flex min-h-[50vh] flex-col items-center justify-center gap-3 text-gray-400">
        {filtered ? (
          <p className="text-sm">没有找到匹配的记录</p>
        ) : (
          <>
            <ImageIcon className="h-16 w-16 text-gray-300 dark:text-gray-700" strokeWidth={1.5} />
            <p className="text-sm">输入提示词开始生成图片</p>
          </>
        )}
      </div>
    );
  }

  return (
    <>
      <div ref={gridRef} data-task-grid className="grid min-h-[50vh] grid-cols-1 content-start gap-4 sm:grid-cols-2 lg:grid-cols-3">
        {visibleTasks.map((task) => (
          <div key={task.id} className="task-card-wrapper" data-task-id={task.id}>
            <TaskCard
              task={task}
              isSelected={selected.has(task.id)}
              onClick={(event) => onCardClick(event, task)}
              onReuse={() => void reuseTask(task)}
              onEditOutputs={() => void addOutputsToInputs(task)}
              onDelete={() => confirmDelete(task)}
            />
          </div>
        ))}
      </div>
      {rectangle && <SelectionRectangle rectangle={rectangle} />}
    </>
  );
}
