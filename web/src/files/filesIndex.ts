// The files index: the server-built SQLite database of the user's whole file
// storage, opened in the page with sql.js, kept in IndexedDB per user as the
// offline source, and kept current by incremental requests and pushed
// changes. It serves search, the shares overview and the sharing and lock
// marks; every query answers empty rather than throw. Loading it plugs the
// index and the files mirror (its own file, loaded on first use) into the
// client core.

import { readonly } from "vue";
import { registerCleanup } from "../core/cleanup";
import { getErrorMessage } from "../core/errors";
import { provideClientServices, type HubCall } from "../core/services";
import { readCopy } from "../mail/localindex/localCopy";
import { loadSqlJs, type SqlDatabase, type SqlJs } from "../mail/localindex/sqlJs";
import { applyIndexData, requestFilesIndex } from "./indexing/indexRequest";
import * as q from "./indexing/queries";
import { downloadFilesIndex } from "./indexing/serverFile";
import * as state from "./indexing/state";
import {
  becomeIndex,
  current,
  INDEX_FILE,
  refreshCount,
  resetCurrent,
  signedInUser,
  storeIndex,
} from "./indexing/state";
import { deletePath, hasFilesTable, knownPaths, type FilesIndexRow } from "./indexing/table";

export type { AclEntry, FilesIndexRow } from "./indexing/table";
export { applyIndexData };

const SYNC_DELAY_MS = 2000;

let syncTimer: ReturnType<typeof setTimeout> | null = null;

/** The bytes opened, when they hold the table "files". */
function openBytes(SQL: SqlJs, bytes: Uint8Array): SqlDatabase | null {
  let db: SqlDatabase | null = null;
  try {
    db = new SQL.Database(bytes);
    if (hasFilesTable(db)) return db;
  } catch (err) {
    console.warn("[FilesIndex] Database does not open:", err);
  }
  db?.close();
  return null;
}

const storeQuietly = (db: SqlDatabase, user: string) =>
  storeIndex(db, user).catch((err: unknown) =>
    console.error("[FilesIndex] Storing the index failed:", err),
  );

async function start(): Promise<boolean> {
  const generation = current.generation;
  const stale = () => generation !== current.generation;
  const SQL = await loadSqlJs();
  const user = signedInUser();
  const downloaded = await downloadFilesIndex();
  if (stale()) return false;
  const fresh = downloaded && openBytes(SQL, downloaded);
  if (fresh) {
    becomeIndex(fresh);
    await storeQuietly(fresh, user);
    void syncFilesIncremental();
    return true;
  }
  const stored = await readCopy(user, INDEX_FILE);
  if (stale()) return false;
  const db = stored && openBytes(SQL, stored);
  if (db) {
    becomeIndex(db);
    void syncFilesIncremental();
    return true;
  }
  state.isFilesIndexLoading.value = false;
  triggerFilesSync();
  return false;
}

/** Opens the index; true when it is open. */
export async function initFilesIndex(): Promise<boolean> {
  if (state.isFilesIndexReady.value) return true;
  if (state.isFilesIndexLoading.value) return false;
  const generation = current.generation;
  state.isFilesIndexLoading.value = true;
  state.filesIndexError.value = null;
  try {
    return await start();
  } catch (err) {
    console.error("[FilesIndex] Init failed:", err);
    if (generation === current.generation) {
      state.filesIndexError.value = getErrorMessage(err, String(err));
      state.isFilesIndexLoading.value = false;
    }
    return false;
  }
}

/** Closes the index and forgets its state; the stored copy stays. */
export function closeFilesIndex(): void {
  if (syncTimer) clearTimeout(syncTimer);
  syncTimer = null;
  resetCurrent();
}

/** Asks for what changed since the open database's paths and times (everything without one). */
export async function syncFilesIncremental(): Promise<void> {
  try {
    if (current.db) {
      const { paths, mtimes } = knownPaths(current.db);
      await requestFilesIndex(paths, mtimes);
    } else if (!state.isFilesIndexReady.value) {
      await requestFilesIndex([], []);
    }
  } catch (err) {
    console.error("[FilesIndex] syncIncremental failed:", err);
  }
}

/** One incremental sync 2 s after the last call. */
export function triggerFilesSync(): void {
  if (syncTimer) clearTimeout(syncTimer);
  syncTimer = setTimeout(() => {
    syncTimer = null;
    void syncFilesIncremental();
  }, SYNC_DELAY_MS);
}

/** Runs a query on the open index; the empty answer while closed or on an error. */
function query<T>(name: string, empty: T, run: (db: SqlDatabase) => T): T {
  if (!state.isFilesIndexReady.value || !current.db) return empty;
  try {
    return run(current.db);
  } catch (err) {
    console.warn(`[FilesIndex] ${name} error:`, err);
    return empty;
  }
}

export const getFilesInDirectory = (parentPath: string): FilesIndexRow[] =>
  query("getFilesInDirectory", [], (db) => q.filesInDirectory(db, parentPath));

export const getFileByPath = (path: string): FilesIndexRow | null =>
  query("getFileByPath", null, (db) => q.fileByPath(db, path));

export function searchFiles(text: string, limit = 200): FilesIndexRow[] {
  const match = q.filesMatch(text);
  if (match === null) return [];
  return query("searchFiles", [], (db) => q.matchFiles(db, match, limit));
}

export const getAllSharedFiles = (): FilesIndexRow[] =>
  query("getAllSharedFiles", [], q.sharedFiles);

export const getAllPublicLinkFiles = (): FilesIndexRow[] =>
  query("getAllPublicLinkFiles", [], q.publicLinkFiles);

export const getAllFiles = (): FilesIndexRow[] => query("getAllFiles", [], q.allFiles);

export function removeFileFromIndex(path: string): void {
  const removed = query("removeFileFromIndex", 0, (db) => deletePath(db, path));
  if (!removed || !current.db) return;
  refreshCount();
  void storeIndex(current.db, current.user).catch(() => undefined);
}

// The index's values, for watching only.
export const isFilesIndexReady = readonly(state.isFilesIndexReady);
export const isFilesIndexLoading = readonly(state.isFilesIndexLoading);
export const filesIndexError = readonly(state.filesIndexError);
export const filesIndexRowCount = readonly(state.filesIndexRowCount);
export const filesIndexLastSync = readonly(state.filesIndexLastSync);
export const filesIndexLastChange = readonly(state.filesIndexLastChange);

const isObject = (value: unknown) => Boolean(value) && typeof value === "object";

/**
 * A change the hub pushes: rows given whole are merged into the open index;
 * plain paths, or no open index to merge into, ask the helper instead.
 */
window.addEventListener("norva-notify", (event) => {
  const { kind, payload } =
    (event as CustomEvent<{ kind?: string; payload?: unknown }>).detail ?? {};
  if (kind !== "filesChanged") return;
  const { upserts, deletes } = (isObject(payload) ? payload : {}) as Record<string, unknown>;
  const rows = Array.isArray(upserts) && upserts.length > 0 && upserts.every(isObject);
  if (!rows || !current.db) return triggerFilesSync();
  applyIndexData({ added: upserts, deleted: deletes }).catch((err: unknown) =>
    console.error("[FilesIndex] Applying pushed changes failed:", err),
  );
});

let mirror: Promise<typeof import("./filesSync")> | null = null;
/** The files mirror, its own file loaded on first use. */
export const loadFilesSync = () => (mirror ??= import("./filesSync"));

provideClientServices({
  initFilesIndex,
  initFilesSync: (options: { notifyHttp: HubCall; account: string; sessionId: string }) =>
    void loadFilesSync()
      .then((m) => m.initFilesSync(options))
      .catch((err: unknown) => console.warn("[filesSync] load failed:", err)),
  requestSyncForFolder: async (path: string) => (await loadFilesSync()).requestSyncForFolder(path),
});

// A second user on the same page must not be served this user's index.
registerCleanup("filesIndex", closeFilesIndex);
