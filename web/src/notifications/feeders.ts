// What turns the stores' news into events for the policy: new server mail,
// chat messages, and the folder in view.
import { toRaw, watch, type WatchStopHandle } from "vue";
import { accountIdForFolder, isImapFolder, mailboxForFolder } from "../offline/folderKeys";
import type { ChatMessage, MailNotifyEvent, NotifySource } from "./policy";

const FOLDER_TYPES = new Set(["inbox", "sent", "drafts", "trash", "junk", "archive"]);

export interface InboundEntry {
  uid: string;
  folder: string;
  subject: string;
  fromName: string;
  fromEmail: string;
  from: string;
}

export interface FolderNode {
  path: string;
  type: string;
  children?: FolderNode[];
}

function folderType(tree: readonly FolderNode[], path: string): string | null {
  for (const node of tree) {
    if (node.path === path) return node.type;
    const below = folderType(node.children ?? [], path);
    if (below) return below;
  }
  return null;
}

/** The special-use words of a server folder's type. */
export function ovkAttributes(type: string | null | undefined): string[] {
  return type && FOLDER_TYPES.has(type) ? [type] : [];
}

export function inboundEvent(entry: InboundEntry, tree: readonly FolderNode[]): MailNotifyEvent {
  return {
    source: { kind: "ovk" },
    mailbox: entry.folder,
    mailboxAttributes: ovkAttributes(folderType(tree, entry.folder)),
    uid: entry.uid,
    subject: entry.subject,
    fromName: entry.fromName,
    fromEmail: entry.fromEmail || entry.from,
  };
}

/**
 * Calls `take` with each entry of the list not seen before, oldest first.
 * The entries there at the start count as seen; entries may be dropped from
 * the list (at its cap, or dismissed) without new ones being missed.
 */
export function watchNewEntries<T extends object>(
  list: () => readonly T[],
  trigger: () => unknown,
  take: (entry: T) => void,
  { newestFirst = false } = {},
): WatchStopHandle {
  const seen = new WeakSet<object>();
  const mark = () => {
    const fresh: T[] = [];
    for (const entry of list()) {
      const raw = toRaw(entry);
      if (seen.has(raw)) continue;
      seen.add(raw);
      fresh.push(entry);
    }
    return fresh;
  };
  mark();
  return watch(trigger, () => {
    const fresh = mark();
    for (const entry of newestFirst ? fresh.reverse() : fresh) take(entry);
  });
}

export interface ChatEntry {
  peer: string;
  name?: string;
  body: string;
  timestamp: Date | number | string;
}

export function chatMessage(entry: ChatEntry): ChatMessage {
  const at = new Date(entry.timestamp).getTime();
  return {
    peer: entry.peer,
    peerName: entry.name,
    body: entry.body,
    messageId: `chat-${entry.peer}-${at}`,
  };
}

/** The source and mailbox of the folder in view. */
export function activeFolder(
  currentFolder: string,
  imap: { isImapMode: boolean; activeAccountId: string | null; activeMailbox: string | null },
): { source: NotifySource; mailbox: string } {
  if (imap.isImapMode && imap.activeAccountId)
    return {
      source: { kind: "imap", accountId: imap.activeAccountId },
      mailbox: imap.activeMailbox || "INBOX",
    };
  if (isImapFolder(currentFolder))
    return {
      source: { kind: "imap", accountId: accountIdForFolder(currentFolder) },
      mailbox: mailboxForFolder(currentFolder) || "INBOX",
    };
  return { source: { kind: "ovk" }, mailbox: currentFolder };
}
