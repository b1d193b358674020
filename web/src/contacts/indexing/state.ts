// The open contacts index: the database in memory, whose copy it is, the
// state the views watch, and the stores of the whole database to IndexedDB.

import { reactive } from "vue";
import { getZENROClient } from "../../core/client";
import { writeCopy } from "../../mail/localindex/localCopy";
import type { SqlDatabase } from "../../mail/localindex/sqlJs";
import { rowCount } from "./table";

export const INDEX_FILE = "contacts.db";
const STORE_DELAY_MS = 2000;

export const contactsIndexState = reactive({
  ready: false,
  /** A start or a local build runs. */
  building: false,
  error: null as string | null,
  rowCount: 0,
  lastSyncTime: 0,
});

interface Current {
  db: SqlDatabase | null;
  user: string;
  /** Bumped on close: work begun before it leaves the new state alone. */
  generation: number;
}

export const current: Current = { db: null, user: "", generation: 0 };

let storeTimer: ReturnType<typeof setTimeout> | null = null;

export function signedInUser(): string {
  try {
    return getZENROClient().getUserName();
  } catch {
    return "";
  }
}

export function refreshCount(): void {
  if (current.db) contactsIndexState.rowCount = rowCount(current.db);
}

/** Makes `db` the index (the old one is closed). */
export function becomeIndex(db: SqlDatabase): void {
  if (current.db && current.db !== db) current.db.close();
  current.db = db;
  current.user = signedInUser();
  contactsIndexState.rowCount = rowCount(db);
  contactsIndexState.lastSyncTime = Date.now();
  contactsIndexState.ready = true;
}

/** Writes the whole database to IndexedDB; failures are logged. */
export async function storeNow(): Promise<void> {
  if (storeTimer) clearTimeout(storeTimer);
  storeTimer = null;
  const { db, user } = current;
  if (!db) return;
  try {
    await writeCopy(user, db.export(), INDEX_FILE);
  } catch (err) {
    console.error("[ContactsIndex] Storing the index failed:", err);
  }
}

/** One store 2 s after the last of a run of changes. */
export function scheduleStore(): void {
  if (storeTimer) clearTimeout(storeTimer);
  storeTimer = setTimeout(() => void storeNow(), STORE_DELAY_MS);
}

/** Closes the database and forgets everything. */
export function resetCurrent(): void {
  if (storeTimer) clearTimeout(storeTimer);
  storeTimer = null;
  current.db?.close();
  current.db = null;
  current.user = "";
  current.generation += 1;
  Object.assign(contactsIndexState, {
    ready: false,
    building: false,
    error: null,
    rowCount: 0,
    lastSyncTime: 0,
  });
}
