// The questions the bulk actions ask before they change several messages.
import { accountIdForFolder, isImapFolder, mailboxForFolder } from "../../offline/folderKeys";

const plural = (n: number) => (n === 1 ? "" : "s");
const messages = (n: number) => `${n} message${plural(n)}`;

export const markQuestion = (n: number, read: boolean) =>
  `Mark ${messages(n)} as ${read ? "read" : "unread"}?`;

export const moveQuestion = (n: number, target: string) => `Move ${messages(n)} to ${target}?`;

export const permanentQuestion = (n: number) =>
  `Permanently delete ${messages(n)}? This cannot be undone.`;

export const trashQuestion = (n: number, trash: string) =>
  `Delete ${messages(n)}? They will be moved to ${trash}.`;

export const mixedQuestion = (n: number) => `Delete ${messages(n)}?`;

export const noTrashQuestion = (n: number) =>
  `Permanently delete ${messages(n)}? Your account has no Trash folder, so this cannot be undone.`;

export const inTrashQuestion = (n: number) =>
  `Permanently delete ${messages(n)}? They are already in Trash, this cannot be undone.`;

/** An IMAP account's trash mailbox, or null when the account has none. */
export type ImapTrash = { path: string; name: string } | null;

/**
 * The question before deleting a selection, and whether the delete is
 * permanent; `trashes` holds the trash of every IMAP account selected.
 */
export function deleteQuestion(
  folders: string[],
  count: number,
  trashBox: string,
  trashes: Map<string, ImapTrash>,
): { text: string; permanent: boolean } {
  const imap = folders.filter(isImapFolder);
  if (imap.length > 0 && imap.length === folders.length) {
    const named = Array.from(trashes.values());
    if (named.every((t) => t === null)) return { text: noTrashQuestion(count), permanent: true };
    if (imap.every((f) => trashes.get(accountIdForFolder(f))?.path === mailboxForFolder(f)))
      return { text: inTrashQuestion(count), permanent: true };
    const accounts = new Set(imap.map(accountIdForFolder));
    const only = accounts.size === 1 ? trashes.get(Array.from(accounts)[0]) : null;
    return { text: trashQuestion(count, only?.name ?? "Trash"), permanent: false };
  }
  if (imap.length > 0) return { text: mixedQuestion(count), permanent: false };
  if (folders.every((f) => f === trashBox))
    return { text: permanentQuestion(count), permanent: true };
  return { text: trashQuestion(count, trashBox), permanent: false };
}
