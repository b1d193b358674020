// Folder keys of the offline store: a server folder is its own name and is
// stored under "__ovk__"; an external IMAP mailbox is
// "__imap__/<account id>/<mailbox path>" and is stored under that account.

export const OVK_ACCOUNT = "__ovk__";
const IMAP_PREFIX = "__imap__/";

export function isImapFolder(folder: string): boolean {
  return folder.startsWith(IMAP_PREFIX);
}

// The slash after the account id, when the id has at least one character.
function accountSlash(folder: string): number {
  if (!isImapFolder(folder)) return -1;
  const slash = folder.indexOf("/", IMAP_PREFIX.length);
  return slash > IMAP_PREFIX.length ? slash : -1;
}

export function accountIdForFolder(folder: string): string {
  const slash = accountSlash(folder);
  return slash < 0 ? OVK_ACCOUNT : folder.slice(IMAP_PREFIX.length, slash);
}

export function mailboxForFolder(folder: string): string {
  if (!isImapFolder(folder)) return folder;
  const slash = accountSlash(folder);
  return slash < 0 ? "" : folder.slice(slash + 1);
}

export function imapFolderKey(accountId: string, mailbox: string): string {
  return `${IMAP_PREFIX}${accountId}/${mailbox}`;
}
