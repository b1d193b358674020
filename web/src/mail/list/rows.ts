// The message list's rows: one record per message from the store or the
// search results, the client-side filters and the sort, and the sort choice
// as the server's per-folder preference keeps it.
import type { MailboxSort } from "../../core/prefs";
import { isImapFolder } from "../../offline/folderKeys";
import type { MailAttachment } from "../api/mailApi";
import { getLabelsFromFlags, type EditableLabel } from "../labels/labels";
import type { SearchResult } from "../search/searchState";
import type { MailEntry } from "../store/types";

/** One message as the list sees it. */
export interface ListRow {
  uid: string;
  folder: string;
  from: string;
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  date: Date | undefined;
  size: number;
  flags: string[];
  read: boolean;
  flagged: boolean;
  answered: boolean;
  forwarded: boolean;
  hasAttachment: boolean;
  attachments: MailAttachment[];
  preview: string;
}

export type SortField = "date" | "from" | "subject" | "size" | "folder";

export interface SortState {
  field: SortField;
  reverse: boolean;
}

export interface ListFilters {
  starred: boolean;
  unread: boolean;
  labels: boolean;
  hasAttachment: boolean;
}

export function rowFromEntry(entry: MailEntry, currentFolder: string): ListRow {
  const preview = (entry as { preview?: unknown }).preview;
  return {
    uid: entry.uid,
    folder: entry.folder || currentFolder,
    from: entry.from ?? "",
    to: entry.to ?? "",
    cc: entry.cc ?? "",
    bcc: entry.bcc ?? "",
    subject: entry.subject ?? "",
    date: entry.date,
    size: entry.size ?? 0,
    flags: entry.flags ?? [],
    read: !!entry.read,
    flagged: !!entry.flagged,
    answered: !!entry.answered,
    forwarded: !!entry.forwarded,
    hasAttachment: !!entry.hasAttachment,
    attachments: entry.attachments ?? [],
    preview: typeof preview === "string" ? preview : "",
  };
}

export function rowFromSearchResult(hit: SearchResult, now = new Date()): ListRow {
  return {
    uid: hit.uid,
    folder: hit.mailbox,
    from: hit.from ?? "",
    to: hit.to ?? "",
    cc: hit.cc ?? "",
    bcc: hit.bcc ?? "",
    subject: hit.subject ?? "",
    date: hit.date ?? now,
    size: hit.size ?? 0,
    flags: hit.flags ?? [],
    read: !!hit.read,
    flagged: !!hit.flagged,
    answered: (hit.flags ?? []).includes("Answered"),
    forwarded: (hit.flags ?? []).some((f) => f === "Redirected" || f === "$Forwarded"),
    hasAttachment: !!hit.hasAttachment,
    attachments: [],
    preview: "",
  };
}

/** The folder as the list names it: an IMAP mailbox by its path, "INBOX" for an empty one. */
export function displayFolderName(folder: string): string {
  if (!isImapFolder(folder)) return folder;
  const rest = folder.slice("__imap__/".length);
  const slash = rest.indexOf("/");
  const path = slash < 0 ? "" : rest.slice(slash + 1);
  return path || "INBOX";
}

const time = (row: ListRow): number => {
  const ms = row.date instanceof Date ? row.date.getTime() : NaN;
  return Number.isNaN(ms) ? 0 : ms;
};

// One collator for every comparison: the same order as localeCompare, without
// its set-up per call.
const collator = new Intl.Collator();

interface Keyed {
  row: ListRow;
  text: string;
  num: number;
  tie: number;
}

// Each row's keys are read once, not on every comparison of the sort.
function keyed(row: ListRow, field: SortField): Keyed {
  switch (field) {
    case "from":
      return { row, text: row.from.toLowerCase(), num: 0, tie: 0 };
    case "subject":
      return { row, text: row.subject.toLowerCase(), num: 0, tie: 0 };
    case "size":
      return { row, text: "", num: row.size, tie: 0 };
    case "folder":
      return { row, text: displayFolderName(row.folder), num: time(row), tie: 0 };
    default:
      return { row, text: "", num: time(row), tie: Number(row.uid) };
  }
}

function comparator(field: SortField): (a: Keyed, b: Keyed) => number {
  switch (field) {
    case "from":
    case "subject":
      return (a, b) => collator.compare(a.text, b.text);
    case "size":
      return (a, b) => b.num - a.num;
    case "folder":
      return (a, b) => collator.compare(a.text, b.text) || b.num - a.num;
    default:
      return (a, b) => b.num - a.num || b.tie - a.tie;
  }
}

/** The rows shown: filtered, then sorted by the field and turned round when reversed. */
export function visibleRows(
  source: readonly ListRow[],
  filters: ListFilters,
  sort: SortState,
  customLabels: readonly EditableLabel[],
): ListRow[] {
  let rows = source.slice();
  if (filters.starred) rows = rows.filter((r) => r.flagged);
  if (filters.unread) rows = rows.filter((r) => !r.read);
  if (filters.labels)
    rows = rows.filter((r) => getLabelsFromFlags(r.flags, customLabels).length > 0);
  if (filters.hasAttachment) rows = rows.filter((r) => r.hasAttachment);
  const sorted = rows
    .map((row) => keyed(row, sort.field))
    .sort(comparator(sort.field))
    .map((k) => k.row);
  if (sort.reverse) sorted.reverse();
  return sorted;
}

const SERVER_FIELDS: Record<Exclude<SortField, "folder">, string> = {
  date: "INTERNALDATE",
  from: "From",
  subject: "Subject",
  size: "SIZE",
};

/** The folder's stored choice as a sort state; an unknown field reads as "date". */
export function sortFromServer(stored: MailboxSort): SortState {
  const found = Object.entries(SERVER_FIELDS).find(([, name]) => name === stored.field);
  return { field: (found?.[0] as SortField) ?? "date", reverse: stored.order === "asc" };
}

/** The sort as the folder's stored choice; the folder sort is never stored. */
export function sortToServer(sort: SortState): MailboxSort | null {
  if (sort.field === "folder") return null;
  return { field: SERVER_FIELDS[sort.field], order: sort.reverse ? "asc" : "desc" };
}

/** A click on a column: the current field turns round, another starts not reversed. */
export function nextSort(current: SortState, field: SortField): SortState {
  return field === current.field ? { field, reverse: !current.reverse } : { field, reverse: false };
}

/** A conversation as its row shows it. */
export interface ThreadSummary {
  id: string;
  participants: string[];
  totalCount: number;
  unreadCount: number;
  latestDate: Date | undefined;
  latestSubject: string;
  hasAttachment: boolean;
  folderCount: number;
}

/** A thread record of the engine's threading as a row. */
export function threadSummary(thread: Record<string, unknown>): ThreadSummary {
  const latest = (thread.latestEmail ?? {}) as { date?: unknown; subject?: unknown };
  const date = latest.date instanceof Date ? latest.date : new Date(String(latest.date ?? ""));
  const list = (value: unknown) => (Array.isArray(value) ? value.map(String) : []);
  return {
    id: String(thread.id ?? ""),
    participants: list(thread.participants),
    totalCount: Number(thread.totalCount ?? 0),
    unreadCount: Number(thread.unreadCount ?? 0),
    latestDate: Number.isNaN(date.getTime()) ? undefined : date,
    latestSubject: typeof latest.subject === "string" ? latest.subject : "",
    hasAttachment: !!thread.hasAttachment,
    folderCount: list(thread.folders).length,
  };
}
