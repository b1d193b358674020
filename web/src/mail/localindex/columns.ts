// How the server-built index's columns read: flag texts in either of their
// two forms, dates as seconds or text, and a `mail` row as a search hit.

export interface LocalSearchHit {
  uid: string;
  mailbox: string;
  from: string;
  to: string;
  cc: string;
  subject: string;
  date?: Date;
  size: number;
  flags: string[];
  read: boolean;
  flagged: boolean;
  hasAttachment: boolean;
  labels: string[];
}

export type SqlValue = string | number | Uint8Array | null;
export type MailRow = Record<string, SqlValue>;

const POSITIONAL_FLAGS: ReadonlyArray<readonly [string, string]> = [
  ["S", "Seen"],
  ["A", "Answered"],
  ["F", "Flagged"],
  ["T", "Draft"],
];
const MIN_CODE_LENGTH = 20;
const FIRST_SECOND = 946_684_800; // 2000-01-01
const LAST_SECOND = 4_102_444_800; // 2100-01-01

/** A code of 20 or more characters without spaces or commas. */
export const isPositionalCode = (text: string) =>
  text.length >= MIN_CODE_LENGTH && !/[\s,]/.test(text);

/** The flag list of a `flags` value. */
export function readFlags(value: SqlValue): string[] {
  const text = typeof value === "string" ? value.trim() : "";
  if (!text) return [];
  if (isPositionalCode(text)) {
    return POSITIONAL_FLAGS.filter(([letter], i) => text[i] === letter).map(([, flag]) => flag);
  }
  return text.split(/[\s,]+/).filter(Boolean);
}

/** The date of a `date` value, or nothing. */
export function readDate(value: SqlValue): Date | undefined {
  const seconds = typeof value === "number" ? value : Number.NaN;
  if (Number.isFinite(seconds)) {
    return seconds > FIRST_SECOND && seconds < LAST_SECOND ? new Date(seconds * 1000) : undefined;
  }
  if (typeof value !== "string" || value.length <= 4) return undefined;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) || date.getUTCFullYear() < 2000 ? undefined : date;
}

const text = (value: SqlValue | undefined) =>
  value === null || value === undefined ? "" : String(value);

/** A `mail` row as a hit. */
export function hitOfRow(row: MailRow): LocalSearchHit {
  const flags = readFlags(row.flags);
  const size = Number(row.size);
  return {
    uid: text(row.uid),
    mailbox: text(row.mailbox),
    from: text(row.sender),
    to: text(row.recipient),
    cc: text(row.cc),
    subject: text(row.subject) || "(No Subject)",
    date: readDate(row.date),
    size: Number.isFinite(size) ? size : 0,
    flags,
    read: flags.includes("Seen"),
    flagged: flags.includes("Flagged"),
    hasAttachment: flags.includes("$HasAttachment") || text(row.attachments).trim() !== "",
    labels: flags.filter((flag) => flag.startsWith("$Label")),
  };
}
