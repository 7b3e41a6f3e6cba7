import type { TaskRecord } from "../../lib/records";
import { indexOfTask } from "../../lib/taskSummary";
import { useAppStore } from "../../store/appStore";
import { useTaskRecord } from "../../hooks/useTaskRecord";
import { TaskDetailPanel } from "./TaskDetailPanel";

function useShownTask(): TaskRecord | null {
  const detailTaskId = useAppStore((state) =>
    state.detailTaskId && indexOfTask(state.tasks, state.detailTaskId) >= 0 ? state.detailTaskId : null,
  );
  return useTaskRecord(detailTaskId);
}

/** The full view of the task named by `detailTaskId`; renders nothing while none is shown. */
export function TaskDetailModal() {
  const detailTaskId = useAppStore((state) => state.detailTaskId);
  const task = useShownTask();
  // Opening a task (or another one) starts at its first output; the view's state starts afresh.
  return task ? <TaskDetailPanel key={detailTaskId ?? ""} task={task} /> : null;
}
