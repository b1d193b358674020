// What a conversation card shows of one message: its key, the sender's name
// and address, a short date, the folder it lies in, its recipients and body.
import { t } from "../../app/i18n";
import type { MailEntry } from "../store/types";
import { bareAddress } from "./addressLabel";
import { plainTextToHtml } from "./plainTextToHtml";
import { sanitizeEmail } from "./sanitizeEmail";

export const cardKey = (email: { folder: string; uid: string }) => `${email.folder}:${email.uid}`;

/** The display name before "<", without double quotes; "Unknown" when there is none. */
export function senderName(from: string | undefined): string {
  const name = (from ?? "").split("<")[0].replaceAll('"', "").trim();
  return name || t("viewer.unknown");
}

export const senderAddress = (from: string | undefined) => bareAddress(from ?? "");

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() &&
  a.getMonth() === b.getMonth() &&
  a.getDate() === b.getDate();

/** Today's messages by their time, older ones with month and day as well. */
export function cardDate(date: Date | string, locale: string, now = new Date()): string {
  const when = date instanceof Date ? date : new Date(date);
  if (Number.isNaN(when.getTime())) return "";
  const time = { hour: "2-digit", minute: "2-digit" } as const;
  return sameDay(when, now)
    ? when.toLocaleTimeString(locale, time)
    : when.toLocaleString(locale, { month: "short", day: "numeric", ...time });
}

export const folderLabel = (folder: string) => folder.split("/").pop() ?? folder;

/** Messages the user sent: their folder's name says so, in English or German. */
export const isSentFolder = (folder: string) => /sent|gesendete/i.test(folder);

/** The loaded content's recipients, else the summary's. */
export function cardRecipients(
  email: MailEntry,
  content: Partial<MailEntry> | undefined,
): { to: string; cc: string } {
  return {
    to: content?.headers?.To || email.to || email.toList?.join(", ") || "",
    cc: content?.headers?.Cc || email.cc || email.ccList?.join(", ") || "",
  };
}

/** The body as the frame shows it; empty when the message has none. */
export function cardBody(content: Partial<MailEntry> | undefined): string {
  const html = content?.html ? sanitizeEmail(content.html) : "";
  if (html.trim()) return html;
  return content?.text ? plainTextToHtml(content.text) : "";
}

/** A summary merged with its loaded content, as the composer takes a message. */
export function composerMessage(email: MailEntry, content: Partial<MailEntry> | undefined) {
  const merged = { ...email, ...content };
  return { ...merged, htmlBody: merged.html, textBody: merged.text };
}
