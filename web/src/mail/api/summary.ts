// Turns one list item of the server (a folderReport of folderBrowse or an
// "added" sync report) into the summary the mail lists show.

import type { ZENROElement } from "../../core/xml";

export interface Email {
  uid: string;
  folder: string;
  from: string;
  to: string;
  cc?: string;
  bcc?: string;
  toList: string[];
  ccList: string[];
  bccList?: string[];
  subject: string;
  date: Date;
  size: number;
  flags: string[];
  hasAttachment: boolean;
  read: boolean;
  flagged: boolean;
  answered: boolean;
  forwarded: boolean;
  messageId?: string;
}

const NO_SUBJECT = "(No Subject)";
const ATTACHMENT_FLAGS = ["$HasAttachment", "Attachment", "$Attachment"];

/**
 * A display name that would split an address list is quoted; a quote or
 * backslash inside it is escaped.
 */
export function quoteName(name: string): string {
  return /[,;]/.test(name) ? `"${name.replace(/[\\"]/g, "\\$&")}"` : name;
}

/** An address element as display text: "name <address>", the name quoted when it would split a list. */
export function renderAddress(el: ZENROElement): string {
  const name = typeof el.realName === "string" ? el.realName : "";
  const text = el._text ?? "";
  if (name && text) return `${quoteName(name)} <${text}>`;
  if (name) return name;
  const match = /^(.*?)\s*<([^>]*)>$/.exec(text);
  if (match && match[1] && !match[1].startsWith('"') && /[,;]/.test(match[1]))
    return `${quoteName(match[1])} <${match[2]}>`;
  return text;
}

function addressList(children: ZENROElement[], tag: string): string[] {
  return children
    .filter((c) => c._tagName === tag)
    .map(renderAddress)
    .filter((entry) => entry !== "");
}

/** The flags without the entries the server marks as absent ("-Recent"). */
export function resolveFlags(flags: string[]): string[] {
  return flags.filter((flag) => !flag.startsWith("-"));
}

/**
 * The date of a list item: what the platform reads, else the server's local
 * form YYYYMMDDTHHMMSS, else now.
 */
export function readListDate(text: string): Date {
  if (text === "") return new Date();
  const parsed = Date.parse(text);
  if (!Number.isNaN(parsed)) return new Date(parsed);
  const local = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})/.exec(text);
  if (text.length >= 15 && local) {
    const [y, mo, d, h, mi, s] = local.slice(1).map(Number);
    const date = new Date(y, mo - 1, d, h, mi, s);
    if (!Number.isNaN(date.getTime())) return date;
  }
  return new Date();
}

/** The summary of a list item, or null for an item that carries nothing to show. */
export function parseEmailSummary(item: ZENROElement, folder: string): Email | null {
  const children = item._children ?? [];
  const child = (tag: string) => children.find((c) => c._tagName === tag);
  const text = (tag: string) => child(tag)?._text ?? "";

  const fromEl = child("E-From");
  const from = fromEl ? renderAddress(fromEl) : "";
  const subject = text("Subject") || NO_SUBJECT;
  const sizeText = text("SIZE");
  if (from === "" && subject === NO_SUBJECT && (sizeText === "" || sizeText === "0")) return null;

  const dateEl = child("INTERNALDATE");
  const localTime = typeof dateEl?.localTime === "string" ? dateEl.localTime : "";
  const flags = resolveFlags(
    text("FLAGS")
      .replace(/[()]/g, "")
      .split(",")
      .map((f) => f.trim())
      .filter((f) => f !== ""),
  );
  const toList = addressList(children, "E-To");
  const ccList = addressList(children, "E-Cc");
  const bccList = addressList(children, "E-Bcc");
  const messageId = text("Message-ID").replace(/^</, "").replace(/>$/, "");

  const email: Email = {
    uid: typeof item.UID === "string" ? item.UID : "",
    folder,
    from,
    to: toList.join(", "),
    toList,
    ccList,
    subject,
    date: readListDate(localTime || (dateEl?._text ?? "")),
    size: parseInt(sizeText, 10) || 0,
    flags,
    hasAttachment:
      flags.some((f) => ATTACHMENT_FLAGS.includes(f)) ||
      text("Content-Type").includes("multipart/mixed"),
    read: flags.includes("Seen"),
    flagged: flags.includes("Flagged"),
    answered: flags.includes("Answered"),
    forwarded: flags.includes("Redirected"),
  };
  if (ccList.length) email.cc = ccList.join(", ");
  if (bccList.length) {
    email.bcc = bccList.join(", ");
    email.bccList = bccList;
  }
  if (messageId) email.messageId = messageId;
  return email;
}
