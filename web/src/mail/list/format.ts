// How the list writes dates, sizes, recipients and conversation rows.
import { getBcp47Locale, t } from "../../app/i18n";
import { getMailboxType } from "../../core/prefs";
import { accountIdForFolder, isImapFolder, mailboxForFolder } from "../../offline/folderKeys";
import { flattenTree } from "../imap/mailboxTrees";
import type { ImapMailbox } from "../imap/types";

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() &&
  a.getMonth() === b.getMonth() &&
  a.getDate() === b.getDate();

const validDate = (date: unknown): date is Date =>
  date instanceof Date && !Number.isNaN(date.getTime());

const clock = (date: Date) =>
  date.toLocaleTimeString(getBcp47Locale(), { hour: "2-digit", minute: "2-digit" });

/** Today the time, this year month and day, else month, day and year; "-" without a date. */
export function formatListDate(date: unknown, now = new Date()): string {
  if (!validDate(date)) return "-";
  if (sameDay(date, now)) return clock(date);
  const options: Intl.DateTimeFormatOptions = { month: "short", day: "numeric" };
  if (date.getFullYear() !== now.getFullYear()) options.year = "numeric";
  return date.toLocaleDateString(getBcp47Locale(), options);
}

/** A conversation's latest date: today the time, else month and day. */
export function formatThreadDate(date: unknown, now = new Date()): string {
  if (!validDate(date)) return "-";
  if (sameDay(date, now)) return clock(date);
  return date.toLocaleDateString(getBcp47Locale(), { month: "short", day: "numeric" });
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

const OUTGOING = new Set(["drafts", "sent", "outbox"]);

/**
 * Whether a folder holds the user's own outgoing mail: server folders by
 * their special names, IMAP mailboxes by the type the account reports.
 */
export function isOutgoingFolder(
  folder: string,
  imapTrees: Readonly<Record<string, ImapMailbox[]>>,
): boolean {
  if (!isImapFolder(folder)) return OUTGOING.has(getMailboxType(folder));
  const path = mailboxForFolder(folder);
  const box = flattenTree(imapTrees[accountIdForFolder(folder)] ?? []).find((m) => m.path === path);
  return !!box && OUTGOING.has(box.mailbox_type);
}

/** The sender column of an outgoing folder: "To: " and the recipients. */
export function recipientsText(to: string): string {
  return `${t("mail.to")}: ${to.trim() || t("mail.noRecipient")}`;
}

// The address is the bracketed part at the end: a name may hold brackets too.
const TRAILING_ADDRESS = /<([^<>]*)>\s*$/;

/** The address between angle brackets, else the whole text. */
export function senderAddress(from: string): string {
  const match = TRAILING_ADDRESS.exec(from);
  return (match ? match[1] : from).trim();
}

/** The name a sender gave, without quotes, else the address. */
export function senderName(from: string): string {
  const name = from
    .replace(TRAILING_ADDRESS, "")
    .trim()
    .replace(/^"(.*)"$/, "$1")
    .trim();
  return name || senderAddress(from);
}

/** A participant's initials: first and last word's first letters, else the first two characters. */
export function initials(participant: string | undefined): string {
  const name = (participant ?? "").trim() || "Unknown";
  const words = name.split(/\s+/);
  const text =
    words.length >= 2 ? words[0].charAt(0) + words[words.length - 1].charAt(0) : name.slice(0, 2);
  return text.toUpperCase();
}

export function participantsText(participants: readonly string[]): string {
  if (participants.length === 0) return "Unknown";
  if (participants.length === 1) return participants[0];
  if (participants.length === 2) return participants.join(", ");
  return `${participants[0]} +${participants.length - 1}`;
}
