// A listed IMAP message as a row of the mail view.
import { renderImapAddress } from "../store/imapContent";
import type { MailEntry } from "../store/types";
import type { ImapAddress, MessageSummary } from "./types";

/** A row of an IMAP mailbox: the mail view's entry plus the server's preview text. */
export interface ImapEmail extends MailEntry {
  preview: string;
}

const addressText = (list: ImapAddress[] | undefined) =>
  (list ?? []).map(renderImapAddress).join(", ");

const emailsOf = (list: ImapAddress[] | undefined) => (list ?? []).map((a) => a.email);

export function toEmail(msg: MessageSummary, folder: string): ImapEmail {
  const flags = Array.isArray(msg.flags) ? msg.flags : [];
  return {
    uid: String(msg.uid),
    folder,
    from: addressText(msg.from),
    to: addressText(msg.to),
    cc: addressText(msg.cc),
    toList: emailsOf(msg.to),
    ccList: emailsOf(msg.cc),
    subject: msg.subject ?? "",
    date: new Date(msg.date),
    size: msg.size ?? 0,
    flags,
    hasAttachment: !!msg.has_attachments,
    read: flags.includes("Seen"),
    flagged: flags.includes("Flagged"),
    answered: flags.includes("Answered"),
    forwarded: flags.includes("$Forwarded") || flags.includes("Redirected"),
    preview: msg.preview ?? "",
  };
}
