// The browser's copy of the engine cache: its whole export in the database
// "norva-wasm-cache", loaded at sign-in and written when the page is hidden
// or left, or a little after a change.
import { isDesktopMode } from "../../core/desktopBridge";
import {
  cacheClearDirty,
  cacheExportJson,
  cacheGetStats,
  cacheInit,
  cacheIsDirty,
  cacheLoadFromJson,
  initEngine,
} from "../../core/engine";
import { delayedRun } from "./delayedRun";
import { requestResult, transactionDone } from "./idb";

const DB_NAME = "norva-wasm-cache";
const STORE = "state";
const SAVE_DELAY_MS = 2000;
const ENRICH_SAVE_DELAY_MS = 5000;

interface StateRecord {
  key: string;
  content: string;
  savedAt: number;
}

let user: string | null = null;
let db: IDBDatabase | null = null;
/** A write failed: the engine's flag was cleared when its export was taken. */
let unsaved = false;
let listening = false;

const recordKey = (name: string) => "cache:" + name;

function openStateDb(): Promise<IDBDatabase> {
  const request = indexedDB.open(DB_NAME, 1);
  request.onupgradeneeded = () => request.result.createObjectStore(STORE, { keyPath: "key" });
  return requestResult(request);
}

function listenForPageExit(): void {
  if (listening) return;
  listening = true;
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") void flushSitecoatCache();
  });
  window.addEventListener("pagehide", () => void flushSitecoatCache());
  window.addEventListener("beforeunload", () => void flushSitecoatCache());
}

/** Whether a stored export was loaded; the engine cache starts empty otherwise. */
export async function initSitecoatCache(username: string): Promise<boolean> {
  if (isDesktopMode()) return false;
  if (user === username) return true;
  await initEngine();
  user = username;
  unsaved = false;
  listenForPageExit();
  try {
    db ??= await openStateDb();
  } catch (err) {
    console.warn("[SitecoatCache] IndexedDB unavailable — the cache lives in memory only:", err);
    cacheInit(username);
    return false;
  }
  try {
    const tx = db.transaction(STORE, "readonly");
    const record = (await requestResult(tx.objectStore(STORE).get(recordKey(username)))) as
      StateRecord | undefined;
    if (record && typeof record.content === "string" && cacheLoadFromJson(record.content)) {
      console.log("[SitecoatCache] loaded stored cache:", cacheGetStats());
      cacheClearDirty();
      return true;
    }
    if (record) console.warn("[SitecoatCache] stored cache rejected — starting empty");
  } catch (err) {
    console.warn("[SitecoatCache] stored cache unreadable — starting empty:", err);
  }
  cacheInit(username);
  return false;
}

export function isSitecoatCacheReady(): boolean {
  return user !== null;
}

/** Writes the export when the engine cache changed since the last write. */
export async function flushSitecoatCache(): Promise<boolean> {
  if (isDesktopMode() || user === null || db === null) return false;
  if (!cacheIsDirty() && !unsaved) return false;
  let content: string;
  try {
    content = cacheExportJson();
  } catch (err) {
    console.warn("[SitecoatCache] Save failed (likely quota):", err);
    return false;
  }
  // Cleared with the export taken, so a change during the write stays dirty.
  cacheClearDirty();
  unsaved = false;
  try {
    const tx = db.transaction(STORE, "readwrite");
    tx.objectStore(STORE).put({ key: recordKey(user), content, savedAt: Date.now() });
    await transactionDone(tx);
    return true;
  } catch (err) {
    unsaved = true;
    console.warn("[SitecoatCache] Save failed (likely quota):", err);
    return false;
  }
}

const save = delayedRun(SAVE_DELAY_MS, flushSitecoatCache);
const enrichSave = delayedRun(ENRICH_SAVE_DELAY_MS, flushSitecoatCache);

export function scheduleSitecoatSave(): void {
  save.schedule();
}

export function scheduleSitecoatEnrichSave(): void {
  enrichSave.schedule();
}

/** Deletes the user's stored export. */
export async function clearSitecoatCache(): Promise<void> {
  if (user === null || db === null) return;
  const tx = db.transaction(STORE, "readwrite");
  tx.objectStore(STORE).delete(recordKey(user));
  await transactionDone(tx);
}
