// What the search panel's form means: when a search may start, which folders
// it covers, the attachment type groups, and the date and full-text forms the
// roads send. No I/O here.

export type SearchMode = "text" | "labels" | "flags" | "date" | "attachment";
export type SearchTarget = "localIndex" | "cache" | "server";
export type TextField = "" | "Subject" | "From" | "To" | "Cc" | "Body";

export interface AttachmentType {
  id: string;
  name: string;
  extensions: string[];
}

export const ATTACHMENT_TYPES: readonly AttachmentType[] = [
  { id: "pdf", name: "PDF", extensions: ["pdf"] },
  { id: "docx", name: "Word", extensions: ["doc", "docx", "odt", "rtf"] },
  { id: "xlsx", name: "Excel", extensions: ["xls", "xlsx", "ods", "csv"] },
  { id: "pptx", name: "PowerPoint", extensions: ["ppt", "pptx", "odp"] },
  { id: "jpg", name: "Images", extensions: ["jpg", "jpeg", "png", "gif", "bmp", "webp", "svg"] },
  { id: "zip", name: "Archives", extensions: ["zip", "rar", "7z", "tar", "gz"] },
  { id: "mp4", name: "Video", extensions: ["mp4", "avi", "mkv", "mov"] },
  { id: "mp3", name: "Audio", extensions: ["mp3", "wav"] },
  { id: "txt", name: "Text", extensions: ["txt", "log"] },
];

export const typeTooltip = (type: AttachmentType) =>
  `${type.name}: .${type.extensions.join(", .")}`;

/** The extensions of the chosen type groups, in table order. */
export function extensionsOf(typeIds: readonly string[]): string[] {
  return ATTACHMENT_TYPES.filter((type) => typeIds.includes(type.id)).flatMap(
    (type) => type.extensions,
  );
}

/** Everything the form holds. Dates are the inputs' "YYYY-MM-DD" values. */
export interface SearchForm {
  mode: SearchMode;
  text: string;
  field: TextField;
  label: string;
  unread: boolean;
  flagged: boolean;
  hasAttachment: boolean;
  dateFrom: string;
  dateTo: string;
  types: string[];
  fileName: string;
  content: string;
  sender: string;
  attachmentDateFrom: string;
  attachmentDateTo: string;
  allMailboxes: boolean;
  checked: string[];
}

export function emptyForm(): SearchForm {
  return {
    mode: "text",
    text: "",
    field: "",
    label: "",
    unread: false,
    flagged: false,
    hasAttachment: false,
    dateFrom: "",
    dateTo: "",
    types: [],
    fileName: "",
    content: "",
    sender: "",
    attachmentDateFrom: "",
    attachmentDateTo: "",
    allMailboxes: false,
    checked: [],
  };
}

const longEnough = (text: string) => text.trim().length >= 2;

export function canStartSearch(form: SearchForm, imapMode: boolean): boolean {
  switch (form.mode) {
    case "text":
      return longEnough(form.text);
    case "labels":
      return !imapMode && form.label !== "";
    case "flags":
      return form.unread || form.flagged || form.hasAttachment;
    case "date":
      return form.dateFrom !== "" && form.dateTo !== "";
    case "attachment":
      return (
        form.types.length > 0 ||
        longEnough(form.fileName) ||
        longEnough(form.content) ||
        longEnough(form.sender) ||
        (form.attachmentDateFrom !== "" && form.attachmentDateTo !== "")
      );
  }
}

/** The folders a search covers; "INBOX" when nothing else is known or checked. */
export function selectedMailboxes(
  allMailboxes: boolean,
  checked: readonly string[],
  known: readonly string[],
): string[] {
  const chosen = allMailboxes ? known.filter((path) => !path.startsWith("$")) : [...checked];
  return chosen.length ? chosen : ["INBOX"];
}

export interface DayRange {
  start: Date;
  end: Date;
}

function localDay(value: string, endOfDay: boolean): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!match) return null;
  const [year, month, day] = match.slice(1).map(Number);
  return endOfDay
    ? new Date(year, month - 1, day, 23, 59, 59, 999)
    : new Date(year, month - 1, day, 0, 0, 0, 0);
}

/** Whole calendar days of the user's zone; null unless both ends are set. */
export function dayRange(from: string, to: string): DayRange | null {
  const start = localDay(from, false);
  const end = localDay(to, true);
  return start && end ? { start, end } : null;
}

const two = (value: number) => String(value).padStart(2, "0");

function serverDate(date: Date): string {
  return (
    `#T${two(date.getDate())}-${two(date.getMonth() + 1)}-${date.getFullYear()}` +
    `_${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`
  );
}

/** The server's date filter for a range (with the filter field "Date"). */
export const serverDateFilter = (range: DayRange) =>
  `${serverDate(range.start)}~${serverDate(range.end)}`;

const MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split(" ");

const imapDay = (date: Date) =>
  `${date.getDate()}-${MONTHS[date.getMonth()]}-${date.getFullYear()}`;

/** IMAP criteria for a range: SINCE the first day, BEFORE the day after the last. */
export function imapDateCriteria(range: DayRange): string {
  const after = new Date(range.end);
  after.setDate(after.getDate() + 1);
  return `SINCE ${imapDay(range.start)} BEFORE ${imapDay(after)}`;
}

/** IMAP flag criteria; empty when neither box is checked. */
export function imapFlagCriteria(unread: boolean, flagged: boolean): string {
  return [unread ? "UNSEEN" : "", flagged ? "FLAGGED" : ""].filter(Boolean).join(" ");
}

/**
 * The offline full-text query for a field; null when the field cannot be
 * searched there. The user's text goes through as typed: the index reads
 * its own query syntax.
 */
export function ftsQuery(text: string, field: string, extensions: readonly string[] = []) {
  if (!field) return text || null;
  if (field === "Body") return text ? `body_text:${text}` : null;
  if (field !== "Attachment" && field !== "AttachmentName") return null;
  const parts: string[] = [];
  if (text) parts.push(`attachment_names:${text}`);
  const alternatives = extensions
    .map((extension) => extension.replace(/^\./, ""))
    .filter(Boolean)
    .map((extension) => `attachment_names:${extension}`);
  if (alternatives.length) parts.push(`(${alternatives.join(" OR ")})`);
  return parts.length ? parts.join(" AND ") : null;
}
