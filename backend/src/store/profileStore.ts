// backend.sqlite: the provider profiles, their API keys sealed (see secretBox).
import crypto from "node:crypto";
import fs from "node:fs";
import { DatabaseSync } from "node:sqlite";
import type { DamagedStoreNotice } from "../../../shared/backendProtocol.ts";
import type { ProfileInput, ProfileMode, ProviderProfile, ProviderType } from "../profiles.ts";
import { logLine } from "../log.ts";
import {
  checkReadable,
  isDamage,
  keepAside,
  readableRows,
  ROW_COLUMNS,
  type StoredRow,
} from "./damagedStore.ts";
import { createSecretBox, loadKey, type SecretBox } from "./secretBox.ts";

const SCHEMA = `
CREATE TABLE IF NOT EXISTS provider_profiles (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  base_url TEXT NOT NULL,
  model TEXT NOT NULL,
  mode TEXT NOT NULL,
  api_key_sealed TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS damaged_copies (
  kept_as TEXT NOT NULL,
  carried_over INTEGER NOT NULL,
  kept_at INTEGER NOT NULL
);`;

// With the rollback journal a commit is the journal's deletion; at synchronous EXTRA SQLite also syncs
// the folder after it, so a power cut right after an answered change cannot bring the journal back and
// undo the change.
const DURABLE_COMMITS = "PRAGMA journal_mode = DELETE; PRAGMA synchronous = EXTRA;";

/** How the connection commits: its journal mode and its synchronous level (3 is EXTRA). */
export interface CommitSettings {
  journalMode: string;
  synchronous: number;
}

/** A stored profile with what a job needs to reach the provider. */
export interface StoredProfile extends ProviderProfile {
  /** The decrypted key; undefined when none is held or it cannot be opened. */
  apiKey: string | undefined;
  /** A key is stored but cannot be decrypted with the current key file. */
  apiKeyUnreadable: boolean;
}

/** A profile row as the profile reads take it. */
type ProfileRow = Omit<StoredRow, "created_at" | "updated_at">;

export interface ProfileStore {
  list(): ProviderProfile[];
  get(id: string): StoredProfile | undefined;
  create(input: ProfileInput): ProviderProfile;
  /** undefined when no profile has this id. */
  update(id: string, input: ProfileInput): ProviderProfile | undefined;
  /** false when no profile has this id. */
  remove(id: string): boolean;
  /**
   * Where an unreadable file found at a start was kept and what was carried over from it; told until
   * the next profile is saved, which the user does in the panel that shows it.
   */
  damagedNotice(): DamagedStoreNotice | undefined;
  commitSettings(): CommitSettings;
  close(): void;
}

function keyContext(id: string): string {
  return `vardelle-provider-profile:${id}`;
}

function toProfile(row: ProfileRow): ProviderProfile {
  return {
    id: row.id,
    name: row.name,
    type: (row.type === "gemini" ? "gemini" : "openai") as ProviderType,
    baseUrl: row.base_url,
    model: row.model,
    mode: (row.mode === "adb" ? "adb" : "normal") as ProfileMode,
    hasApiKey: row.api_key_sealed !== null,
  };
}

function openDatabase(databasePath: string): DatabaseSync {
  fs.closeSync(fs.openSync(databasePath, "a", 0o600));
  fs.chmodSync(databasePath, 0o600);
  const db = new DatabaseSync(databasePath);
  try {
    db.exec("PRAGMA busy_timeout = 5000;");
    // Every page is read once here, so that a damaged file shows at start and not at the first listing.
    checkReadable(db);
    db.exec(SCHEMA);
    db.exec(DURABLE_COMMITS);
    return db;
  } catch (error) {
    db.close();
    throw error;
  }
}

/** Writes the rows read from a damaged file, and where it was kept, into the new database in one commit. */
function carryOver(db: DatabaseSync, rows: StoredRow[], keptAs: string): void {
  const insert = db.prepare(
    `INSERT OR IGNORE INTO provider_profiles (${ROW_COLUMNS}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  db.exec("BEGIN");
  try {
    for (const row of rows) {
      insert.run(
        row.id,
        row.name,
        row.type,
        row.base_url,
        row.model,
        row.mode,
        row.api_key_sealed,
        row.created_at,
        row.updated_at,
      );
    }
    db.prepare("INSERT INTO damaged_copies (kept_as, carried_over, kept_at) VALUES (?, ?, ?)").run(
      keptAs,
      rows.length,
      Date.now(),
    );
    db.exec("COMMIT");
  } catch (error) {
    db.exec("ROLLBACK");
    throw error;
  }
}

/**
 * Creates the database file (mode 0600) when missing and opens it. A file that
 * is not a readable database is kept aside, the profiles that can still be read
 * from it are carried over into a new one, and the new one records where the
 * file was kept, for the page to tell the user (the others must be entered again).
 */
export function openProfileStore(databasePath: string): ProfileStore {
  const box: SecretBox = createSecretBox(loadKey(`${databasePath}.key`));
  let db: DatabaseSync;
  try {
    db = openDatabase(databasePath);
  } catch (error) {
    if (!isDamage(error)) throw error;
    const keptAs = keepAside(databasePath);
    const rows = readableRows(keptAs);
    db = openDatabase(databasePath);
    carryOver(db, rows, keptAs);
    logLine(
      `database ${databasePath} is damaged (${(error as Error).message}); kept as ${keptAs}, ${rows.length} profiles carried over into a new one`,
    );
  }

  const selectAll = db.prepare(
    "SELECT id, name, type, base_url, model, mode, api_key_sealed FROM provider_profiles ORDER BY created_at, rowid",
  );
  const selectOne = db.prepare(
    "SELECT id, name, type, base_url, model, mode, api_key_sealed FROM provider_profiles WHERE id = ?",
  );
  const insert = db.prepare(
    "INSERT INTO provider_profiles (id, name, type, base_url, model, mode, api_key_sealed, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
  );
  const updateKeeping = db.prepare(
    "UPDATE provider_profiles SET name = ?, type = ?, base_url = ?, model = ?, mode = ?, updated_at = ? WHERE id = ?",
  );
  const updateWithKey = db.prepare(
    "UPDATE provider_profiles SET name = ?, type = ?, base_url = ?, model = ?, mode = ?, api_key_sealed = ?, updated_at = ? WHERE id = ?",
  );
  const deleteOne = db.prepare("DELETE FROM provider_profiles WHERE id = ?");
  const selectNotice = db.prepare(
    "SELECT kept_as, carried_over FROM damaged_copies ORDER BY kept_at DESC, rowid DESC LIMIT 1",
  );
  const clearNotices = db.prepare("DELETE FROM damaged_copies");

  const readRow = (id: string) => selectOne.get(id) as ProfileRow | undefined;

  return {
    list: () => (selectAll.all() as unknown as ProfileRow[]).map(toProfile),
    get(id) {
      const row = readRow(id);
      if (row === undefined) return undefined;
      const apiKey =
        row.api_key_sealed === null ? undefined : box.open(row.api_key_sealed, keyContext(row.id));
      return {
        ...toProfile(row),
        apiKey,
        apiKeyUnreadable: row.api_key_sealed !== null && apiKey === undefined,
      };
    },
    create(input) {
      const id = crypto.randomUUID();
      const now = Date.now();
      const sealed = input.apiKey === undefined ? null : box.seal(input.apiKey, keyContext(id));
      insert.run(id, input.name, input.type, input.baseUrl, input.model, input.mode, sealed, now, now);
      clearNotices.run();
      return toProfile(readRow(id)!);
    },
    update(id, input) {
      const now = Date.now();
      const result =
        input.apiKey === undefined
          ? updateKeeping.run(input.name, input.type, input.baseUrl, input.model, input.mode, now, id)
          : updateWithKey.run(
              input.name,
              input.type,
              input.baseUrl,
              input.model,
              input.mode,
              box.seal(input.apiKey, keyContext(id)),
              now,
              id,
            );
      if (Number(result.changes) === 0) return undefined;
      clearNotices.run();
      return toProfile(readRow(id)!);
    },
    remove: (id) => Number(deleteOne.run(id).changes) > 0,
    damagedNotice() {
      const row = selectNotice.get() as { kept_as: string; carried_over: number } | undefined;
      return row === undefined ? undefined : { keptAs: row.kept_as, carriedOver: Number(row.carried_over) };
    },
    commitSettings() {
      const journal = db.prepare("PRAGMA journal_mode").get() as { journal_mode: string };
      const sync = db.prepare("PRAGMA synchronous").get() as { synchronous: number };
      return { journalMode: journal.journal_mode, synchronous: Number(sync.synchronous) };
    },
    close: () => db.close(),
  };
}
