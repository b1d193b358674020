// Sync requests that wait: each folder's request runs 500 ms after the last
// one, and requests made during a bulk move or delete run when it ends, so
// they do not queue in the request gate behind the bulk pages.
import { registerCleanup } from "../../core/cleanup";
import { beginBulk, endBulk, isBulkActive, setOnBulkEnd } from "../../core/requestGate";
import { clearNoopSyncCache, syncSingleFolder } from "./folderSync";

const DELAY_MS = 500;

const timers = new Map<string, ReturnType<typeof setTimeout>>();
const deferred = new Set<string>();

/** Folders of the external IMAP accounts and the local folders are not the server's. */
export const isServerFolder = (folder: string): boolean =>
  folder !== "" && !folder.startsWith("__imap__/") && !folder.startsWith("__local__/");

export function requestCacheSync(folder: string): void {
  if (!isServerFolder(folder)) return;
  if (isBulkActive()) {
    deferred.add(folder);
    return;
  }
  clearTimeout(timers.get(folder));
  timers.set(
    folder,
    setTimeout(() => {
      timers.delete(folder);
      syncSingleFolder(folder).catch((err) =>
        console.warn(`[CacheSync] requested sync of ${folder} failed:`, err),
      );
    }, DELAY_MS),
  );
}

export const beginBulkOperation = beginBulk;
export const endBulkOperation = endBulk;
export const isBulkOperationActive = isBulkActive;

setOnBulkEnd(() => {
  const folders = [...deferred];
  deferred.clear();
  folders.forEach(requestCacheSync);
});

registerCleanup("cacheSync", () => {
  timers.forEach((timer) => clearTimeout(timer));
  timers.clear();
  deferred.clear();
  clearNoopSyncCache();
});
