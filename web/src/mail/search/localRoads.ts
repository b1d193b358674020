// The panel's roads over what this device holds: the engine's cache index,
// the offline full-text index of bodies and attachment names, and the
// attachment text index. Each road catches its own failures: it logs, clears
// the progress text and contributes no rows.

import { getBcp47Locale } from "../../app/i18n";
import { isDesktopMode } from "../../core/desktopBridge";
import { invoke } from "../../core/native/ipc";
import { bodySearch, bodySearchCount } from "../../offline/store";
import { getCachedEmail, searchIndex, type CachedEmail, type SearchOptions } from "../cache";
import { getDesktopCachedEmails, isDesktopCacheReady } from "../cache/desktopCache";
import { ftsQuery, type DayRange } from "./searchForm";
import { inRange, joinRows, rowOfHit } from "./resultRows";
import { ftsTruncation, searchProgressText, type SearchResult } from "./searchState";

export const CACHE_BODY_LIMIT = 500;
export const ATTACHMENT_HIT_LIMIT = 20000;
const YIELD_EVERY = 500;

const ALL_MAIL = "$AllMail";
const narrows = (folders: readonly string[]) => folders.length > 0 && !folders.includes(ALL_MAIL);

const yieldToPage = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Walks a long hit list, letting the page paint after every slice; `onSlice`
 * hears how far it got.
 */
async function eachHit<T>(
  hits: readonly T[],
  use: (hit: T) => Promise<void> | void,
  onSlice: (done: number) => void = () => undefined,
): Promise<void> {
  for (let done = 0; done < hits.length; done++) {
    if (done > 0 && done % YIELD_EVERY === 0) {
      onSlice(done);
      await yieldToPage();
    }
    await use(hits[done]);
  }
}

const count = (value: number) => value.toLocaleString(getBcp47Locale());

type Fields = Record<string, unknown>;

function toDate(value: unknown): Date | undefined {
  if (value instanceof Date) return value;
  if (typeof value === "number" || typeof value === "string") {
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? undefined : date;
  }
  return undefined;
}

const str = (value: unknown) => (typeof value === "string" ? value : "");
const list = (value: unknown) => (Array.isArray(value) ? value.map(String) : []);

/** A cached summary or an engine index entry as a result row. */
export function rowOfCached(folder: string, email: CachedEmail | Fields): SearchResult {
  const flags = list(email.flags);
  return {
    uid: String(email.uid),
    mailbox: folder,
    from: str(email.from),
    to: str(email.to),
    cc: str(email.cc),
    subject: str(email.subject),
    date: toDate(email.date),
    size: Number(email.size) || 0,
    flags,
    read: typeof email.read === "boolean" ? email.read : flags.includes("Seen"),
    flagged: typeof email.flagged === "boolean" ? email.flagged : flags.includes("Flagged"),
    hasAttachment: Boolean(email.hasAttachment),
    labels: list(email.labels),
  };
}

export interface FtsOptions {
  limit?: number;
  /** Rows from the hits' stored headers only, not from the caches. */
  headerRows?: boolean;
  range?: DayRange | null;
  extensions?: readonly string[];
}

/** The desktop cache's rows of a folder, read once per search. */
function desktopRows(): ((folder: string, uid: string) => CachedEmail | undefined) | null {
  if (!isDesktopMode() || !isDesktopCacheReady()) return null;
  const byFolder = new Map<string, Map<string, CachedEmail>>();
  return (folder, uid) => {
    let rows = byFolder.get(folder);
    if (!rows) {
      rows = new Map(getDesktopCachedEmails(folder).map((email) => [String(email.uid), email]));
      byFolder.set(folder, rows);
    }
    return rows.get(uid);
  };
}

/** The offline full-text road over bodies and attachment names. */
export async function tryOfflineFtsSearch(
  text: string,
  folders: readonly string[],
  field: string,
  options: FtsOptions = {},
): Promise<SearchResult[]> {
  const query = ftsQuery(text, field, options.extensions);
  if (!query) return [];
  try {
    searchProgressText.value = "Scanning offline index…";
    const hits = (await bodySearch(query, {
      limit: options.limit ?? CACHE_BODY_LIMIT,
    })) as Fields[];
    const wanted = narrows(folders) ? new Set(folders) : null;
    const inScope = hits.filter((hit) => !wanted || wanted.has(str(hit.folder)));
    const fromDesktop = options.headerRows ? null : desktopRows();
    const rows: SearchResult[] = [];
    const range = options.range ?? null;
    await eachHit(
      inScope,
      async (hit) => {
        const folder = str(hit.folder);
        const uid = String(hit.uid);
        let row: SearchResult | null = null;
        if (!options.headerRows) {
          const cached = fromDesktop ? fromDesktop(folder, uid) : await getCachedEmail(folder, uid);
          if (cached) row = rowOfCached(folder, cached);
        }
        row ??= rowOfHit(hit, folder, uid);
        if (row && inRange(row.date, range)) rows.push(row);
      },
      (done) => {
        searchProgressText.value = `Scanning offline index… ${count(done)} / ${count(inScope.length)}`;
      },
    );
    return rows;
  } catch (err) {
    searchProgressText.value = "";
    console.error("[SearchPanel] Offline full-text search failed:", err);
    return [];
  }
}

export interface AttachmentTextResult {
  rows: SearchResult[];
  contentMatches: Record<string, string[]>;
}

/** The attachment text road: hits of the extracted text, one row per message. */
export async function attachmentTextSearch(
  text: string,
  folders: readonly string[],
  options: { limit?: number; range?: DayRange | null; extensions?: readonly string[] } = {},
): Promise<AttachmentTextResult> {
  const query = text.trim();
  const none = { rows: [], contentMatches: {} };
  if (!query) return none;
  try {
    searchProgressText.value = "Scanning attachment text…";
    const extensions = (options.extensions ?? []).filter(Boolean);
    const hits = await invoke<Fields[]>("offline_attachment_text_search_full", {
      query,
      limit: options.limit ?? ATTACHMENT_HIT_LIMIT,
      folders: folders.length ? folders : null,
      extensions: extensions.length ? extensions : null,
    });
    const contentMatches: Record<string, string[]> = {};
    const rows: SearchResult[] = [];
    const range = options.range ?? null;
    await eachHit(hits, (hit) => {
      const folder = str(hit.folder);
      const uid = String(hit.uid);
      const key = `${folder}:${uid}`;
      const names = contentMatches[key];
      const filename = str(hit.filename);
      if (names) {
        if (filename && !names.includes(filename)) names.push(filename);
        return;
      }
      contentMatches[key] = filename ? [filename] : [];
      const row = rowOfHit(hit, folder, uid);
      if (row && inRange(row.date, range)) rows.push(row);
    });
    return { rows, contentMatches };
  } catch (err) {
    searchProgressText.value = "";
    console.error("[SearchPanel] Attachment text search failed:", err);
    return none;
  }
}

/** The engine's cache search, with the folder rule of the panel; a failure adds no rows. */
export function cacheIndexRows(options: SearchOptions, folders: readonly string[]): SearchResult[] {
  const scoped: SearchOptions = { ...options };
  if (folders.length === 1 && folders[0] !== ALL_MAIL) scoped.folder = folders[0];
  let hits: Fields[];
  try {
    hits = searchIndex<Fields>(scoped);
  } catch (err) {
    console.error("[SearchPanel] Cache index search failed:", err);
    return [];
  }
  const wanted = folders.length > 1 && narrows(folders) ? new Set(folders) : null;
  return hits
    .filter((hit) => !wanted || wanted.has(str(hit.folder)))
    .map((hit) => rowOfCached(str(hit.folder), hit));
}

/**
 * The cache road: the engine index, plus the body full-text index for a text
 * query (the field choice is not passed). Null when nothing is to be shown.
 */
export async function tryLocalIndexSearch(
  options: SearchOptions,
  folders: readonly string[],
  explicit: boolean,
): Promise<SearchResult[] | null> {
  try {
    searchProgressText.value = "Searching index...";
    let rows = cacheIndexRows(options, folders);
    const query = typeof options.query === "string" ? options.query : "";
    if (query) {
      rows = joinRows(rows, await tryOfflineFtsSearch(query, folders, "", {}));
      const total = await bodySearchCount(query);
      if (total > rows.length) ftsTruncation.value = { shown: rows.length, total };
    }
    return rows.length || explicit ? rows : null;
  } catch (err) {
    console.error("[SearchPanel] Cache search failed:", err);
    return null;
  }
}
