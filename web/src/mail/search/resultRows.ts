// Result rows of the panel's local roads: rows from the stored headers of
// full-text hits, rows from IMAP summaries, and the join, filter, order and
// cut of the attachment roads.

import type { ImapAddress, MessageSummary } from "../imap/types";
import { resultKey, type SearchResult } from "./searchState";
import type { DayRange } from "./searchForm";

export const ATTACHMENT_ROW_LIMIT = 500;

export interface RowAttachment {
  partId: string;
  filename: string;
  size: number;
  contentType: string;
}

type Fields = Record<string, unknown>;

const COMPACT_DATE = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z?$/;

/** A stored header date: the compact form is UTC, others as the platform reads them. */
export function readHitDate(value: unknown): Date {
  const text = typeof value === "string" ? value.trim() : "";
  const compact = COMPACT_DATE.exec(text);
  if (compact) {
    const [year, month, day, hours, minutes, seconds] = compact.slice(1).map(Number);
    return new Date(Date.UTC(year, month - 1, day, hours, minutes, seconds));
  }
  const parsed = text ? new Date(text) : new Date(NaN);
  return Number.isNaN(parsed.getTime()) ? new Date(0) : parsed;
}

export const inRange = (date: Date | undefined, range: DayRange | null) =>
  !range || (date !== undefined && date >= range.start && date <= range.end);

function parseJson(text: unknown): unknown {
  if (typeof text !== "string" || !text) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

function readAttachments(list: unknown): RowAttachment[] {
  if (!Array.isArray(list)) return [];
  const out: RowAttachment[] = [];
  for (const item of list as Fields[]) {
    if (!item || typeof item !== "object") continue;
    const partId = text(item.partId) || text(item.id);
    const filename = text(item.filename) || text(item.name);
    if (!partId || !filename) continue;
    out.push({
      partId,
      filename,
      size: Number(item.size) || 0,
      contentType: text(item.contentType) || text(item.content_type) || text(item.mime),
    });
  }
  return out;
}

/**
 * A row from a hit's own header columns or its stored `headers_json`; null
 * when the hit carries neither.
 */
export function rowOfHit(hit: Fields, folder: string, uid: string): SearchResult | null {
  let headers: Fields | null = null;
  let attachments: unknown = null;
  const columns = ["subject", "fromH", "toH", "ccH", "dateH"].some((key) => hit[key] != null);
  if (columns) {
    headers = {
      Subject: hit.subject,
      From: hit.fromH,
      To: hit.toH,
      Cc: hit.ccH,
      Date: hit.dateH,
    };
    attachments = parseJson(hit.attachmentsJson);
  } else {
    const stored = parseJson(hit.headersJson ?? hit.headers_json) as Fields | null;
    if (
      stored &&
      typeof stored === "object" &&
      stored.headers &&
      typeof stored.headers === "object"
    ) {
      headers = stored.headers as Fields;
      attachments = stored.attachments;
    }
  }
  if (!headers) return null;
  const rowAttachments = readAttachments(attachments);
  return {
    uid,
    mailbox: folder,
    from: text(headers.From),
    to: text(headers.To),
    cc: text(headers.Cc),
    subject: text(headers.Subject) || "(no subject)",
    date: readHitDate(headers.Date),
    size: 0,
    flags: [],
    read: true,
    flagged: false,
    hasAttachment: rowAttachments.length > 0,
    labels: [],
    attachments: rowAttachments,
  };
}

/** Adds the rows not already present (same mailbox and UID). */
export function joinRows(first: SearchResult[], more: SearchResult[]): SearchResult[] {
  const seen = new Set(first.map(resultKey));
  const out = [...first];
  for (const row of more) {
    const key = resultKey(row);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(row);
  }
  return out;
}

const time = (row: SearchResult) => row.date?.getTime() ?? 0;
export const newestFirst = (rows: SearchResult[]) => [...rows].sort((a, b) => time(b) - time(a));

/** The sender and date filter of attachment results. */
export function filterBySenderAndDates(
  rows: SearchResult[],
  sender: string,
  range: DayRange | null,
): SearchResult[] {
  const wanted = sender.trim().toLowerCase();
  return rows.filter(
    (row) => (!wanted || row.from.toLowerCase().includes(wanted)) && inRange(row.date, range),
  );
}

/** Newest first, cut to the limit; the total is the count before the cut. */
export function cutRows(rows: SearchResult[]): { rows: SearchResult[]; total: number } {
  const sorted = newestFirst(rows);
  return { rows: sorted.slice(0, ATTACHMENT_ROW_LIMIT), total: sorted.length };
}

const imapAddress = (address: ImapAddress) =>
  address.name ? `${address.name} <${address.email}>` : address.email;
const imapAddresses = (list: ImapAddress[] | undefined) => (list ?? []).map(imapAddress).join(", ");

export const imapFolder = (account: string, mailbox: string) => `__imap__/${account}/${mailbox}`;

/** A row in the IMAP form. */
export function rowOfSummary(
  account: string,
  mailbox: string,
  summary: MessageSummary,
): SearchResult {
  const flags = summary.flags ?? [];
  return {
    uid: String(summary.uid),
    mailbox: imapFolder(account, summary.mailbox || mailbox),
    from: imapAddresses(summary.from),
    to: imapAddresses(summary.to),
    cc: imapAddresses(summary.cc),
    subject: summary.subject,
    date: summary.date ? new Date(summary.date) : undefined,
    size: summary.size ?? 0,
    flags,
    read: flags.includes("Seen"),
    flagged: flags.includes("Flagged"),
    hasAttachment: Boolean(summary.has_attachments),
    labels: [],
  };
}
