// The local contacts index: a full-text SQLite database of all the user's
// contacts in the page (sql.js), kept in IndexedDB across restarts, taken
// from the server's prebuilt file or built here, and kept current by small
// incremental syncs and the contact folders' own reports.

import { registerCleanup } from "../core/cleanup";
import { getErrorMessage } from "../core/errors";
import { readCopy } from "../mail/localindex/localCopy";
import { loadSqlJs, type SqlDatabase, type SqlJs } from "../mail/localindex/sqlJs";
import { buildLocalContactsIndex } from "./indexing/localBuild";
import { startLocalIncrementalSync, stopLocalIncrementalSync } from "./indexing/localSync";
import { matchExpression } from "./indexing/matchText";
import { downloadServerIndex } from "./indexing/serverFile";
import { syncContactsIncremental } from "./indexing/serverSync";
import {
  becomeIndex,
  contactsIndexState,
  current,
  INDEX_FILE,
  resetCurrent,
  signedInUser,
  storeNow,
} from "./indexing/state";
import {
  createTable,
  isUsable,
  matchRows,
  rowsOfMailbox,
  type ContactsIndexRow,
} from "./indexing/table";

export type { ContactsIndexRow } from "./indexing/table";
export type { BuildProgress, BuildResult } from "./indexing/localBuild";
export { buildLocalContactsIndex, contactsIndexState, syncContactsIncremental };

const SYNC_DELAY_MS = 2000;
const LOCAL_BUILD_DELAY_MS = 500;

let syncTimer: ReturnType<typeof setTimeout> | null = null;
let buildTimer: ReturnType<typeof setTimeout> | null = null;

const inBackground = (what: string, work: Promise<unknown>) =>
  void work.catch((err: unknown) => console.error(`[ContactsIndex] ${what} failed:`, err));

async function openStoredCopy(SQL: SqlJs, user: string): Promise<SqlDatabase | null> {
  let bytes: Uint8Array | null;
  try {
    bytes = await readCopy(user, INDEX_FILE);
  } catch (err) {
    console.warn("[ContactsIndex] Reading the stored copy failed:", err);
    return null;
  }
  if (!bytes) return null;
  try {
    const db = new SQL.Database(bytes);
    if (isUsable(db)) return db;
    db.close();
  } catch {
    // an unreadable copy is replaced like an old one
  }
  console.log("[ContactsIndex] Stored copy is not usable; downloading the index");
  return null;
}

async function start(): Promise<boolean> {
  const generation = current.generation;
  const stale = () => generation !== current.generation;
  const SQL = await loadSqlJs();
  const stored = await openStoredCopy(SQL, signedInUser());
  if (stale()) {
    stored?.close();
    return false;
  }
  if (stored) {
    becomeIndex(stored);
    inBackground("Incremental sync", syncContactsIncremental());
    inBackground("Following the contact folders", startLocalIncrementalSync());
    return true;
  }
  const downloaded = await downloadServerIndex();
  if (stale()) {
    downloaded?.close();
    return false;
  }
  if (downloaded) {
    becomeIndex(downloaded);
    await storeNow();
  } else {
    const empty = new SQL.Database();
    createTable(empty);
    becomeIndex(empty);
    buildTimer = setTimeout(() => {
      buildTimer = null;
      inBackground("Local build", buildLocalContactsIndex());
    }, LOCAL_BUILD_DELAY_MS);
  }
  inBackground("Following the contact folders", startLocalIncrementalSync());
  return true;
}

/** Opens the index; true when it is ready, false while a start runs or after a failure. */
export async function initContactsIndex(): Promise<boolean> {
  if (contactsIndexState.ready) return true;
  if (contactsIndexState.building) return false;
  const generation = current.generation;
  contactsIndexState.building = true;
  contactsIndexState.error = null;
  try {
    return await start();
  } catch (err) {
    if (generation === current.generation) contactsIndexState.error = getErrorMessage(err);
    console.error("[ContactsIndex] Start failed:", err);
    return false;
  } finally {
    if (generation === current.generation) contactsIndexState.building = false;
  }
}

export function closeContactsIndex(): void {
  stopLocalIncrementalSync();
  if (syncTimer) clearTimeout(syncTimer);
  if (buildTimer) clearTimeout(buildTimer);
  syncTimer = buildTimer = null;
  resetCurrent();
}

/** An incremental sync 2 s after the last call, while the index is ready. */
export function triggerContactsSync(): void {
  if (!contactsIndexState.ready) return;
  if (syncTimer) clearTimeout(syncTimer);
  syncTimer = setTimeout(() => {
    syncTimer = null;
    inBackground("Incremental sync", syncContactsIncremental());
  }, SYNC_DELAY_MS);
}

export interface ContactSearchOptions {
  /** Restricts every word to one column ("name", "email", "org", ...). */
  field?: string;
  limit?: number;
  mailboxes?: string[];
}

/**
 * The rows matching the text. A text the full-text parser refuses even after
 * the clean-up gives no rows: typing it into an address field must not throw.
 */
export function searchContacts(
  text: string,
  options: ContactSearchOptions = {},
): ContactsIndexRow[] {
  const match = matchExpression(text, options.field);
  if (!current.db || match === null) return [];
  let rows: ContactsIndexRow[];
  try {
    rows = matchRows(current.db, match, options.limit ?? 200);
  } catch (err) {
    console.warn("[ContactsIndex] Search text refused:", getErrorMessage(err));
    return [];
  }
  const { mailboxes } = options;
  return mailboxes ? rows.filter((row) => mailboxes.includes(row.mailbox)) : rows;
}

/** The rows of one mailbox by full name. */
export function mailboxRows(mailbox: string, limit: number): ContactsIndexRow[] {
  return current.db ? rowsOfMailbox(current.db, mailbox, limit) : [];
}

registerCleanup("contactsIndex", closeContactsIndex);
