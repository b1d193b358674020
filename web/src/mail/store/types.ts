// What the mail store lists and how live changes reach it.
import type { Email, EmailBodyContent, MailAttachment } from "../api/mailApi";

/** A listed message: its summary, and its content once loaded. */
export interface MailEntry extends Email {
  html?: string;
  text?: string;
  attachments?: MailAttachment[];
  headers?: Record<string, string>;
  references?: string;
  syncRequest?: EmailBodyContent["syncRequest"];
  iCalendarRequest?: EmailBodyContent["iCalendarRequest"];
  smime?: EmailBodyContent["smime"];
}

/** One live change of a folder, applied on the next frame. */
export type MailboxUpdate =
  | { mode: "counter"; messageCount?: number; unseenCount?: number }
  | { mode: "reset"; rows: MailEntry[] }
  | { mode: "added"; uid: string; email: MailEntry }
  | { mode: "removed"; uid: string }
  | { mode: "updated"; uid: string; flags: string[] };

/** A message that moved and will come back under a new UID. */
export interface PendingSwap {
  fromUID: string;
  fromFolder: string;
  body?: Partial<MailEntry>;
}

/** Content as the mail view merges it into an entry. */
export type EntryContent = Partial<MailEntry>;

export const hasBody = (e: MailEntry): boolean => !!(e.html || e.text);

/** The entry fields a read fills, from what the reader parsed. */
export function contentOf(c: EmailBodyContent): EntryContent {
  const out: EntryContent = { html: c.htmlBody, text: c.textBody, attachments: c.attachments };
  if (c.headers) out.headers = c.headers;
  if (c.subject) out.subject = c.subject;
  if (c.messageId) out.messageId = c.messageId;
  if (c.references) out.references = c.references;
  if (c.syncRequest) out.syncRequest = c.syncRequest;
  if (c.iCalendarRequest) out.iCalendarRequest = c.iCalendarRequest;
  if (c.smime) out.smime = c.smime;
  return out;
}
