// Marking the open message read after the user's delay, and read or unread on
// the user's request: the list changes at once, the server (or, offline, the
// outbox) follows, and a failure puts the unread state back.
import { usePreferences } from "../../app/preferences/usePreferences";
import { getStringPref } from "../../core/prefs";
import {
  accountIdForFolder,
  isImapFolder,
  mailboxForFolder,
  OVK_ACCOUNT,
} from "../../offline/folderKeys";
import { offlineMode } from "../../offline/gate";
import { enqueue } from "../../offline/outbox";
import { markAsRead, markAsUnread } from "../api/mailApi";
import * as cache from "../cache/mailCache";
import {
  cancelAutoMarkAndSuppressNextTick,
  pendingAutoMarkTimers,
  recentUserUnreadKeys,
} from "../events";
import { imapApi } from "../imap";
import { searchState } from "../search";
import type { MailEntry } from "../store/types";

const DEFAULT_DELAY_MS = 1000;

export const readKey = (folder: string, uid: string) => `${folder}:${uid}`;

/** The delay before an opened message counts as read, in ms. */
export function markReadDelay(): number {
  const server = getStringPref("MarkAsReadTimeout");
  if (server && server !== "0") return Number(server) * 1000;
  const local = usePreferences().prefs.markReadDelay;
  return typeof local === "number" ? local : DEFAULT_DELAY_MS;
}

/** What the read state needs of the mail store. */
export interface ReadStateStore {
  emails: MailEntry[];
  selectedEmailUid: string | null;
  selectedEmailFolder: string | null;
  currentFolder: string;
}

type Flagged = { flags: string[]; read: boolean };

/** The list entry and search hit of a message: both show its read state. */
function targets(store: ReadStateStore, folder: string, uid: string): Flagged[] {
  const out: Flagged[] = [];
  const entry = store.emails.find((e) => e.uid === uid && (e.folder ?? folder) === folder);
  if (entry) out.push(entry);
  const hit = searchState.results.find((r) => r.uid === uid && r.mailbox === folder);
  if (hit) out.push(hit);
  return out;
}

function setLocally(list: Flagged[], read: boolean): () => void {
  const before = list.map((t) => ({ t, flags: t.flags, read: t.read }));
  for (const t of list) {
    t.read = read;
    const flags = t.flags ?? [];
    t.flags = read ? Array.from(new Set([...flags, "Seen"])) : flags.filter((f) => f !== "Seen");
  }
  return () => {
    for (const { t, flags, read: was } of before) Object.assign(t, { flags, read: was });
  };
}

async function updateCachedSummary(folder: string, uid: string, flags: string[], read: boolean) {
  if (isImapFolder(folder)) return;
  await cache.updateCachedEmail(folder, uid, { read, flags }).catch(() => undefined);
}

/**
 * Sets a message read or unread where the user sees it and then where it is
 * kept; answers false when the change did not hold.
 */
export async function setMessageRead(
  store: ReadStateStore,
  folder: string,
  uid: string,
  read: boolean,
  commit: () => void = () => undefined,
): Promise<boolean> {
  const list = targets(store, folder, uid);
  const undo = setLocally(list, read);
  commit();
  const flags = list[0]?.flags ?? (read ? ["Seen"] : []);
  try {
    if (offlineMode.value) {
      await updateCachedSummary(folder, uid, flags, read);
      if (!isImapFolder(folder)) {
        await enqueue(
          OVK_ACCOUNT,
          "mark_read",
          { folder, uids: [uid], read },
          { baseTs: Date.now() },
        );
      }
      return true;
    }
    if (isImapFolder(folder)) {
      await imapApi.setFlagsBatch(
        accountIdForFolder(folder),
        mailboxForFolder(folder),
        [uid],
        flags,
      );
    } else if (read) await markAsRead(folder, [uid]);
    else await markAsUnread(folder, [uid]);
    await updateCachedSummary(folder, uid, flags, read);
    return true;
  } catch (err) {
    console.error(`[Viewer] marking as ${read ? "read" : "unread"} failed:`, err);
    undo();
    commit();
    return false;
  }
}

const isOpen = (store: ReadStateStore, folder: string, uid: string) =>
  store.selectedEmailUid === uid && (store.selectedEmailFolder ?? store.currentFolder) === folder;

/**
 * One tick of the auto-mark for the open message: at once for a zero
 * delay, else one timer per message that marks it if it is still open and
 * unread when it fires.
 */
export function autoMarkRead(
  store: ReadStateStore,
  entry: MailEntry,
  folder: string,
  commit: () => void = () => undefined,
): void {
  const key = readKey(folder, entry.uid);
  if (!isOpen(store, folder, entry.uid) || entry.read) return;
  const delay = markReadDelay();
  if (delay < 0) return;
  if (recentUserUnreadKeys.delete(key)) return;
  if (pendingAutoMarkTimers.has(key)) return;
  const mark = () => void setMessageRead(store, folder, entry.uid, true, commit);
  if (delay === 0) {
    mark();
    return;
  }
  pendingAutoMarkTimers.set(
    key,
    setTimeout(() => {
      pendingAutoMarkTimers.delete(key);
      const current = store.emails.find((e) => e.uid === entry.uid);
      if (isOpen(store, folder, entry.uid) && !(current ?? entry).read) mark();
    }, delay),
  );
}

/** The user's "mark unread" on the open message: the pending mark is dropped. */
export function markOpenUnread(
  store: ReadStateStore,
  folder: string,
  uid: string,
  commit: () => void = () => undefined,
): Promise<boolean> {
  cancelAutoMarkAndSuppressNextTick(folder, uid);
  return setMessageRead(store, folder, uid, false, commit);
}

/** Drops every pending auto-mark (the reading pane goes away). */
export function cancelAllAutoMarks(): void {
  for (const timer of pendingAutoMarkTimers.values()) clearTimeout(timer);
  pendingAutoMarkTimers.clear();
}
