// Opens many folders and asks each for its changes since a sync position, in
// one HTTP round trip; a folder that fails carries its error instead of
// failing the others.

import { getZENROClient, type BatchOp, type BatchResultItem } from "../../core/client";
import type { ZENROElement } from "../../core/xml";
import { folderOpenParams, readInitReport, rememberOpen } from "./folders";

export interface FolderSyncResult {
  folder: string;
  handle: string;
  uidValidity: number;
  messageCount: number;
  openSyncID?: string;
  syncData: ZENROElement[];
  hasMore: boolean;
  error?: string;
}

/** A result the server did not answer at all. */
const unanswered = (item: BatchResultItem | undefined) =>
  !item || (item.error === undefined && item.data.length === 0);

export async function batchOpenAndSyncFolders(
  mailboxes: string[],
  syncIds: Record<string, string>,
  clientID: string,
  limit: number,
): Promise<FolderSyncResult[]> {
  if (mailboxes.length === 0) return [];
  const client = getZENROClient();
  const handles = mailboxes.map((mailbox) => client.createFolderHandle(mailbox));
  const ops: BatchOp[] = mailboxes.flatMap((mailbox, k) => [
    { op: "folderOpen", params: folderOpenParams(mailbox, handles[k]) },
    {
      op: "mailboxSync",
      params: { folder: handles[k], syncID: syncIds[mailbox] ?? "0", clientID, limit },
    },
  ]);
  const results = await client.batchRequest(ops);
  return mailboxes.map((folder, k): FolderSyncResult => {
    const handle = handles[k];
    const opened = results[2 * k];
    const synced = results[2 * k + 1];
    if (unanswered(opened) || opened.error !== undefined) {
      return {
        folder,
        handle,
        uidValidity: 0,
        messageCount: 0,
        syncData: [],
        hasMore: false,
        error: opened?.error ?? "folderOpen: no response",
      };
    }
    const { info, unseen } = readInitReport(opened.data, folder, handle);
    rememberOpen(info, unseen);
    const base = {
      folder,
      handle,
      uidValidity: info.uidValidity,
      messageCount: info.messageCount,
      openSyncID: info.syncID,
    };
    if (unanswered(synced) || synced.error !== undefined) {
      return {
        ...base,
        syncData: [],
        hasMore: false,
        error: synced?.error ?? "mailboxSync: no response",
      };
    }
    const infoReport = synced.data.find(
      (e) => e._tagName === "mailboxSyncReport" && e.mode === "info",
    );
    return { ...base, syncData: synced.data, hasMore: infoReport?.hasMore === "yes" };
  });
}
