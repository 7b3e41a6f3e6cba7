import { addOutputsToInputs, deleteTask, reuseTask, updateTask } from "../../engine/taskEngine";
import type { TaskRecord } from "../../lib/records";
import { useAppStore } from "../../store/appStore";
import { ImagePlusIcon, ReuseIcon, StarIcon, TrashIcon } from "../ui/icons";

export const DeleteRecordConfirm = {
  title: "Delete record",
  message: "Delete this record and clean up images that are not referenced elsewhere?",
} as const;

const actionButton =
  "inline-flex items-center justify-center gap-1.5 rounded-xl border border-gray-200 px-3 py-2 text-sm text-gray-700 hover:bg-gray-50 disabled:cursor-not-allowed disabled:opacity-40 dark:border-gray-700 dark:text-gray-200 dark:hover:bg-gray-800";

/** The detail view's toolbar: reuse the settings, edit the outputs, delete the record, mark it a favourite. */
export function DetailToolbar({
  task,
  hasOutputs,
  close,
}: {
  task: TaskRecord;
  hasOutputs: boolean;
  close: () => void;
}) {
  const setConfirmDialog = useAppStore((state) => state.setConfirmDialog);
  return (
    <div className="grid grid-cols-4 gap-2 border-t border-gray-200 p-4 sm:flex sm:justify-end dark:border-gray-800">
      <button
        type="button"
        className={`${actionButton} col-span-2`}
        onClick={() => {
          void reuseTask(task);
          close();
        }}
      >
        <ReuseIcon className="h-4 w-4" />
        复用配置
      </button>
      <button
        type="button"
        className={`${actionButton} col-span-2`}
        disabled={!hasOutputs}
        onClick={() => {
          void addOutputsToInputs(task);
          close();
        }}
      >
        <ImagePlusIcon className="h-4 w-4" />
        编辑输出
      </button>
      <button
        type="button"
        className={`${actionButton} col-span-3 text-red-600 dark:text-red-400`}
        onClick={() => {
          close();
          setConfirmDialog({ ...DeleteRecordConfirm, action: () => deleteTask(task) });
        }}
      >
        <TrashIcon className="h-4 w-4" />
        删除记录
      </button>
      <button
        type="button"
        title={task.isFavorite ? "取消收藏" : "收藏记录"}
        className={`${actionButton} col-span-1 ${task.isFavorite ? "text-yellow-500" : ""}`}
        onClick={() => updateTask(task.id, { isFavorite: !task.isFavorite })}
      >
        <StarIcon filled={task.isFavorite === true} className="h-4 w-4" />
      </button>
    </div>
  );
}
