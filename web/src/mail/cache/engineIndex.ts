// The engine's in-memory mail index: feeding, search, labels and the updates
// that keep it in step with the caches. Every change is persisted later by
// the back end of the mode (the desktop files or the browser's copy).
import { isDesktopMode } from "../../core/desktopBridge";
import {
  cacheClearFolder,
  cacheGetAllLabels,
  cacheGetStats,
  cacheIndexAndStore,
  cacheRemoveEmail,
  cacheSearch,
  cacheUpdateFlags,
} from "../../core/engine";
import { getEncryptedUsername } from "./cacheUser";
import { enrichDesktopSearchContent, scheduleSave } from "./desktopCache";
import type { CachedEmail, SearchOptions } from "./types";

type BrowserCopy = typeof import("./sitecoatCache");

/** Runs `use` with the browser's engine cache store, a chunk loaded on first use. */
function withBrowserCopy(use: (chunk: BrowserCopy) => void): void {
  import("./sitecoatCache")
    .then(use)
    .catch((err) => console.warn("[Cache] could not load the browser cache store:", err));
}

/** Schedules the persistence of an engine change for the current mode. */
export function engineChanged(): void {
  if (isDesktopMode()) {
    scheduleSave();
    return;
  }
  withBrowserCopy((chunk) => chunk.scheduleSitecoatSave());
}

/** Stores summaries in the engine index with the cache user; answers how many. */
export function indexEmails(folder: string, emails: CachedEmail[]): number {
  const user = getEncryptedUsername();
  if (user === null) throw new Error("No username available for indexing");
  const stored = cacheIndexAndStore(emails, folder, user);
  engineChanged();
  return stored;
}

function epochMs(value: unknown): unknown {
  return value instanceof Date ? value.getTime() : value;
}

export function searchIndex<T = unknown>(options: SearchOptions): T[] {
  const copy: SearchOptions = { ...options };
  if (options.filters) {
    copy.filters = {
      ...options.filters,
      dateFrom: epochMs(options.filters.dateFrom) as number | undefined,
      dateTo: epochMs(options.filters.dateTo) as number | undefined,
    };
  }
  return (cacheSearch(copy) as { results: T[] }).results;
}

export function getAllLabels(folder = ""): string[] {
  return cacheGetAllLabels(folder);
}

export function getIndexStats(): { totalEmails: number; indexedBodies: number; folders: number } {
  const stats = cacheGetStats() as {
    emailCount?: number;
    indexedBodies?: number;
    folderCount?: number;
  };
  return {
    totalEmails: stats.emailCount ?? 0,
    indexedBodies: stats.indexedBodies ?? 0,
    folders: stats.folderCount ?? 0,
  };
}

export function updateIndexFlags(folder: string, uid: string, flags: string[]): boolean {
  const updated = cacheUpdateFlags(folder, uid, flags);
  if (updated) engineChanged();
  return updated;
}

export function deleteFromIndex(folder: string, uid: string): boolean {
  const removed = cacheRemoveEmail(folder, uid);
  if (removed) engineChanged();
  return removed;
}

export function clearFolderIndex(folder: string): void {
  cacheClearFolder(folder);
  engineChanged();
}

/** Whether the engine took the search content now; the desktop cache saves it 5 s later. */
export function enrichSearchContent(
  folder: string,
  uid: string,
  bodyKeywords: string,
  attachmentKeywords: string,
  attachments: unknown[] = [],
): boolean {
  const applied = enrichDesktopSearchContent(
    folder,
    uid,
    bodyKeywords,
    attachmentKeywords,
    attachments,
  );
  if (applied && !isDesktopMode()) withBrowserCopy((chunk) => chunk.scheduleSitecoatEnrichSave());
  return applied;
}
