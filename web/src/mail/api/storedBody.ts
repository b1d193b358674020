// A server message's body in the offline store: when a stored row can stand
// for the message, and the row written back after a read.

import { OVK_ACCOUNT } from "../../offline/folderKeys";
import { bodyPut, type StoredBody } from "../../offline/store";
import type { EmailBodyContent, MailAttachment } from "./fullEmail";

const SERVER_PART_ID = /^\d{2}(?:-\d{2})*$/;
const SHARE_TYPES = new Set(["application/velmora+xml", "application/norva+xml"]);
const OPTIONAL_KEYS = [
  "smime",
  "messageId",
  "references",
  "headers",
  "syncRequest",
  "iCalendarRequest",
] as const;

type StoredExtras = Pick<EmailBodyContent, (typeof OPTIONAL_KEYS)[number]>;

interface BodiesHeadersJson extends StoredExtras {
  v: 2;
  attachments: MailAttachment[];
}

/** Whether a part id can address the server's MIME URLs (01, 02-01, …). */
export const isServerPartId = (partId: unknown): boolean =>
  typeof partId === "string" && SERVER_PART_ID.test(partId);

function readHeadersJson(text: string | undefined): BodiesHeadersJson | null {
  if (!text) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    const record = parsed as BodiesHeadersJson | null;
    return record && Array.isArray(record.attachments) ? record : null;
  } catch {
    return null;
  }
}

/**
 * The message as stored, or null when the row cannot stand for it: no body,
 * attachments whose part ids came from the native parser, or a share message
 * stored before its request was kept.
 */
export function storedContent(row: StoredBody | null): EmailBodyContent | null {
  if (!row || !(row.html || row.text)) return null;
  const stored = readHeadersJson(row.headersJson);
  if (!stored) return null;
  if (stored.attachments.some((a) => !isServerPartId(a?.partId))) return null;
  const isShare = stored.attachments.some((a) => SHARE_TYPES.has(a.type));
  if (isShare && !stored.syncRequest) return null;
  const content: EmailBodyContent = {
    htmlBody: row.html ?? "",
    textBody: row.text ?? "",
    attachments: stored.attachments,
  };
  for (const key of OPTIONAL_KEYS) {
    if (stored[key] !== undefined) Object.assign(content, { [key]: stored[key] });
  }
  return content;
}

/** The headersJson text of a read: the attachments and the optional keys present. */
export function bodiesHeadersJson(content: EmailBodyContent): string {
  const record: BodiesHeadersJson = { v: 2, attachments: content.attachments };
  for (const key of OPTIONAL_KEYS) {
    if (content[key] !== undefined) Object.assign(record, { [key]: content[key] });
  }
  return JSON.stringify(record);
}

/** Stores a read in the background; the reader neither waits for nor hears of a failure. */
export function storeInBackground(folder: string, uid: string, content: EmailBodyContent): void {
  let headersJson: string;
  try {
    headersJson = bodiesHeadersJson(content);
  } catch {
    return;
  }
  bodyPut(
    OVK_ACCOUNT,
    folder,
    uid,
    content.htmlBody || null,
    content.textBody || null,
    null,
    headersJson,
  ).catch(() => undefined);
}
