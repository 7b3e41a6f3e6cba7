// Batch actions on many tasks (deleting, favouriting) go to the store a chunk at a time, each chunk one
// command and one transaction of the store. The page shows a chunk's change once the store holds it, so
// what the grid shows is what a restart finds, also when the app is closed mid-way (the close waits for
// the chunk under way), and it shows how far the batch has come meanwhile.

import { TASK_IDS_PER_CALL } from "../clients/nativeStore";
import { useAppStore, type BatchProgress } from "../store/appStore";

/** The tasks one chunk changes: as many as one command takes. */
export const BATCH_CHUNK = TASK_IDS_PER_CALL;

/** The line the page shows while a batch runs. */
export function batchProgressText({ action, done, total }: BatchProgress): string {
  const verb = action === "delete" ? "删除" : action === "favourite" ? "收藏" : "取消收藏";
  return `正在${verb} ${done} / ${total}…`;
}

/** Counts the batches begun; the progress shown is the latest one's. */
let batchesBegun = 0;

/**
 * Runs `run` on the ids a chunk at a time, one chunk after another, with the batch's progress in the store
 * from the start until the end (or the first failure, which ends the batch and is passed on).
 */
export async function inChunks(
  ids: readonly string[],
  action: BatchProgress["action"],
  run: (chunk: readonly string[]) => Promise<void>,
): Promise<void> {
  const total = ids.length;
  const batch = ++batchesBegun;
  const progress = (done: number) => {
    if (batch === batchesBegun) useAppStore.setState({ batchProgress: { action, done, total } });
  };
  progress(0);
  try {
    for (let start = 0; start < total; start += BATCH_CHUNK) {
      const chunk = ids.slice(start, start + BATCH_CHUNK);
      await run(chunk);
      progress(start + chunk.length);
    }
  } finally {
    if (batch === batchesBegun) useAppStore.setState({ batchProgress: null });
  }
}
