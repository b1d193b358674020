// Moving or copying within one system with that system's own operation,
// keeping the list, the mirror and the caches in step while the server gives
// the moved messages new UIDs.
import { getErrorMessage } from "../../core/errors";
import { accountIdForFolder, mailboxForFolder } from "../../offline/folderKeys";
import { removeCachedEmail } from "../cache/mailCache";
import { copyEmails, getEmails, mapMessageIdsToUids, moveEmails } from "../api/messageOps";
import {
  beginMoveTransfer,
  declareKnownToNotifyHub,
  finishMoveTransfer,
  transferRows,
} from "../mirror/mailMirror";
import { isSearchActive, removeFromSearchResults } from "../search";
import { imapApi } from "../imap";
import { useMailStore, type MailEntry } from "../store";
import type { MoveSource } from "./types";

const PAGE = 500;
const MAX_PAGES = 50;

type Entry = MoveSource & Partial<MailEntry>;

/** Fills in missing Message-IDs from a listing of the folder; a failure only logs. */
async function refreshMessageIds(folder: string, entries: Entry[], total: number): Promise<void> {
  if (entries.every((e) => e.messageId)) return;
  const byUid = new Map(entries.map((e) => [e.uid, e]));
  try {
    for (let page = 0, from = 0; page < MAX_PAGES && from < total; page++, from += PAGE) {
      const rows = await getEmails(folder, { from, till: Math.min(from + PAGE - 1, total - 1) });
      if (rows.length === 0) break;
      for (const row of rows) {
        const entry = byUid.get(row.uid);
        if (entry && !entry.messageId && row.messageId) entry.messageId = row.messageId;
      }
    }
  } catch (err) {
    console.warn(`[move] Message-IDs of ${folder} not read:`, getErrorMessage(err));
  }
}

/** Old UIDs paired with new ones: by Message-ID first, the rest in order; by position when that fails. */
async function pairUids(
  target: string,
  oldUids: string[],
  newUids: string[],
  byUid: Map<string, Entry>,
): Promise<Array<[string, string]>> {
  try {
    const ids = oldUids.flatMap((uid) => byUid.get(uid)?.messageId ?? []);
    const mapped = await mapMessageIdsToUids(target, ids);
    const fresh = new Set(newUids);
    const pairs: Array<[string, string]> = [];
    const rest: string[] = [];
    for (const uid of oldUids) {
      const id = byUid.get(uid)?.messageId;
      const found = id ? mapped.get(id) : undefined;
      if (found !== undefined && fresh.delete(found)) pairs.push([uid, found]);
      else rest.push(uid);
    }
    const left = newUids.filter((uid) => fresh.has(uid));
    rest.forEach((uid, i) => i < left.length && pairs.push([uid, left[i]]));
    return pairs;
  } catch (err) {
    console.warn("[move] UID mapping failed, pairing by position:", getErrorMessage(err));
    const n = Math.min(oldUids.length, newUids.length);
    return oldUids.slice(0, n).map((uid, i) => [uid, newUids[i]]);
  }
}

function swapBody(e: Entry): Partial<MailEntry> | undefined {
  if (!e.html && !e.text) return undefined;
  const { html, text, attachments, headers, messageId, references, smime } = e;
  const { iCalendarRequest, syncRequest } = e;
  return {
    html,
    text,
    attachments,
    headers,
    messageId,
    references,
    smime,
    iCalendarRequest,
    syncRequest,
  };
}

/** The fast road between two server folders, for one source folder. */
export async function fastServerMove(
  folder: string,
  messages: MoveSource[],
  target: string,
  operation: "move" | "copy",
): Promise<void> {
  const store = useMailStore();
  const rows = new Map(store.emails.filter((e) => e.folder === folder).map((e) => [e.uid, e]));
  const entries: Entry[] = messages.map((m) => ({ ...m, ...rows.get(m.uid) }));
  const byUid = new Map(entries.map((e) => [e.uid, e]));
  const uids = entries.map((e) => e.uid);
  const count = store.findMailboxCount(folder);
  await refreshMessageIds(folder, entries, count || entries.length);

  const move = operation === "move";
  if (move) {
    beginMoveTransfer(folder, uids);
    for (const uid of uids) store.applyMailboxUpdate(folder, { mode: "removed", uid });
    if (isSearchActive.value) removeFromSearchResults(folder, uids);
    const targetCount = store.findMailboxCount(target);
    store.applyMailboxUpdate(folder, {
      mode: "counter",
      messageCount: Math.max(0, count - uids.length),
    });
    store.applyMailboxUpdate(target, { mode: "counter", messageCount: targetCount + uids.length });
  }

  const onPage = async (oldUids: string[], newUids: string[]) => {
    const pairs = await pairUids(target, oldUids, newUids, byUid);
    if (move) {
      const moves = pairs.map(([from, to]) => ({
        fromMailbox: folder,
        fromUid: Number(from),
        toMailbox: target,
        toUid: Number(to),
      }));
      await transferRows(moves).catch((err) => console.warn("[move] mirror rows not moved:", err));
      try {
        declareKnownToNotifyHub(
          target,
          pairs.map(([, to]) => to),
        );
      } catch {
        // the hub learns of them with its next sync
      }
    }
    for (const [from, to] of pairs) {
      const entry = byUid.get(from)!;
      store.registerPendingUidSwap(target, from, to, { fromFolder: folder, body: swapBody(entry) });
      const row = rows.get(from);
      if (row) {
        store.applyMailboxUpdate(target, {
          mode: "added",
          uid: to,
          email: { ...row, ...swapBody(entry), uid: to, folder: target },
        });
      }
    }
  };

  try {
    await (move ? moveEmails : copyEmails)(folder, target, uids, onPage);
  } finally {
    if (move) finishMoveTransfer(folder, uids);
  }
  if (move) for (const uid of uids) await removeCachedEmail(folder, uid).catch(() => undefined);
}

/** The fast road within one IMAP account. */
export function fastImapMove(
  folder: string,
  messages: MoveSource[],
  targetMailbox: string,
  operation: "move" | "copy",
): Promise<void> {
  const batch = operation === "move" ? imapApi.moveMessagesBatch : imapApi.copyMessagesBatch;
  return batch(
    accountIdForFolder(folder),
    mailboxForFolder(folder),
    messages.map((m) => m.uid),
    targetMailbox,
  );
}
