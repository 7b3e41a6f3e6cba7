import { useCallback, useEffect, useSyncExternalStore } from "react";
import { requestTaskRecord } from "../engine/taskRecordReads";
import type { TaskRecord } from "../lib/records";
import { subscribeToTaskRecord, taskRecord } from "../store/taskRecords";

/** The task's record, asked for from the store when the page does not hold it (null until it arrives). */
export function useTaskRecord(id: string | null): TaskRecord | null {
  const subscribe = useCallback(
    (listener: () => void) => (id === null ? () => undefined : subscribeToTaskRecord(id, listener)),
    [id],
  );
  const record = useSyncExternalStore(subscribe, () => (id === null ? null : (taskRecord(id) ?? null)));
  useEffect(() => {
    if (id !== null && record === null) requestTaskRecord(id);
  }, [id, record]);
  return record;
}
