// The listed tasks' whole records, in the history's order, as the page holds them.
import type { TaskRecord } from "../lib/records";
import { useAppStore } from "../store/appStore";
import { taskRecord } from "../store/taskRecords";

export function listedTasks(): TaskRecord[] {
  return useAppStore.getState().tasks.map((summary) => {
    const record = taskRecord(summary.id);
    if (!record) throw new Error(`the page holds no record of the listed task ${summary.id}`);
    return record;
  });
}
