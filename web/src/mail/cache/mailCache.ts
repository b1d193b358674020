// The mail cache facade: one set of operations over the desktop program's
// engine cache files and the browser's IndexedDB cache.
import { isDesktopMode } from "../../core/desktopBridge";
import { isEncryptionReady } from "./cacheUser";
import * as desktop from "./desktopCache";
import type { CachedEmail, FolderMeta } from "./types";
import * as web from "./webCache";

let syncEnabled: () => boolean = () => false;

/** The cache synchronisation settings plug their `enabled` switch in here. */
export function setSyncEnabledSource(read: () => boolean): void {
  syncEnabled = read;
}

export function isCacheReady(): boolean {
  return isDesktopMode() ? desktop.isDesktopCacheReady() : isEncryptionReady() && syncEnabled();
}

export async function cacheEmails(folder: string, emails: CachedEmail[]): Promise<void> {
  if (isDesktopMode()) desktop.cacheDesktopEmails(folder, emails);
  else await web.cacheEmails(folder, emails);
}

export async function getCachedEmails(
  folder: string,
  limit: number,
  offset = 0,
): Promise<CachedEmail[]> {
  if (!isDesktopMode()) return web.getCachedEmails(folder, limit, offset);
  return desktop.getDesktopCachedEmails(folder).slice(offset, offset + limit);
}

export async function updateCachedEmail(
  folder: string,
  uid: string | number,
  changes: Partial<CachedEmail>,
): Promise<void> {
  if (isDesktopMode()) desktop.updateDesktopCachedEmail(folder, uid, changes);
  else await web.updateCachedEmail(folder, uid, changes);
}

export async function removeCachedEmail(folder: string, uid: string | number): Promise<void> {
  if (isDesktopMode()) desktop.removeDesktopCachedEmail(folder, uid);
  else await web.removeCachedEmail(folder, uid);
}

export async function clearFolderCache(folder: string): Promise<void> {
  if (isDesktopMode()) desktop.clearDesktopFolderCache(folder);
  else await web.clearFolderCache(folder);
}

export async function getFolderMeta(folder: string): Promise<web.FolderMetaRecord | null> {
  if (!isDesktopMode()) return web.getFolderMeta(folder);
  const meta = desktop.getDesktopFolderMeta(folder);
  return meta ? { ...meta, folder, username: "" } : null;
}

export async function setFolderMeta(folder: string, meta: FolderMeta): Promise<void> {
  if (isDesktopMode()) desktop.setDesktopFolderMeta(folder, meta);
  else await web.setFolderMeta(folder, meta);
}

export async function markFolderStale(folder: string): Promise<void> {
  const record = await getFolderMeta(folder);
  if (!record) return;
  const meta: Partial<typeof record> = { ...record, lastSync: 0 };
  delete meta.folder;
  delete meta.username;
  await setFolderMeta(folder, meta as FolderMeta);
}

export async function isFolderFullySynced(folder: string): Promise<boolean> {
  const meta = await getFolderMeta(folder);
  return !!meta && !!meta.lastSync;
}

export async function getCachedEmailCount(folder: string): Promise<number> {
  if (isDesktopMode()) return desktop.getDesktopCachedEmailCount(folder);
  return web.getCachedEmailCount(folder);
}

// The browser-only operations, and everything that is the same in both modes.
export {
  cacheEmailContent,
  getCacheStats,
  getCachedEmail,
  getCachedEmailContent,
  getSyncedFolders,
} from "./webCache";
export {
  clearFolderIndex,
  deleteFromIndex,
  enrichSearchContent,
  getAllLabels,
  getIndexStats,
  indexEmails,
  searchIndex,
  updateIndexFlags,
} from "./engineIndex";
export { getFtsQueueDepth, queueForFtsIndex } from "./indexFeed";
export * from "./sessionTracking";
export * from "./attachments";
export {
  clearAllCache,
  clearUserCache,
  closeCacheDB,
  deleteCacheDB,
  getDB,
  getStorageEstimate,
  isIndexedDBAvailable,
  openCacheDB,
} from "./database";
