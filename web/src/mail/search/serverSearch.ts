// Server search: a "multimailboxsearch" task on the server, its events
// arriving through the long poll (counts per mailbox, the end, pages of
// hits), one task at a time.

import { registerCleanup } from "../../core/cleanup";
import { getZENROClient } from "../../core/client";
import { parseOVKDictionary, processResultMessage } from "../../core/engine";
import { getErrorMessage } from "../../core/errors";
import { escapeXml, type ZENROElement } from "../../core/xml";
import { resetSearchState, resultKey, searchState, type SearchResult } from "./searchState";

export interface SearchParams {
  filter: string;
  filterField?: string;
  mailboxes?: string[];
  msgFields?: string[];
  fromFilter?: string;
  toFilter?: string;
  isAttachmentSearch?: boolean;
  attachmentExtensionFilter?: string[];
}

const PROGRAM = "multimailboxsearch";
const DEFAULT_MAILBOXES = ["$AllMail"];
const DEFAULT_FIELDS = ["From", "To", "Subject", "Date", "Size", "FLAGS"];
const TIMEOUT_MS = 60_000;
const QUIET_WARNING_MS = 5_000;
const TASK_REF_GRACE_MS = 500;

// What the running search holds besides the state: subscriptions and timers.
const offs: Array<() => void> = [];
const timers: ReturnType<typeof setTimeout>[] = [];
let heardEvent = false;
// Bumped whenever a search is dropped, so that a start still waiting for its
// reply knows it was overtaken.
let generation = 0;

function newSetName(): string {
  const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36));
  return `search_${Date.now()}_${random.join("")}`;
}

function detach(): void {
  generation += 1;
  for (const off of offs.splice(0)) off();
  for (const timer of timers.splice(0)) clearTimeout(timer);
}

function clearTimeouts(): void {
  for (const timer of timers.splice(0)) clearTimeout(timer);
}

/** Stops the running task on the server; errors do not matter here. */
async function killTask(): Promise<void> {
  const taskRef = searchState.taskRef;
  if (!taskRef) return;
  try {
    await getZENROClient().request("taskKill", { taskRef });
  } catch (err) {
    console.log("[Search] taskKill failed (ignored):", getErrorMessage(err));
  }
}

function readPayload(element: ZENROElement): unknown {
  const text = element._text || (typeof element.data === "string" ? element.data : "");
  return JSON.parse(text) as unknown;
}

// The keys of the hits listed so far; kept beside the reactive list so that a
// page does not read the whole list back through its proxies.
const listed = new Set<string>();

function addHits(raw: unknown[]): void {
  const page = raw.map((message) => processResultMessage<SearchResult>(message));
  if (!searchState.receivedFirstResults) {
    searchState.results = [];
    searchState.receivedFirstResults = true;
    listed.clear();
  }
  const added: SearchResult[] = [];
  for (const hit of page) {
    const key = resultKey(hit);
    if (listed.has(key)) continue;
    listed.add(key);
    added.push(hit);
  }
  if (added.length) searchState.results = [...searchState.results, ...added];
}

async function fetchResults(taskRef: string, length: number): Promise<void> {
  try {
    await getZENROClient().request("taskSendEvent", {
      taskRef,
      eventName: "getSearchResult",
      body: `<subKey key="start">0</subKey><subKey key="length">${length}</subKey>`,
    });
  } catch (err) {
    console.error("[Search] getSearchResult failed:", err);
    if (searchState.taskRef !== taskRef) return;
    searchState.loading = false;
    searchState.error = "Failed to fetch results";
  }
}

function onReport(payload: Record<string, unknown>): void {
  if (payload.finished === true) {
    searchState.finished = true;
    clearTimeouts();
    if (searchState.resultsCount > 0) {
      void fetchResults(searchState.taskRef!, searchState.resultsCount);
    } else {
      searchState.results = [];
      searchState.loading = false;
    }
  } else if (payload.closed === true) {
    void closeSearch();
  } else if (Array.isArray(payload.data)) {
    addHits(payload.data);
    if (searchState.results.length >= searchState.resultsCount || payload.bottom)
      searchState.loading = false;
  } else if (payload.mailbox !== undefined && typeof payload.count === "number") {
    searchState.resultsCount += payload.count;
  }
  // {nextMailbox} only tells where the server is; nothing to show.
}

function onTaskEvent(element: ZENROElement): void {
  if (!searchState.taskRef || element.taskRef !== searchState.taskRef) return;
  heardEvent = true;
  const name = element.eventName;
  try {
    if (name === "reportSearchResult") {
      onReport(readPayload(element) as Record<string, unknown>);
    } else if (name === "searchResult") {
      const { messages } = readPayload(element) as { messages?: unknown[] };
      addHits(messages ?? []);
      searchState.loading = false;
    } else if (name === "mmIndexResult") {
      const lists = parseOVKDictionary(element._text ?? "") as Record<string, number[]>;
      for (const uids of Object.values(lists)) searchState.resultsCount += uids.length;
    } else if (name === "searchFinished" || name === "searchComplete") {
      searchState.finished = true;
      searchState.loading = false;
      clearTimeouts();
    } else if (name === "searchError") {
      const data = typeof element.data === "string" ? element.data : "";
      searchState.error = element._text || data || "Search failed";
      searchState.loading = false;
    }
  } catch (err) {
    console.warn(`[Search] unreadable ${String(name)} event ignored:`, err);
  }
}

function taskRefOfReply(data: ZENROElement[]): string | null {
  const carrier = data.find((element) => typeof element.taskRef === "string");
  return carrier ? (carrier.taskRef as string) : null;
}

function armTimers(): void {
  timers.push(
    setTimeout(() => {
      if (searchState.active && !searchState.finished) {
        searchState.error = "Search timed out";
        searchState.loading = false;
      }
    }, TIMEOUT_MS),
    setTimeout(() => {
      if (!heardEvent && searchState.results.length === 0)
        console.warn("[Search] no task event after 5 s");
    }, QUIET_WARNING_MS),
  );
}

/** Starts a server search; the previous one's task is killed first. */
export async function startSearch(
  params: SearchParams,
): Promise<{ taskRef: string; setName: string }> {
  if (!params.filter) throw new Error("Search filter is required");
  await killTask();
  detach();
  const mine = generation;
  heardEvent = false;

  const setName = newSetName();
  Object.assign(searchState, {
    loading: true,
    finished: false,
    error: null,
    taskRef: null,
    setName,
    resultsCount: 0,
    isAttachmentSearch: Boolean(params.isAttachmentSearch) || params.filterField === "Attachment",
    attachmentExtensionFilter: params.attachmentExtensionFilter ?? [],
    attachmentContentMatches: {},
    receivedFirstResults: false,
  });

  try {
    const client = getZENROClient();
    let announced: string | null = null;
    offs.push(
      client.onAsync("taskEvent", onTaskEvent),
      client.onAsync("taskCreated", (element) => {
        if (!searchState.taskRef && typeof element.taskRef === "string")
          announced = element.taskRef;
      }),
    );
    const query: Record<string, unknown> = {
      filter: params.filter,
      filterField: params.filterField ?? "",
      mailbox: params.mailboxes ?? DEFAULT_MAILBOXES,
      msgFields: params.msgFields ?? DEFAULT_FIELDS,
    };
    if (params.fromFilter) query.fromFilter = params.fromFilter;
    if (params.toFilter) query.toFilter = params.toFilter;
    const param = { sessionid: client.getSessionId(), setName, query };
    const { data } = await client.request("taskStart", {
      programName: PROGRAM,
      body: "<param>" + escapeXml(JSON.stringify(param)) + "</param>",
    });
    let taskRef = announced ?? taskRefOfReply(data);
    if (!taskRef) {
      await new Promise((resolve) => setTimeout(resolve, TASK_REF_GRACE_MS));
      taskRef = announced;
    }
    if (!taskRef) throw new Error("No task reference returned");
    if (mine !== generation) {
      // Another search or a close came first: this task is nobody's.
      void client.request("taskKill", { taskRef }).catch(() => undefined);
      return { taskRef, setName };
    }
    searchState.taskRef = taskRef;
    searchState.active = true;
    armTimers();
    return { taskRef, setName };
  } catch (err) {
    if (mine !== generation) throw err;
    detach();
    searchState.loading = false;
    searchState.error = getErrorMessage(err, "Failed to start search");
    throw err;
  }
}

/** Stops the task and forgets the search. */
export async function closeSearch(): Promise<void> {
  await killTask();
  detach();
  resetSearchState();
}

export function searchText(text: string, field?: string, mailboxes?: string[]) {
  return startSearch({
    filter: text,
    filterField: field ?? "",
    mailboxes: mailboxes ?? DEFAULT_MAILBOXES,
  });
}

export function searchByLabel(flag: string, mailboxes?: string[]) {
  return startSearch({ filter: flag, filterField: "FLAGS", mailboxes });
}

export function searchByFlags(
  wanted: { unread?: boolean; flagged?: boolean; hasAttachment?: boolean },
  mailboxes?: string[],
) {
  const terms: string[] = [];
  if (wanted.unread) terms.push("!Seen");
  if (wanted.flagged) terms.push("Flagged");
  if (wanted.hasAttachment) terms.push("$HasAttachment");
  if (!terms.length) throw new Error("At least one flag must be specified");
  return startSearch({ filter: terms.join(","), filterField: "FLAGS", mailboxes });
}

/** Shows a local search's hits as a finished search, stopping a server task. */
export function setLocalIndexResults(
  results: SearchResult[],
  isAttachmentSearch = false,
  extensions: string[] = [],
  contentMatches: Record<string, string[]> = {},
): void {
  void killTask();
  detach();
  Object.assign(searchState, {
    active: true,
    loading: false,
    finished: true,
    error: null,
    taskRef: null,
    resultsCount: results.length,
    results,
    isAttachmentSearch,
    attachmentExtensionFilter: extensions,
    attachmentContentMatches: contentMatches,
    receivedFirstResults: true,
  });
}

// Logout: the session is gone, so nothing is sent.
registerCleanup("search", () => {
  detach();
  resetSearchState();
});
