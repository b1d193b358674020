// What the pickers hand the composer, turned into attachment entries, and the
// sender label of the message picker.
import type { ComposerAttachment } from "../registry";

export interface PickedEmail {
  folder: string;
  uid: string;
  subject: string;
  size: number;
}

/** Stored files as storage entries. */
export function storageEntries(
  picked: ReadonlyArray<{ name: string; size: number; path: string }>,
): ComposerAttachment[] {
  return picked.map((p) => ({ name: p.name, size: p.size, type: "", serverPath: p.path }));
}

/** Picked messages as whole-message entries named after their subjects. */
export function messageEntries(picked: readonly PickedEmail[]): ComposerAttachment[] {
  return picked.map((p) => ({
    name: `${p.subject || "message"}.eml`,
    size: p.size,
    type: "message/rfc822",
    mailbox: p.folder,
    uid: p.uid,
    isCompleteMessage: true,
  }));
}

/** The display name of a sender, else the address's part before "@". */
export function senderLabel(from: string): string {
  const named = /^\s*"?(.*?)"?\s*<([^>]*)>\s*$/.exec(from);
  if (named?.[1]) return named[1];
  const address = (named ? named[2] : from).trim();
  return address.split("@")[0];
}
