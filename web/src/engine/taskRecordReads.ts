// Reading the whole records of listed tasks from the store, for what the page does not hold (see
// store/taskRecords): at once for an operation, or for the views, whose asks within one task of the page
// go together in one command.

import { getTasks } from "../clients/nativeStore";
import type { TaskRecord } from "../lib/records";
import { parseStoredTasks } from "../lib/storedTask";
import { rememberTaskRecords, taskRecord, taskRecordViewed } from "../store/taskRecords";

/**
 * The records of the tasks, in the order asked, those the page holds as it holds them and the rest read from
 * the store; a task the store does not have is left out. What is read here is not kept.
 */
export async function readTaskRecords(ids: readonly string[]): Promise<TaskRecord[]> {
  const missing = ids.filter((id) => taskRecord(id) === undefined);
  const fromStore = new Map<string, TaskRecord>();
  if (missing.length > 0) {
    for (const record of parseStoredTasks(await getTasks(missing))) fromStore.set(record.id, record);
  }
  const records: TaskRecord[] = [];
  for (const id of ids) {
    // A record the page took meanwhile is newer than the store's.
    const record = taskRecord(id) ?? fromStore.get(id);
    if (record) records.push(record);
  }
  return records;
}

/** The most ids one view read asks for: one command's worth, so that its answer is one moment of the store. */
const VIEW_READ_IDS = 500;
/** The wait before the records of a failed view read are asked for again, for the views still showing them. */
export const VIEW_READ_RETRY_MS = 2_000;

const wanted = new Set<string>();
let reading = false;

async function readWanted(): Promise<void> {
  try {
    while (wanted.size > 0) {
      const ids = [...wanted].slice(0, VIEW_READ_IDS);
      for (const id of ids) wanted.delete(id);
      try {
        rememberTaskRecords(parseStoredTasks(await getTasks(ids)));
      } catch {
        // The cards stay as outlines meanwhile.
        setTimeout(() => {
          for (const id of ids) if (taskRecordViewed(id)) requestTaskRecord(id);
        }, VIEW_READ_RETRY_MS);
      }
    }
  } finally {
    reading = false;
  }
}

/** Asks the store for the task's record for a view, unless the page holds it or it is already asked for. */
export function requestTaskRecord(id: string): void {
  if (taskRecord(id) !== undefined || wanted.has(id)) return;
  wanted.add(id);
  if (reading) return;
  reading = true;
  queueMicrotask(() => void readWanted());
}
