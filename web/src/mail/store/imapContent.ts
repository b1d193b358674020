// A message of an external IMAP account as the mail view shows it.
import type { ImapAddress, ImapAttachmentInfo, ImapMessageDetail } from "../imap";
import type { MailEntry } from "./types";

/**
 * "name <address>"; characters that would break an address list leave the
 * name, and a name that is itself an address is dropped.
 */
export function renderImapAddress({ name, email }: ImapAddress): string {
  const clean = (name ?? "")
    .replace(/[,<>"\\;:]/g, " ")
    .replace(/\s+/g, " ")
    .trim();
  if (!clean || clean.includes("@")) return email;
  return `${clean} <${email}>`;
}

const addressText = (list: ImapAddress[] | undefined) =>
  (list ?? []).map(renderImapAddress).join(", ");

export interface ImapAttachment {
  filename: string;
  name: string;
  type: string;
  contentType: string;
  size: number;
  partId: string;
  contentID?: string;
  disposition: "inline" | "attachment";
  innerEmail?: {
    subject: string;
    from: string;
    to: string;
    cc: string;
    date: string;
    htmlBody: string;
    textBody: string;
    attachments: Array<{ filename: string; type: string; size: number; partId: string }>;
  };
}

function mapAttachment(a: ImapAttachmentInfo): ImapAttachment {
  const out: ImapAttachment = {
    filename: a.filename,
    name: a.filename,
    type: a.content_type,
    contentType: a.content_type,
    size: a.size,
    partId: a.id,
    disposition: a.inline ? "inline" : "attachment",
  };
  if (a.content_id) out.contentID = a.content_id;
  const inner = a.inner_email;
  if (inner) {
    out.innerEmail = {
      subject: inner.subject,
      from: inner.from,
      to: inner.to,
      cc: inner.cc,
      date: inner.date,
      htmlBody: inner.html_body,
      textBody: inner.text_body,
      attachments: inner.attachments.map((x) => ({
        filename: x.filename,
        type: x.content_type,
        size: x.size,
        partId: x.id,
      })),
    };
  }
  return out;
}

/** The content fields of a read IMAP message. */
export function imapContent(detail: ImapMessageDetail): Partial<MailEntry> {
  return {
    html: detail.html_body,
    text: detail.text_body,
    from: addressText(detail.from),
    to: addressText(detail.to),
    cc: addressText(detail.cc),
    bcc: addressText(detail.bcc),
    attachments: detail.attachments.map(mapAttachment),
    headers: Object.fromEntries(detail.headers ?? []),
  };
}
