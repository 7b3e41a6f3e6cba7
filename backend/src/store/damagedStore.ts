// A backend.sqlite that SQLite cannot read is never replaced silently by an empty one: the file is kept
// aside under a new name, every profile row SQLite can still read from it is carried over into the new
// database, and the service names the kept copy in its profile list answer.
import fs from "node:fs";
import path from "node:path";
import { DatabaseSync } from "node:sqlite";
import { syncFolder } from "./syncFolder.ts";

const SQLITE_CORRUPT = 11;
const SQLITE_NOTADB = 26;

/** A file that opens but does not pass SQLite's own check of its pages. */
export class DamagedDatabaseError extends Error {}

/** Whether a failure to open or check the database says the file is not a sound database. */
export function isDamage(error: unknown): boolean {
  if (error instanceof DamagedDatabaseError) return true;
  const code = (error as { errcode?: unknown }).errcode;
  return typeof code === "number" && [SQLITE_CORRUPT, SQLITE_NOTADB].includes(code & 0xff);
}

/** Fails with DamagedDatabaseError unless SQLite's quick check finds every page sound. */
export function checkReadable(db: DatabaseSync): void {
  const found = db.prepare("PRAGMA quick_check").all() as Array<{ quick_check: string }>;
  const problems = found.map((row) => row.quick_check).filter((text) => text !== "ok");
  if (problems.length > 0) throw new DamagedDatabaseError(problems.join("; "));
}

/** Renames the damaged file, and a journal left beside it, aside; answers the kept copy's path. */
export function keepAside(databasePath: string): string {
  const keptAs = `${databasePath}.damaged-${Date.now()}`;
  fs.renameSync(databasePath, keptAs);
  // The journal belongs to the damaged file: beside the new one SQLite would discard it.
  try {
    fs.renameSync(`${databasePath}-journal`, `${keptAs}-journal`);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== "ENOENT") throw error;
  }
  syncFolder(path.dirname(databasePath));
  return keptAs;
}

/** A profile row as stored, timestamps included. */
export interface StoredRow {
  id: string;
  name: string;
  type: string;
  base_url: string;
  model: string;
  mode: string;
  api_key_sealed: string | null;
  created_at: number;
  updated_at: number;
}

export const ROW_COLUMNS = "id, name, type, base_url, model, mode, api_key_sealed, created_at, updated_at";

const TEXT_COLUMNS = ["id", "name", "type", "base_url", "model", "mode"] as const;

/** A damaged page reads as empty values: such a row is no profile. */
function isStoredRow(row: unknown): row is StoredRow {
  if (typeof row !== "object" || row === null) return false;
  const value = row as Record<string, unknown>;
  return (
    TEXT_COLUMNS.every((column) => typeof value[column] === "string" && value[column] !== "") &&
    (value.api_key_sealed === null || typeof value.api_key_sealed === "string") &&
    typeof value.created_at === "number" &&
    typeof value.updated_at === "number"
  );
}

/** Rowids past the highest one seen that are still looked up, and the highest rowid ever looked up. */
const LOOKUPS_PAST_HIGHEST = 1000;
const HIGHEST_LOOKUP = 100_000;

/** Runs the query and hands each row over until the query fails (at an unreadable page). */
function eachUntilFailure(db: DatabaseSync, sql: string, take: (row: Record<string, unknown>) => void): void {
  try {
    for (const row of db.prepare(sql).iterate()) take(row as Record<string, unknown>);
  } catch {
    // The rows before the unreadable page are taken; the lookups below try the ones after it.
  }
}

/**
 * Every profile row SQLite can still read from the damaged file. The table is read in order up to the
 * first unreadable page; then each row is looked up alone by its rowid (those the id index still names,
 * and every one up to past the highest seen), so an unreadable page loses only its own rows.
 */
export function readableRows(damagedPath: string): StoredRow[] {
  let source: DatabaseSync;
  try {
    source = new DatabaseSync(damagedPath, { readOnly: true });
    source.enableDefensive(false);
    // Lets SQLite read a file shorter than its header says: the missing pages read as empty.
    source.exec("PRAGMA writable_schema = ON;");
  } catch {
    return [];
  }
  const rows = new Map<string, StoredRow>();
  const rowids = new Set<number>();
  const keep = (row: unknown) => {
    if (isStoredRow(row) && !rows.has(row.id)) rows.set(row.id, row);
  };
  try {
    eachUntilFailure(
      source,
      `SELECT rowid AS row_number, ${ROW_COLUMNS} FROM provider_profiles ORDER BY rowid`,
      (row) => {
        if (isStoredRow(row)) rowids.add(Number(row.row_number));
        keep(row);
      },
    );
    eachUntilFailure(
      source,
      "SELECT rowid AS row_number FROM provider_profiles INDEXED BY sqlite_autoindex_provider_profiles_1",
      (row) => rowids.add(Number(row.row_number)),
    );
    let lookup;
    try {
      lookup = source.prepare(`SELECT ${ROW_COLUMNS} FROM provider_profiles WHERE rowid = ?`);
    } catch {
      return [...rows.values()];
    }
    const plausible = [...rowids].filter(
      (rowid) => Number.isSafeInteger(rowid) && rowid > 0 && rowid <= HIGHEST_LOOKUP,
    );
    const last = Math.min(Math.max(0, ...plausible) + LOOKUPS_PAST_HIGHEST, HIGHEST_LOOKUP);
    for (let rowid = 1; rowid <= last; rowid++) {
      try {
        keep(lookup.get(rowid));
      } catch {
        // This row lies on an unreadable page.
      }
    }
  } finally {
    source.close();
  }
  return [...rows.values()];
}
