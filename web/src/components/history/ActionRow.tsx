import { retryTask, updateTask } from "../../engine/taskEngine";
import type { TaskRecord } from "../../lib/records";
import { ImagePlusIcon, RefreshIcon, ReuseIcon, StarIcon, TrashIcon } from "../ui/icons";
import { ActionButton } from "./ActionButton";

/** A card's buttons: retry, favourite, reuse, edit outputs, delete. A click on them is not a click on the card. */
export function ActionRow({
  task,
  showRetry,
  onReuse,
  onEditOutputs,
  onDelete,
}: {
  task: TaskRecord;
  showRetry: boolean;
  onReuse: () => void;
  onEditOutputs: () => void;
  onDelete: () => void;
}) {
  const favourite = task.isFavorite === true;
  const hasOutputs = task.outputImages.length > 0;
  return (
    <div
      data-task-actions
      className="mt-auto flex items-center justify-between gap-1 sm:justify-end"
      onClick={(event) => event.stopPropagation()}
    >
      {showRetry && (
        <ActionButton title="重试任务" onClick={() => void retryTask(task)}>
          <RefreshIcon className="h-4 w-4" />
        </ActionButton>
      )}
      <ActionButton
        title={favourite ? "取消收藏" : "收藏记录"}
        onClick={() => updateTask(task.id, { isFavorite: !favourite })}
        className={favourite ? "text-yellow-500 hover:text-yellow-600 dark:text-yellow-400" : ""}
      >
        <StarIcon filled={favourite} className="h-4 w-4" />
      </ActionButton>
      <ActionButton title="复用配置" onClick={onReuse}>
        <ReuseIcon className="h-4 w-4" />
      </ActionButton>
      <ActionButton title="编辑输出" onClick={onEditOutputs} disabled={!hasOutputs}>
        <ImagePlusIcon className="h-4 w-4" />
      </ActionButton>
      <ActionButton
        title="删除记录"
        onClick={onDelete}
        className="hover:text-red-500 dark:hover:text-red-400"
      >
        <TrashIcon className="h-4 w-4" />
      </ActionButton>
    </div>
  );
}
