// The open files index: the database in memory, the user whose copy it is,
// the values the views watch, and the store of the whole database in
// IndexedDB under that user's key.

import { ref } from "vue";
import { getZENROClient } from "../../core/client";
import { writeCopy } from "../../mail/localindex/localCopy";
import type { SqlDatabase } from "../../mail/localindex/sqlJs";
import { rowCount } from "./table";

export const INDEX_FILE = "files.db";

export const isFilesIndexReady = ref(false);
export const isFilesIndexLoading = ref(false);
export const filesIndexError = ref<string | null>(null);
export const filesIndexRowCount = ref(0);
export const filesIndexLastSync = ref(0);
export const filesIndexLastChange = ref(0);

interface Current {
  db: SqlDatabase | null;
  user: string;
  /** Bumped on close: work begun before it leaves the new state alone. */
  generation: number;
}

export const current: Current = { db: null, user: "", generation: 0 };

export function signedInUser(): string {
  try {
    return getZENROClient().getUserName();
  } catch {
    return "";
  }
}

export function refreshCount(): void {
  if (current.db) filesIndexRowCount.value = rowCount(current.db);
}

/** Makes `db` the index of the signed-in user. */
export function becomeIndex(db: SqlDatabase): void {
  if (current.db && current.db !== db) current.db.close();
  current.db = db;
  current.user = signedInUser();
  filesIndexRowCount.value = rowCount(db);
  isFilesIndexReady.value = true;
  isFilesIndexLoading.value = false;
}

/** Writes the whole database under its user's key. */
export async function storeIndex(db: SqlDatabase, user: string): Promise<void> {
  await writeCopy(user, db.export(), INDEX_FILE);
}

/** Closes the database and forgets everything. */
export function resetCurrent(): void {
  current.db?.close();
  current.db = null;
  current.user = "";
  current.generation += 1;
  isFilesIndexReady.value = false;
  isFilesIndexLoading.value = false;
  filesIndexError.value = null;
  filesIndexRowCount.value = 0;
  filesIndexLastSync.value = 0;
}
