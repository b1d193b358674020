// One `mailboxSync` step of a server folder from the cached position, as the
// background syncs, the sign-in sweep and the sync for search run it.
import { getZENROClient } from "../../core/client";
import { openFolderWithMeta, type OpenFolderInfo } from "../api/folders";
import { getFolderMeta, setFolderMeta } from "../cache/mailCache";
import { getClientID } from "../sync/clientId";
import { readSyncReports, type ReadReports } from "../sync/delta";

export const SYNC_LIMIT = 500;

export interface SyncPosition {
  info: OpenFolderInfo;
  syncID: string;
  clientID: string;
  messageCount?: number;
}

/** Opens the folder and reads where the cache stands; `fresh` starts over from "0". */
export async function syncPosition(folder: string, fresh = false): Promise<SyncPosition> {
  const meta = await getFolderMeta(folder).catch(() => null);
  const clientID = getClientID();
  const syncID = fresh ? "0" : meta?.syncID || "0";
  const info = await openFolderWithMeta(folder);
  return { info, syncID, clientID, messageCount: meta?.messageCount };
}

/** One step; answers the reports with the UIDs the server called new. */
export async function syncStep(
  folder: string,
  { info, syncID, clientID }: SyncPosition,
): Promise<ReadReports & { addedUids: Set<string> }> {
  const { data } = await getZENROClient().request("mailboxSync", {
    folder: info.handle,
    syncID,
    clientID,
    limit: SYNC_LIMIT,
  });
  const addedUids = new Set<string>();
  for (const el of data) {
    if (el._tagName === "mailboxSyncReport" && el.mode === "added" && typeof el.UID === "string")
      addedUids.add(el.UID);
  }
  return { ...readSyncReports(folder, data, 0), addedUids };
}

/** Stores where the folder's cache now stands. */
export function storePosition(
  folder: string,
  position: SyncPosition,
  syncID: string,
  messageCount = position.messageCount,
): Promise<void> {
  return setFolderMeta(folder, {
    uidValidity: position.info.uidValidity,
    messageCount,
    lastSync: Date.now(),
    syncID,
    clientID: position.clientID,
  });
}
