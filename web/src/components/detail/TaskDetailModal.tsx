import { useRef } from "react";
import { LayerLevel, useModalFocus } from "../../hooks/useModalFocus";
import type { TaskRecord } from "../../lib/records";
import { indexOfTask } from "../../lib/taskSummary";
import { useAppStore, type AppState } from "../../store/appStore";
import { useTaskRecord } from "../../hooks/useTaskRecord";
import { TaskDetailPanel } from "./TaskDetailPanel";

/** The open task's id while the history lists it; looked up again only when the list or the id changes. */
function listedDetailId(): (state: AppState) => string | null {
  let last: { tasks: AppState["tasks"]; id: string | null; listed: string | null } | null = null;
  return (state) => {
    const { tasks, detailTaskId: id } = state;
    if (last?.tasks !== tasks || last.id !== id) {
      last = { tasks, id, listed: id !== null && indexOfTask(tasks, id) >= 0 ? id : null };
    }
    return last.listed;
  };
}

const shownTaskId = listedDetailId();

/**
 * The full view of the task named by `detailTaskId`; renders nothing while none is shown. It holds the focus
 * from the moment a listed task is named, also while that task's record is still being read.
 */
export function TaskDetailModal() {
  const detailTaskId = useAppStore((state) => state.detailTaskId);
  const listedId = useAppStore(shownTaskId);
  const task: TaskRecord | null = useTaskRecord(listedId);
  const panelRef = useRef<HTMLDivElement>(null);
  useModalFocus(panelRef, { open: listedId !== null, level: LayerLevel.taskDetail });
  // Opening a task (or another one) starts at its first output; the view's state starts afresh.
  return task ? <TaskDetailPanel key={detailTaskId ?? ""} task={task} panelRef={panelRef} /> : null;
}
