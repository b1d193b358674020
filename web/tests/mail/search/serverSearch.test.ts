import { describe, expect, it, vi } from "vitest";
import { runCleanups } from "../../../src/core/cleanup";
import {
  closeSearch,
  removeFromSearchResults,
  resetSearchState,
  searchByFlags,
  searchByLabel,
  searchState,
  searchText,
  setLocalIndexResults,
  startSearch,
  type SearchResult,
} from "../../../src/mail/search";
import { useEngine } from "../../helpers/engineFiles";
import { sentItems, sentOps, signInMail } from "../../helpers/mailSession";
import { useZenroServer, waitFor } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

const settled = () => waitFor(() => !searchState.loading, "the search to settle");
const subjects = () => searchState.results.map((r) => r.subject).sort();
const taskParam = () => {
  const item = sentItems(server(), "taskStart").at(-1)!;
  return JSON.parse(item.children.find((c) => c.tag === "param")!.text) as {
    sessionid: string;
    setName: string;
    query: Record<string, unknown>;
  };
};
const resultRequests = () => sentItems(server(), "taskSendEvent");

async function signedIn() {
  const client = await signInMail(server());
  resetSearchState();
  server().search.killed.length = 0;
  return client;
}

/** Sends one event of the current task (as the server would). */
const emit = (eventName: string, payload: unknown) =>
  server().search.emit(searchState.taskRef!, eventName, payload);

describe("server search", () => {
  it("runs the task over all mailboxes and fetches the hits once it ends", async () => {
    const client = await signedIn();
    const started = await searchText("second");
    expect(started.setName).toMatch(/^search_\d+_[0-9a-z]{6}$/);
    expect(taskParam()).toEqual({
      sessionid: client.getSessionId(),
      setName: started.setName,
      query: {
        filter: "second",
        filterField: "",
        mailbox: ["$AllMail"],
        msgFields: ["From", "To", "Subject", "Date", "Size", "FLAGS"],
      },
    });
    expect(searchState).toMatchObject({ active: true, taskRef: started.taskRef });
    await settled();
    expect(searchState).toMatchObject({ finished: true, error: null, resultsCount: 2 });
    expect(subjects()).toEqual(["Lunch on Friday?", "Quarterly report"]);
    const report = searchState.results.find((r) => r.subject === "Quarterly report")!;
    expect(report).toMatchObject({ mailbox: "INBOX", flagged: true, read: false });
    expect(report.date).toBeInstanceOf(Date);
    const [request] = resultRequests();
    expect(request.attrs).toMatchObject({ taskRef: started.taskRef, eventName: "getSearchResult" });
    expect(request.children.map((c) => [c.attrs.key, c.text])).toEqual([
      ["start", "0"],
      ["length", "2"],
    ]);
  });

  it("ends a search without hits with count 0 and no result request", async () => {
    await signedIn();
    await searchText("no-such-word-anywhere");
    await settled();
    expect(searchState).toMatchObject({ finished: true, resultsCount: 0, results: [] });
    expect(sentOps(server())).not.toContain("taskSendEvent");
  });

  it("lists a message that two pages hold once, and adds mmIndexResult counts", async () => {
    await signedIn();
    server().switches.searchNeverEnds = true;
    server().switches.taskEvents = false;
    await searchText("anything");
    const hit = { uid: "7", mailbox: "INBOX", Subject: "Same", FLAGS: "Seen" };
    emit("mmIndexResult", '{"INBOX"=(7,8),"Work"=(3)}');
    await waitFor(() => searchState.resultsCount === 3, "the index counts");
    emit("reportSearchResult", { data: [hit] });
    emit("reportSearchResult", { data: [hit, { ...hit, uid: "8" }] });
    await waitFor(() => searchState.results.length === 2, "both pages");
    expect(searchState.loading).toBe(true);
    emit("reportSearchResult", { data: [{ ...hit, mailbox: "Work", uid: "7" }], bottom: true });
    await settled();
    expect(searchState.results.map((r) => `${r.mailbox}:${r.uid}`)).toEqual([
      "INBOX:7",
      "INBOX:8",
      "Work:7",
    ]);
  });

  it("kills the first task on a second search and shows its hits until the new first page", async () => {
    await signedIn();
    const first = await searchText("welcome");
    await settled();
    expect(subjects()).toEqual(["Welcome aboard"]);

    server().switches.searchNeverEnds = true;
    const second = await searchText("quarterly", "Subject");
    expect(server().search.killed).toEqual([first.taskRef]);
    expect(second.taskRef).not.toBe(first.taskRef);
    await waitFor(() => searchState.resultsCount === 1, "the new count");
    expect(subjects()).toEqual(["Welcome aboard"]);
    expect(searchState.loading).toBe(true);

    emit("reportSearchResult", { finished: true });
    await settled();
    expect(subjects()).toEqual(["Quarterly report"]);
  });

  it("asks for unread and flagged messages on FLAGS, and labels likewise", async () => {
    await signedIn();
    await searchByFlags({ unread: true, flagged: true });
    expect(taskParam().query).toMatchObject({ filter: "!Seen,Flagged", filterField: "FLAGS" });
    await settled();
    expect(subjects()).toEqual(["Quarterly report"]);

    await searchByLabel("$Label2", ["Work"]);
    expect(taskParam().query).toMatchObject({
      filter: "$Label2",
      filterField: "FLAGS",
      mailbox: ["Work"],
    });
    expect(() => searchByFlags({})).toThrow("At least one flag must be specified");
    await expect(startSearch({ filter: "" })).rejects.toThrow("Search filter is required");
  });

  it("sends the sender and recipient filters only when given, and marks attachment searches", async () => {
    await signedIn();
    await startSearch({ filter: "<b>&pdf", filterField: "Attachment", fromFilter: "bob" });
    expect(taskParam().query).toMatchObject({ filter: "<b>&pdf", fromFilter: "bob" });
    expect(taskParam().query).not.toHaveProperty("toFilter");
    expect(searchState.isAttachmentSearch).toBe(true);
  });

  it("times out a task that never ends after 60 s", async () => {
    await signedIn();
    server().switches.searchNeverEnds = true;
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await searchText("second");
    await waitFor(() => searchState.resultsCount === 2, "the counts");
    vi.advanceTimersByTime(59_000);
    expect(searchState.error).toBeNull();
    vi.advanceTimersByTime(1_500);
    expect(searchState).toMatchObject({ error: "Search timed out", loading: false });
  });

  it("reports failures of the result request, of the search and of the start", async () => {
    await signedIn();
    server().switches.opErrorText = { taskSendEvent: "no such task" };
    await searchText("second");
    await settled();
    expect(searchState.error).toBe("Failed to fetch results");

    server().switches.searchNeverEnds = true;
    await searchText("second");
    emit("searchError", "");
    await settled();
    expect(searchState.error).toBe("Search failed");
    await searchText("second");
    emit("searchError", "index is rebuilding");
    await waitFor(() => searchState.error !== null, "the error");
    expect(searchState.error).toBe("index is rebuilding");

    server().switches.taskPrograms = [];
    await expect(searchText("second")).rejects.toThrow("is not available");
    expect(searchState).toMatchObject({
      loading: false,
      error: expect.stringContaining("program"),
    });
  });

  it("answers a start without a task reference with an error", async () => {
    await signedIn();
    server().handlers.taskStart = ({ id }) => `<response id="${id}"/>`;
    await expect(searchText("x")).rejects.toThrow("No task reference returned");
    expect(searchState.error).toBe("No task reference returned");
  });

  it("ignores events of other tasks and unreadable payloads", async () => {
    const client = await signedIn();
    server().switches.searchNeverEnds = true;
    await searchText("second");
    server().pushAsync(
      client.getSessionId(),
      '<taskEvent taskRef="other" eventName="searchError">boom</taskEvent>',
    );
    emit("reportSearchResult", "{not json");
    emit("reportSearchResult", { mailbox: "Work", count: 5 });
    await waitFor(() => searchState.resultsCount === 7, "the last count");
    expect(searchState.error).toBeNull();
    expect(console.warn).toHaveBeenCalledWith(
      "[Search] unreadable reportSearchResult event ignored:",
      expect.any(SyntaxError),
    );
  });

  it("kills the task of a start that a close overtook", async () => {
    await signedIn();
    server().switches.searchNeverEnds = true;
    server().switches.hangMs = 200;
    const starting = searchText("second");
    await new Promise((resolve) => setTimeout(resolve, 50));
    await closeSearch();
    server().switches.hangMs = 0;
    const { taskRef } = await starting;
    await waitFor(() => server().search.killed.includes(taskRef), "the kill");
    expect(searchState).toMatchObject({ active: false, taskRef: null, loading: false });
  });

  it("kills the task on close, sends nothing at logout", async () => {
    await signedIn();
    server().switches.searchNeverEnds = true;
    const { taskRef } = await searchText("second");
    await closeSearch();
    expect(server().search.killed).toEqual([taskRef]);
    expect(searchState).toMatchObject({ active: false, taskRef: null, results: [] });

    await searchText("second");
    const before = sentOps(server()).length;
    await runCleanups();
    expect(sentOps(server()).slice(before)).not.toContain("taskKill");
    expect(searchState.active).toBe(false);
  });

  it("shows local results as a finished search and drops removed hits", async () => {
    await signedIn();
    server().switches.searchNeverEnds = true;
    const { taskRef } = await searchText("second");
    const hit = (uid: string) =>
      ({ uid, mailbox: "INBOX", subject: uid, flags: [], labels: [] }) as unknown as SearchResult;
    setLocalIndexResults([hit("1"), hit("2")], true, ["pdf"], { "INBOX:1": ["a.pdf"] });
    await waitFor(() => server().search.killed.includes(taskRef), "the kill");
    expect(searchState).toMatchObject({
      active: true,
      loading: false,
      finished: true,
      resultsCount: 2,
      isAttachmentSearch: true,
      attachmentExtensionFilter: ["pdf"],
      attachmentContentMatches: { "INBOX:1": ["a.pdf"] },
    });
    removeFromSearchResults("INBOX", [1]);
    expect(searchState.results.map((r) => r.uid)).toEqual(["2"]);
  });
});
