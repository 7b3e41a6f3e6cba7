// The whole task records the page holds beside the history's summaries. Two kinds:
// - held: the records this page made or changed that the store may not have as they are (a save is on its
//   way, or is tried again), and every running task's. Held records are what the page knows best, so a read
//   from the store never replaces one; a record leaves them once it is stored and its task is not running.
// - read: records read from the store for the views (the cards on screen, an open detail), the most recently
//   used READ_RECORDS_KEPT of them, so that scrolling back and forth reads little twice.
// A view asks for a record with useTaskRecord and renders again when it arrives or changes; the engine reads
// what the page does not hold from the store.

import { KeyedListeners, keepRecent } from "../lib/keyedMaps";
import type { TaskRecord } from "../lib/records";

/** How many records read for the views stay in the page. */
export const READ_RECORDS_KEPT = 1000;

const held = new Map<string, TaskRecord>();
/** In order of last use, the oldest first. */
const read = new Map<string, TaskRecord>();
const listeners = new KeyedListeners<() => void>();
const heldWatchers = new Set<(record: TaskRecord) => void>();

function notify(id: string): void {
  for (const listener of listeners.of(id)) listener();
}

/** Calls `listener` whenever the page's record of the task changes, arrives or goes, until the answer is called. */
export function subscribeToTaskRecord(id: string, listener: () => void): () => void {
  return listeners.add(id, listener);
}

/** Whether a view follows the task's record now. */
export function taskRecordViewed(id: string): boolean {
  return listeners.has(id);
}

/** The record of the task, when the page holds it. */
export function taskRecord(id: string): TaskRecord | undefined {
  const own = held.get(id);
  if (own) return own;
  const known = read.get(id);
  // Used now: it leaves last.
  if (known) keepRecent(read, id, known, READ_RECORDS_KEPT);
  return known;
}

/** Keeps records the page made or changed, until they are stored (see releaseTaskRecord) or deleted. */
export function holdTaskRecords(records: readonly TaskRecord[]): void {
  for (const record of records) {
    held.set(record.id, record);
    read.delete(record.id);
    for (const watcher of heldWatchers) watcher(record);
    notify(record.id);
  }
}

/**
 * Notes the page's changes of tasks from now on, for a change that must not go over a later one: `changed`
 * answers whether the page changed the task since, until `end` is called.
 */
export function watchTaskChanges(): { changed(id: string): boolean; end(): void } {
  const changed = new Set<string>();
  const end = watchHeldTaskRecords((record) => changed.add(record.id));
  return { changed: (id) => changed.has(id), end };
}

/** Calls `watcher` with every record held from now on, until the answer is called. */
export function watchHeldTaskRecords(watcher: (record: TaskRecord) => void): () => void {
  const own = (record: TaskRecord) => watcher(record);
  heldWatchers.add(own);
  return () => heldWatchers.delete(own);
}

/** Whether the page holds the task's record as one it made or changed (see the header). */
export function taskRecordHeld(id: string): boolean {
  return held.has(id);
}

/** The record is stored as it is: unless it changed since or its task runs, it need not be held. */
export function releaseTaskRecord(record: TaskRecord): void {
  if (held.get(record.id) !== record || record.status === "running") return;
  held.delete(record.id);
  rememberTaskRecords([record]);
}

/** Keeps records read from the store for the views; a held record stays as it is. */
export function rememberTaskRecords(records: readonly TaskRecord[]): void {
  for (const record of records) {
    if (held.has(record.id)) continue;
    keepRecent(read, record.id, record, READ_RECORDS_KEPT);
    notify(record.id);
  }
}

/** Lets go of the records of deleted tasks. */
export function forgetTaskRecords(ids: Iterable<string>): void {
  for (const id of ids) {
    const had = held.delete(id) || read.delete(id);
    if (had) notify(id);
  }
}

/** Lets go of every record (the history was cleared or replaced). */
export function forgetAllTaskRecords(): void {
  const ids = [...held.keys(), ...read.keys()];
  held.clear();
  read.clear();
  for (const id of ids) notify(id);
}

/** The records the page holds: those it made or changed that may not be stored yet, and the running tasks'. */
export function heldTaskRecords(): IterableIterator<TaskRecord> {
  return held.values();
}
