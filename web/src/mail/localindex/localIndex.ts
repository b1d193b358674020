// The server-built mail index in the page: downloaded once, kept in
// IndexedDB, opened with sql.js, searched locally and kept in step with the
// user's own flag changes and deletions. Where the server has no indexing
// program the download is not a SQLite file and the index stays off.

import { ref } from "vue";
import { registerCleanup } from "../../core/cleanup";
import { getZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import type { LocalSearchHit } from "./columns";
import { downloadIndexFile, notSqliteReason } from "./indexDownload";
import { deleteCopies, readCopy, writeCopy } from "./localCopy";
import * as q from "./queries";
import { loadSqlJs, type SqlDatabase, type SqlJs } from "./sqlJs";

export const isLocalIndexReady = ref(false);
export const isLocalIndexLoading = ref(false);
export const localIndexError = ref<string | null>(null);
export const localIndexRowCount = ref(0);
export const localIndexLastSync = ref<number | null>(null);

const SAVE_DELAY_MS = 30_000;

let db: SqlDatabase | null = null;
let user = "";
let saveTimer: ReturnType<typeof setTimeout> | null = null;
let lastContentMatches: Record<string, string[]> = {};
let headerWarned = false;

function userName(): string {
  try {
    return getZENROClient().getUserName();
  } catch {
    return "";
  }
}

function become(database: SqlDatabase): void {
  db = database;
  localIndexRowCount.value = q.rowCount(database);
  localIndexLastSync.value = Date.now();
  isLocalIndexReady.value = true;
}

async function download(): Promise<Uint8Array> {
  const bytes = await downloadIndexFile("mail.db");
  const problem = notSqliteReason(bytes);
  if (problem === "too small") throw new Error("Downloaded file too small");
  if (problem) {
    if (!headerWarned) {
      headerWarned = true;
      console.warn("[LocalIndex] the server has no mail index (the download is not SQLite)");
    }
    throw new Error("Failed to load index");
  }
  return bytes;
}

/** Opens the stored copy when it passes the checks; a stale one is closed. */
async function openStoredCopy(SQL: SqlJs): Promise<boolean> {
  const stored = await readCopy(user);
  if (!stored) return false;
  const candidate = new SQL.Database(stored);
  let reason: string | null;
  try {
    reason = q.staleReason(candidate);
  } catch (err) {
    reason = getErrorMessage(err);
  }
  if (reason) {
    console.log(`[LocalIndex] stored copy discarded (${reason}); downloading again`);
    candidate.close();
    return false;
  }
  become(candidate);
  void syncIncremental();
  return true;
}

/** Opens the index; answers whether it is ready. */
export async function initLocalIndex(): Promise<boolean> {
  if (isLocalIndexReady.value) return true;
  if (isLocalIndexLoading.value) return false;
  isLocalIndexLoading.value = true;
  localIndexError.value = null;
  user = userName();
  try {
    const SQL = await loadSqlJs();
    if (await openStoredCopy(SQL)) return true;
    let bytes: Uint8Array;
    try {
      bytes = await download();
    } catch (err) {
      console.warn("[LocalIndex] download failed:", getErrorMessage(err));
      localIndexError.value = "Failed to load index";
      return false;
    }
    become(new SQL.Database(bytes));
    await writeCopy(user, bytes).catch((err: unknown) =>
      console.error("[LocalIndex] keeping the downloaded copy failed:", err),
    );
    return true;
  } catch (err) {
    localIndexError.value = getErrorMessage(err);
    return false;
  } finally {
    isLocalIndexLoading.value = false;
  }
}

async function save(bytes: Uint8Array): Promise<void> {
  try {
    await writeCopy(user, bytes);
  } catch (err) {
    console.error("[LocalIndex] saving the copy failed:", err);
  }
}

function saveNow(): Promise<void> {
  saveTimer = null;
  return db ? save(db.export()) : Promise.resolve();
}

/** Changes during the next 30 s share one save of the whole database. */
function scheduleSave(): void {
  saveTimer ??= setTimeout(() => void saveNow(), SAVE_DELAY_MS);
}

function dropTimer(): void {
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = null;
}

function close(): void {
  dropTimer();
  db?.close();
  db = null;
  lastContentMatches = {};
  isLocalIndexReady.value = false;
  isLocalIndexLoading.value = false;
  localIndexError.value = null;
  localIndexRowCount.value = 0;
  localIndexLastSync.value = null;
}

/** Closes the index; changes still waiting for their save are saved now. */
export function closeLocalIndex(): void {
  if (saveTimer) void saveNow();
  close();
}

export async function deleteLocalIndex(): Promise<void> {
  close();
  await deleteCopies();
}

/** Runs a statement on the open index; failures are logged and give `fallback`. */
function guarded<T>(what: string, fallback: T, use: (database: SqlDatabase) => T): T {
  if (!db) return fallback;
  try {
    return use(db);
  } catch (err) {
    console.error(`[LocalIndex] ${what} failed:`, err);
    return fallback;
  }
}

export function searchLocal(query: string, options: q.SearchOptions = {}): LocalSearchHit[] {
  if (options.field === "Attachment") lastContentMatches = {};
  const matches: Record<string, string[]> = {};
  const hits = guarded("search", [], (database) => q.search(database, query, options, matches));
  if (options.field === "Attachment") lastContentMatches = matches;
  return hits;
}

export const searchByFlagsLocal = (
  wanted: { unread?: boolean; flagged?: boolean; hasAttachment?: boolean },
  mailboxes?: string[],
) => guarded("flag search", [], (database) => q.searchByFlags(database, wanted, mailboxes));

export function searchByLabelLocal(flag: string, mailboxes?: string[]): LocalSearchHit[] {
  if (!db) return [];
  try {
    return q.searchByLabel(db, flag, mailboxes);
  } catch (err) {
    console.error("[SQLiteIndex] Label search error:", err);
    return [];
  }
}

export const getLastContentMatches = () => lastContentMatches;

export function updateFlagsInLocalIndex(
  mailbox: string,
  uid: string | number,
  flags: string[] | string,
): void {
  guarded("flag update", undefined, (database) => {
    q.updateFlags(database, mailbox, uid, flags);
    scheduleSave();
  });
}

export function removeFromLocalIndexBatch(mailbox: string, uids: Array<string | number>): void {
  guarded("removal", undefined, (database) => {
    if (q.removeMessages(database, mailbox, uids) === 0) return;
    localIndexRowCount.value = q.rowCount(database);
    scheduleSave();
  });
}

// The index follows the user's own changes only; a later server-side
// incremental sync would plug in here.
export async function syncIncremental(): Promise<void> {}
export async function triggerSync(): Promise<void> {}

export const getLocalIndexMailboxCount = (mailbox: string) =>
  guarded("count", 0, (database) => q.mailboxCount(database, mailbox));
export const getLocalIndexMailboxEmails = (mailbox: string, offset = 0, limit = 100) =>
  guarded("listing", [], (database) => q.mailboxPage(database, mailbox, offset, limit));
export const getLocalIndexMailboxStats = () =>
  guarded("statistics", [], (database) => q.mailboxStats(database));
export const getLocalIndexUnreadCount = (mailbox: string) =>
  guarded("unread count", 0, (database) => q.unreadCount(database, mailbox));

registerCleanup("sqliteIndex", closeLocalIndex);
