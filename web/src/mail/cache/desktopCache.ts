// The desktop program's mail cache: the engine's in-memory index, persisted
// per user as one JSON file per folder beside a meta file, so a change in one
// folder rewrites only that folder's file.
import { isDesktopMode, shellInvoke } from "../../core/desktopBridge";
import {
  cacheClearAll,
  cacheClearDirty,
  cacheClearDirtyFolders,
  cacheClearFolder,
  cacheDirtyFolders,
  cacheEnrichAttachments,
  cacheExportFolder,
  cacheExportMeta,
  cacheGetEmailCount,
  cacheGetEmails,
  cacheGetFolderMeta,
  cacheGetStats,
  cacheIndexAndStore,
  cacheInit,
  cacheLoadFolder,
  cacheLoadFromJson,
  cacheLoadMeta,
  cacheRemoveEmail,
  cacheSetFolderMeta,
  cacheShutdown,
  cacheUpdateFlags,
  fixEmailDate,
  initEngine,
} from "../../core/engine";
import { getEncryptedUsername } from "./cacheUser";
import { delayedRun } from "./delayedRun";
import type { CachedEmail, FolderMeta } from "./types";

export const META_FILE = "__meta__.json";
const SAVE_DELAY_MS = 2000;
const ENRICH_SAVE_DELAY_MS = 5000;

let cacheFilePath: string | null = null;
let folderDir: string | null = null;
/** Folders taken from the engine's dirty set whose file could not be written. */
let unsavedFolders = new Set<string>();
let running: Promise<void> | null = null;
let runAgain = false;

const readFile = async (filePath: string): Promise<string> =>
  stripBom(await shellInvoke<string>("read_cache_file", { filePath }));
const writeFile = (filePath: string, content: string) =>
  shellInvoke<boolean>("write_cache_file_atomic", { filePath, content });
const deleteFile = (filePath: string) => shellInvoke<boolean>("delete_cache_file", { filePath });
const listDir = (dirPath: string) => shellInvoke<string[]>("list_cache_dir", { dirPath });

function stripBom(text: string | null | undefined): string {
  const value = text ?? "";
  return value.charCodeAt(0) === 0xfeff ? value.slice(1) : value;
}

/** The file of a folder: its path encoded as a URI component, plus ".json". */
export function folderFileName(folder: string): string {
  return encodeURIComponent(folder) + ".json";
}

const inDir = (dir: string, name: string): string => `${dir}/${name}`;

/** A folder's export, or null when it has nothing worth a file. */
function folderExport(folder: string): string | null {
  const text = cacheExportFolder(folder);
  return text === "null" || cacheGetEmailCount(folder) === 0 ? null : text;
}

async function migrateLegacy(dir: string, legacyPath: string): Promise<void> {
  await writeFile(inDir(dir, META_FILE), cacheExportMeta());
  const { folders = [] } = cacheGetStats() as { folders?: string[] };
  for (const folder of folders) {
    const text = folderExport(folder);
    if (text !== null) await writeFile(inDir(dir, folderFileName(folder)), text);
  }
  cacheClearDirtyFolders();
  await shellInvoke("rename_cache_file", {
    fromPath: legacyPath,
    toPath: legacyPath + ".premigration",
  });
  console.log("[DesktopCache] migration complete; legacy blob kept as .premigration");
}

async function loadFolderFiles(dir: string, user: string): Promise<void> {
  const names = await listDir(dir);
  let metaLoaded = false;
  if (names.includes(META_FILE)) metaLoaded = cacheLoadMeta(await readFile(inDir(dir, META_FILE)));
  if (!metaLoaded) cacheInit(user);
  // Only finished files: a ".tmp" sibling is a write that never completed.
  for (const name of names.filter((n) => n !== META_FILE && n.endsWith(".json"))) {
    try {
      const text = await readFile(inDir(dir, name));
      if (!cacheLoadFolder(text)) throw new Error("the engine rejected it");
    } catch (err) {
      console.warn("[DesktopCache] failed to load folder file", name, err);
    }
  }
}

/** Loads the user's cache; false outside the desktop program or on a failure. */
export async function initDesktopCache(user: string): Promise<boolean> {
  if (!isDesktopMode()) return false;
  try {
    await initEngine();
    const legacyPath = await shellInvoke<string>("get_cache_file_path", { username: user });
    const dir = legacyPath.replace(/_cache\.json$/, "_folders");
    const legacy = await readFile(legacyPath);
    let migrated = false;
    if (legacy !== "") {
      if (cacheLoadFromJson(legacy)) {
        await migrateLegacy(dir, legacyPath);
        migrated = true;
      } else {
        console.warn("[DesktopCache] legacy blob unparseable — initializing fresh");
      }
    }
    if (!migrated) await loadFolderFiles(dir, user);
    cacheFilePath = legacyPath;
    folderDir = dir;
    unsavedFolders = new Set();
    return true;
  } catch (err) {
    console.error("[DesktopCache] Init error:", err);
    return false;
  }
}

export function isDesktopCacheReady(): boolean {
  return isDesktopMode() && cacheFilePath !== null;
}

export function getDesktopCacheFilePath(): string | null {
  return cacheFilePath;
}

/** One pass: the folders dirty now (and those a failed pass left) are written. */
async function saveOnce(): Promise<void> {
  const dir = folderDir;
  if (dir === null) return;
  const folders = new Set([...cacheDirtyFolders(), ...unsavedFolders]);
  if (folders.size === 0) return;
  // Taken now, so that a change made while this pass writes marks its folder
  // again for the next pass instead of being cleared with this one.
  cacheClearDirtyFolders();
  cacheClearDirty();
  unsavedFolders = new Set();
  try {
    await writeFile(inDir(dir, META_FILE), cacheExportMeta());
  } catch (err) {
    console.error("[DesktopCache] incremental save error:", err);
    folders.forEach((f) => unsavedFolders.add(f));
    return;
  }
  let saved = 0;
  for (const folder of folders) {
    try {
      const text = folderExport(folder);
      const path = inDir(dir, folderFileName(folder));
      await (text === null ? deleteFile(path) : writeFile(path, text));
      saved++;
    } catch (err) {
      console.error("[DesktopCache] incremental save error:", err);
      unsavedFolders.add(folder);
    }
  }
  console.log("[DesktopCache] saved " + saved + " folder(s) incrementally");
}

/**
 * Writes the dirty folders. One save runs at a time; a request during a save
 * runs one more pass after it, and the returned promise covers that pass.
 */
export function saveDesktopCache(): Promise<void> {
  if (running) {
    runAgain = true;
    return running;
  }
  running = (async () => {
    try {
      do {
        runAgain = false;
        await saveOnce();
      } while (runAgain);
    } finally {
      running = null;
    }
  })();
  return running;
}

const save = delayedRun(SAVE_DELAY_MS, saveDesktopCache);
const enrichSave = delayedRun(ENRICH_SAVE_DELAY_MS, saveDesktopCache);

/** One save 2 s after the first change since the last one. */
export function scheduleSave(): void {
  save.schedule();
}

function cancelSaves(): void {
  save.cancel();
  enrichSave.cancel();
}

/** At logout: one last save, then the engine cache is shut down and the path forgotten. */
export async function closeDesktopCache(): Promise<void> {
  cancelSaves();
  await saveDesktopCache();
  cacheShutdown();
  cacheFilePath = folderDir = null;
  unsavedFolders = new Set();
}

/** Empties the engine cache and deletes every file of the folder directory. */
export async function clearDesktopCache(): Promise<void> {
  cancelSaves();
  await running;
  cacheClearAll();
  if (folderDir !== null) {
    const dir = folderDir;
    for (const name of await listDir(dir)) await deleteFile(inDir(dir, name));
  }
  cacheClearDirtyFolders();
  cacheClearDirty();
  unsavedFolders = new Set();
}

// ---- reads and changes through the engine

export function getDesktopCachedEmails(folder: string): CachedEmail[] {
  return (cacheGetEmails(folder) as CachedEmail[]).map((email) => {
    if (email.cc === "" || (Array.isArray(email.cc) && email.cc.length === 0)) delete email.cc;
    // The index keeps dates as epoch milliseconds.
    if (typeof email.date === "number") email.date = new Date(email.date);
    return fixEmailDate(email);
  });
}

export function getDesktopCachedEmailCount(folder: string): number {
  return cacheGetEmailCount(folder);
}

export function cacheDesktopEmails(folder: string, emails: CachedEmail[]): number {
  const stored = cacheIndexAndStore(emails, folder, getEncryptedUsername() ?? "");
  scheduleSave();
  return stored;
}

export function updateDesktopCachedEmail(
  folder: string,
  uid: string | number,
  changes: Partial<CachedEmail>,
): void {
  if (!changes.flags) return;
  cacheUpdateFlags(folder, String(uid), changes.flags);
  scheduleSave();
}

export function removeDesktopCachedEmail(folder: string, uid: string | number): void {
  cacheRemoveEmail(folder, String(uid));
  scheduleSave();
}

/** Whether the engine took the search content now (else it waits for the summary). */
export function enrichDesktopSearchContent(
  folder: string,
  uid: string,
  bodyKeywords: string,
  attachmentKeywords: string,
  attachments: unknown[] = [],
): boolean {
  const applied = cacheEnrichAttachments(
    folder,
    uid,
    bodyKeywords,
    attachmentKeywords,
    attachments,
  );
  if (applied) enrichSave.schedule();
  return applied;
}

export function getDesktopFolderMeta(folder: string): FolderMeta | null {
  return cacheGetFolderMeta<FolderMeta>(folder);
}

export function setDesktopFolderMeta(folder: string, meta: FolderMeta): void {
  const { uidValidity, syncID, lastSync, messageCount, clientID } = meta;
  const record = { uidValidity, syncID, lastSync, messageCount, clientID };
  if (!cacheSetFolderMeta(folder, record)) {
    console.error("[DesktopCache] cacheSetFolderMeta FAILED for", folder, record);
  }
  scheduleSave();
}

export function clearDesktopFolderCache(folder: string): void {
  cacheClearFolder(folder);
  scheduleSave();
}

export function getDesktopCacheStats(): { folderCount: number; emailCount: number } {
  const stats = cacheGetStats() as { folderCount?: number; emailCount?: number };
  return { folderCount: stats.folderCount ?? 0, emailCount: stats.emailCount ?? 0 };
}
