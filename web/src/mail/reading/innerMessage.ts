// What the attached-message viewer derives from a message carried inside
// another one: its body with inline images on the outer message's part URLs,
// its date and size as shown, what a tile click does, and the message record
// a reply or forward starts from.
import { getBcp47Locale } from "../../app/i18n";
import { mimePartUrl } from "../../contacts/cidUrls";
import { splitAddresses } from "../../core/engine";
import { canOpenInCollaboraByExtension, canPreview } from "../../files/fileTypes";
import type { InnerEmail, MailAttachment } from "../api/fullEmail";
import { plainTextToHtml } from "./plainTextToHtml";
import { sanitizeEmail } from "./sanitizeEmail";

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/**
 * The body ready for the frame, empty when the message has none: "cid:<id>"
 * and "cid:<<id>>" (any case) become the part URLs of the outer message.
 */
export function innerBody(inner: InnerEmail, folder: string, uid: string): string {
  if (inner.htmlBody) {
    let html = inner.htmlBody;
    for (const part of inner.attachments ?? []) {
      const id = (part.contentID ?? "").replace(/^<|>$/g, "");
      if (!id) continue;
      const url = mimePartUrl(folder, uid, part.partId, part.filename);
      const reference = new RegExp(`cid:(?:<${escapeRegExp(id)}>|${escapeRegExp(id)})`, "gi");
      html = html.replace(reference, () => url);
    }
    return sanitizeEmail(html);
  }
  return inner.textBody ? plainTextToHtml(inner.textBody) : "";
}

export interface NamedAddress {
  name: string;
  email: string;
}

/**
 * An address list as names and addresses. Entries are split where the list
 * splits ("Lee, Pat" stays one name); an entry without angle brackets counts
 * only when it holds "@".
 */
export function namedAddresses(text: string | undefined): NamedAddress[] {
  if (!text?.trim()) return [];
  return (splitAddresses(text) as string[]).flatMap((entry) => {
    const named = /^(.*)<([^<>]*)>\s*$/.exec(entry.trim());
    if (named) return [{ name: named[1].trim().replace(/^["']+|["']+$/g, ""), email: named[2] }];
    return entry.includes("@") ? [{ name: "", email: entry.trim() }] : [];
  });
}

const COMPACT = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})/;

/**
 * The date as the platform reads it, else the compact form YYYYMMDDTHHMMSS
 * in local time; a missing date is now; null when the text does not read.
 */
export function readInnerDate(text: string | undefined, now = new Date()): Date | null {
  if (!text) return now;
  const read = new Date(text);
  if (!Number.isNaN(read.getTime())) return read;
  const compact = text.length >= 15 && text.includes("T") ? COMPACT.exec(text) : null;
  if (!compact) return null;
  const [year, month, day, hour, minute, second] = compact.slice(1).map(Number);
  const local = new Date(year, month - 1, day, hour, minute, second);
  return Number.isNaN(local.getTime()) ? null : local;
}

/** The date in the current language; an unreadable text as written. */
export function formatInnerDate(text: string | undefined, now = new Date()): string {
  const date = readInnerDate(text, now);
  if (!date) return text ?? "";
  return date.toLocaleString(getBcp47Locale(), {
    weekday: "long",
    year: "numeric",
    month: "long",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

export function formatInnerSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export type TileAction = "edit" | "view" | "download";

/** A click edits office files when editing is set up, else previews what can be, else downloads. */
export function tileAction(filename: string, editing: boolean): TileAction {
  if (editing && canOpenInCollaboraByExtension(filename)) return "edit";
  return canPreview(filename) ? "view" : "download";
}

/** The inner message as a message record of the outer one, for the composer. */
export function innerMessageRecord(attachment: MailAttachment, folder: string, uid: string) {
  const inner = attachment.innerEmail!;
  const attachments = inner.attachments ?? [];
  return {
    uid,
    folder,
    from: inner.from,
    to: inner.to,
    cc: inner.cc,
    subject: inner.subject,
    date: readInnerDate(inner.date) ?? new Date(),
    size: attachment.size,
    read: true,
    flagged: false,
    hasAttachment: attachments.length > 0,
    flags: [] as string[],
    htmlBody: inner.htmlBody,
    textBody: inner.textBody,
    attachments,
    headers: {} as Record<string, string>,
  };
}
