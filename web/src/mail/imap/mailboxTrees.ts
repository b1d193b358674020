// The accounts' mailbox trees kept in local storage, so that an offline start
// can show them without the server.
import type { ImapMailbox } from "./types";

const TREES_KEY = "norva-offline-imap-mailbox-trees";

export type MailboxTrees = Record<string, ImapMailbox[]>;

export function readStoredTrees(): MailboxTrees {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(TREES_KEY) ?? "{}");
    if (!value || typeof value !== "object" || Array.isArray(value)) return {};
    const out: MailboxTrees = {};
    for (const [id, list] of Object.entries(value as Record<string, unknown>))
      if (Array.isArray(list)) out[id] = list as ImapMailbox[];
    return out;
  } catch {
    return {};
  }
}

export function storeTrees(trees: MailboxTrees): void {
  try {
    localStorage.setItem(TREES_KEY, JSON.stringify(trees));
  } catch (err) {
    console.warn("[IMAP] could not store the mailbox trees:", err);
  }
}

/** Every mailbox of a tree, parents before their children. */
export function flattenTree(list: ImapMailbox[]): ImapMailbox[] {
  return list.flatMap((box) => [box, ...flattenTree(box.children ?? [])]);
}

/** Whether two trees hold the same mailbox paths. */
export function samePaths(a: ImapMailbox[], b: ImapMailbox[]): boolean {
  const paths = (list: ImapMailbox[]) =>
    flattenTree(list)
      .map((m) => m.path)
      .sort()
      .join("\n");
  return paths(a) === paths(b);
}

/** The mailbox to open first: the inbox, else the first one. */
export function inboxOf(list: ImapMailbox[]): ImapMailbox | undefined {
  return flattenTree(list).find((m) => m.mailbox_type === "inbox") ?? list[0];
}
