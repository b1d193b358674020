// One search of the panel, from the form to the shared search state: the
// server account's roads (local index, cache, server) and the external IMAP
// account's (the bridge's search or the offline indexes).

import { watch } from "vue";
import { imapApi } from "../imap/imapApi";
import type { MessageSummary } from "../imap/types";
import {
  getLastContentMatches,
  searchByFlagsLocal,
  searchByLabelLocal,
  searchLocal,
  type SearchField,
} from "../localindex";
import { bodySearchCount } from "../../offline/store";
import {
  ATTACHMENT_HIT_LIMIT,
  CACHE_BODY_LIMIT,
  attachmentTextSearch,
  cacheIndexRows,
  tryLocalIndexSearch,
  tryOfflineFtsSearch,
} from "./localRoads";
import {
  cutRows,
  filterBySenderAndDates,
  imapFolder,
  joinRows,
  newestFirst,
  rowOfSummary,
} from "./resultRows";
import {
  dayRange,
  extensionsOf,
  imapDateCriteria,
  imapFlagCriteria,
  serverDateFilter,
  type DayRange,
  type SearchForm,
  type SearchTarget,
} from "./searchForm";
import { ftsTruncation, searchProgressText, searchState, type SearchResult } from "./searchState";
import {
  searchByFlags,
  searchByLabel,
  searchText,
  setLocalIndexResults,
  startSearch,
} from "./serverSearch";

export interface SearchScope {
  target: SearchTarget;
  /** The folders the form selects (never empty). */
  mailboxes: string[];
}

export interface ImapScope extends SearchScope {
  accountId: string;
}

const attachmentRange = (form: SearchForm) =>
  dayRange(form.attachmentDateFrom, form.attachmentDateTo);

function setAttachmentResult(
  rows: SearchResult[],
  form: SearchForm,
  range: DayRange | null,
  contentMatches: Record<string, string[]>,
): void {
  const { rows: shown, total } = cutRows(filterBySenderAndDates(rows, form.sender, range));
  if (total > shown.length) ftsTruncation.value = { shown: shown.length, total };
  setLocalIndexResults(shown, true, extensionsOf(form.types), contentMatches);
}

/**
 * The attachment part of the local roads: the engine index, then the text or
 * the name index, joined without duplicates.
 */
async function localAttachmentSearch(
  form: SearchForm,
  indexFolders: string[],
  ftsFolders: string[],
): Promise<void> {
  const extensions = extensionsOf(form.types);
  const content = form.content.trim();
  const name = form.fileName.trim();
  const range = attachmentRange(form);
  const filters: Record<string, unknown> = { hasAttachment: true };
  if (extensions.length) filters.attachmentExtensions = extensions;
  let rows = cacheIndexRows(
    { query: content || name, filters, sortField: "date", sortOrder: "desc" },
    indexFolders,
  );
  let contentMatches: Record<string, string[]> = {};
  const options = { limit: ATTACHMENT_HIT_LIMIT, range, extensions };
  if (content) {
    const found = await attachmentTextSearch(content, ftsFolders, options);
    rows = joinRows(rows, found.rows);
    contentMatches = found.contentMatches;
  } else if (name || extensions.length) {
    const found = await tryOfflineFtsSearch(name, ftsFolders, "AttachmentName", {
      ...options,
      headerRows: true,
    });
    rows = joinRows(rows, found);
  }
  setAttachmentResult(rows, form, range, contentMatches);
}

/** The local index road; false when it does not take this mode. */
function localIndexSearch(form: SearchForm, mailboxes: string[] | undefined): boolean {
  switch (form.mode) {
    case "text":
      setLocalIndexResults(
        searchLocal(form.text.trim(), {
          field: (form.field || undefined) as SearchField | undefined,
          mailboxes,
        }),
      );
      return true;
    case "labels":
      setLocalIndexResults(searchByLabelLocal(form.label, mailboxes));
      return true;
    case "flags":
      setLocalIndexResults(searchByFlagsLocal(flagsOf(form), mailboxes));
      return true;
    case "date":
      return false;
    case "attachment": {
      const extensions = extensionsOf(form.types);
      const content = form.content.trim();
      const name = form.fileName.trim();
      let contentMatches: Record<string, string[]> = {};
      let rows: SearchResult[];
      if (content) {
        rows = searchLocal(content, { field: "Attachment", mailboxes });
        contentMatches = getLastContentMatches();
      } else if (name) {
        rows = searchLocal(name, { field: "AttachmentName", mailboxes });
      } else if (extensions.length) {
        rows = searchLocal(extensions.join(" "), { field: "AttachmentName", mailboxes });
      } else {
        rows = searchByFlagsLocal({ hasAttachment: true }, mailboxes);
      }
      const kept = filterBySenderAndDates(rows, form.sender, attachmentRange(form));
      setLocalIndexResults(kept, true, extensions, contentMatches);
      return true;
    }
  }
}

const flagsOf = (form: SearchForm) => ({
  unread: form.unread,
  flagged: form.flagged,
  hasAttachment: form.hasAttachment,
});

async function cacheSearch(form: SearchForm, scope: SearchScope, all: boolean): Promise<void> {
  const folders = all ? [] : scope.mailboxes;
  const sorted = { sortField: "date", sortOrder: "desc" };
  const road = async (options: Record<string, unknown>) => {
    const rows = await tryLocalIndexSearch({ ...sorted, ...options }, folders, true);
    if (rows) setLocalIndexResults(rows);
  };
  switch (form.mode) {
    case "text":
      return road({ query: form.text.trim() });
    case "labels":
      return road({ filters: { labels: [form.label] } });
    case "flags": {
      const filters: Record<string, unknown> = {};
      if (form.unread) filters.read = false;
      if (form.flagged) filters.flagged = true;
      if (form.hasAttachment) filters.hasAttachment = true;
      return road({ filters });
    }
    case "date": {
      const range = dayRange(form.dateFrom, form.dateTo);
      return road({ filters: { dateFrom: range?.start, dateTo: range?.end } });
    }
    case "attachment":
      return localAttachmentSearch(form, folders, folders);
  }
}

/** The server's attachment filter: the first of content, types, name, any attachment. */
function serverAttachmentFilter(form: SearchForm): { filter: string; filterField: string } {
  const content = form.content.trim();
  const extensions = extensionsOf(form.types);
  const name = form.fileName.trim();
  if (content) return { filter: content, filterField: "AttachmentContent" };
  if (extensions.length) return { filter: extensions.join(","), filterField: "Attachment" };
  if (name) return { filter: name, filterField: "Attachment" };
  return { filter: "$HasAttachment", filterField: "FLAGS" };
}

// The server's attachment search takes no dates: each arrival of its hits is
// filtered here, until the next search.
let serverDates: DayRange | null = null;
watch(
  () => searchState.results,
  (results) => {
    if (!serverDates || !searchState.isAttachmentSearch) return;
    const kept = filterBySenderAndDates(results, "", serverDates);
    if (kept.length < results.length) searchState.results = kept;
  },
);

async function serverRoad(form: SearchForm, mailboxes: string[]): Promise<void> {
  switch (form.mode) {
    case "text":
      await searchText(form.text.trim(), form.field, mailboxes);
      return;
    case "labels":
      await searchByLabel(form.label, mailboxes);
      return;
    case "flags":
      await searchByFlags(flagsOf(form), mailboxes);
      return;
    case "date": {
      const range = dayRange(form.dateFrom, form.dateTo);
      if (!range) return;
      await startSearch({ filter: serverDateFilter(range), filterField: "Date", mailboxes });
      return;
    }
    case "attachment": {
      const sender = form.sender.trim();
      serverDates = attachmentRange(form);
      await startSearch({
        ...serverAttachmentFilter(form),
        mailboxes,
        fromFilter: sender || undefined,
        isAttachmentSearch: true,
        attachmentExtensionFilter: extensionsOf(form.types),
      });
      return;
    }
  }
}

/** A search of the server account; the panel has closed already. */
export async function searchServerAccount(
  form: SearchForm,
  scope: SearchScope,
  all: boolean,
): Promise<void> {
  ftsTruncation.value = null;
  serverDates = null;
  searchProgressText.value = "Searching…";
  try {
    if (scope.target === "localIndex" && localIndexSearch(form, all ? undefined : scope.mailboxes))
      return;
    if (scope.target === "cache") return await cacheSearch(form, scope, all);
    await serverRoad(form, scope.mailboxes);
  } catch (err) {
    console.error("[SearchPanel] Search error:", err);
  } finally {
    searchProgressText.value = "";
  }
}

// ---- external IMAP accounts

const IMAP_FIELDS: Record<string, string> = {
  Subject: "subject",
  From: "from",
  To: "to",
  Body: "body",
};

/** Runs a bridge search in every mailbox; one mailbox failing spares the others. */
async function perMailbox(
  scope: ImapScope,
  search: (mailbox: string) => Promise<MessageSummary[]>,
): Promise<SearchResult[]> {
  const rows: SearchResult[] = [];
  for (const mailbox of scope.mailboxes) {
    try {
      for (const summary of await search(mailbox))
        rows.push(rowOfSummary(scope.accountId, mailbox, summary));
    } catch (err) {
      console.error(`[SearchPanel] IMAP search in ${mailbox} failed:`, err);
    }
  }
  return rows;
}

async function imapText(form: SearchForm, scope: ImapScope, folders: string[]) {
  const text = form.text.trim();
  const account = scope.accountId;
  if (scope.target === "server" || (form.field && form.field !== "Body")) {
    const field = IMAP_FIELDS[form.field] ?? null;
    return perMailbox(scope, (mailbox) => imapApi.searchMessages(account, text, mailbox, field));
  }
  let rows = await tryOfflineFtsSearch(text, folders, form.field, {
    headerRows: true,
    limit: CACHE_BODY_LIMIT,
  });
  const total = await bodySearchCount(text);
  if (total > rows.length) ftsTruncation.value = { shown: rows.length, total };
  if (!form.field) {
    const more = await perMailbox(scope, (mailbox) =>
      imapApi.searchMessages(account, text, mailbox, null),
    );
    rows = joinRows(rows, more);
  }
  return rows;
}

/** A search of the active external account; rows always in the IMAP form. */
export async function searchImapAccount(form: SearchForm, scope: ImapScope): Promise<void> {
  const account = scope.accountId;
  const folders = scope.mailboxes.map((mailbox) => imapFolder(account, mailbox));
  ftsTruncation.value = null;
  serverDates = null;
  try {
    switch (form.mode) {
      case "text":
        setLocalIndexResults(newestFirst(await imapText(form, scope, folders)));
        return;
      case "attachment":
        await localAttachmentSearch(form, folders, folders);
        return;
      case "flags": {
        const criteria = imapFlagCriteria(form.unread, form.flagged);
        let rows = await perMailbox(scope, (mailbox) =>
          criteria
            ? imapApi.searchMessages(account, criteria, mailbox, "raw")
            : imapApi.getMessages(account, mailbox, 999999),
        );
        if (form.hasAttachment) rows = rows.filter((row) => row.hasAttachment);
        setLocalIndexResults(newestFirst(rows));
        return;
      }
      case "date": {
        const range = dayRange(form.dateFrom, form.dateTo);
        if (!range) return;
        const criteria = imapDateCriteria(range);
        const rows = await perMailbox(scope, (mailbox) =>
          imapApi.searchMessages(account, criteria, mailbox, "raw"),
        );
        setLocalIndexResults(newestFirst(rows));
        return;
      }
      case "labels":
        return;
    }
  } catch (err) {
    console.error("[SearchPanel] Search error:", err);
  } finally {
    searchProgressText.value = "";
  }
}
