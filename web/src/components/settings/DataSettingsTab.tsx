import { Checkbox } from "../ui/Checkbox";
import { TrashIcon } from "../ui/icons";

export interface DataSettingsTabProps {
  clearConfig: boolean;
  clearTasks: boolean;
  onClearConfigChange: (checked: boolean) => void;
  onClearTasksChange: (checked: boolean) => void;
  onClear: () => void;
}

/** The choice of what to clear, and the button that asks before clearing it. */
export function DataSettingsTab({
  clearConfig,
  clearTasks,
  onClearConfigChange,
  onClearTasksChange,
  onClear,
}: DataSettingsTabProps) {
  return (
    <section className="rounded-2xl border border-red-100 bg-red-50/60 p-4 dark:border-red-500/20 dark:bg-red-500/5">
      <h3 className="flex items-center gap-2 text-sm font-semibold text-red-600 dark:text-red-400">
        <TrashIcon className="h-4 w-4" />
        清空数据
      </h3>
      <div className="mt-4 flex flex-col gap-3">
        <Checkbox tone="danger" label="配置" checked={clearConfig} onChange={onClearConfigChange} />
        <Checkbox tone="danger" label="任务和图片" checked={clearTasks} onChange={onClearTasksChange} />
      </div>
      <button
        type="button"
        disabled={!clearConfig && !clearTasks}
        onClick={onClear}
        className="mt-5 rounded-xl bg-red-500 px-4 py-2 text-sm font-medium text-white transition-colors hover:bg-red-600 disabled:cursor-not-allowed disabled:opacity-50"
      >
        清空所选数据
      </button>
    </section>
  );
}
