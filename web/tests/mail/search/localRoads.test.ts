import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emptyForm, type SearchForm } from "../../../src/mail/search/searchForm";
import { searchServerAccount } from "../../../src/mail/search/runSearch";
import { clearFolderIndex, indexEmails } from "../../../src/mail/cache/engineIndex";
import { cacheInit } from "../../../src/core/engine";
import { setCacheUsername } from "../../../src/mail/cache/cacheUser";
import {
  ftsTruncation,
  resetSearchState,
  searchProgressText,
  searchState,
} from "../../../src/mail/search/searchState";
import {
  cacheDesktopEmails,
  closeDesktopCache,
  initDesktopCache,
} from "../../../src/mail/cache/desktopCache";
import { useEngine } from "../../helpers/engineFiles";
import { installFakeCacheFiles } from "../../helpers/fakeCacheFiles";
import { freshIndexedDB } from "../../helpers/fakeIndexedDB";
import { installFakeShell } from "../../helpers/fakeShell";

useEngine();

let shell: ReturnType<typeof installFakeShell>;
const progress: string[] = [];
beforeEach(() => {
  freshIndexedDB();
  resetSearchState();
  shell = installFakeShell();
  progress.length = 0;
});
afterEach(() => shell.uninstall());

const headers = (subject: string, from: string, date: string, files: string[] = []) =>
  JSON.stringify({
    headers: { Subject: subject, From: from, Date: date },
    attachments: files.map((filename, i) => ({ partId: String(i + 2), filename })),
  });

const form = (patch: Partial<SearchForm>): SearchForm => ({ ...emptyForm(), ...patch });
const cache = (mailboxes = ["INBOX"]) => ({ target: "cache" as const, mailboxes });
const argsOf = (command: string) =>
  shell.calls.filter((call) => call.command === command).map((call) => call.args);

describe("the cache road", () => {
  it("looks the whole text up in the body index whatever field is chosen", async () => {
    shell.answer("offline_body_search", () => [
      { folder: "INBOX", uid: "1", headers_json: headers("Budget", "a@x", "20260101T090000Z") },
      { folder: "Archive", uid: "2", headers_json: headers("Old", "a@x", "20250101T090000Z") },
      { folder: "INBOX", uid: "3", headers_json: headers("Plan", "b@x", "20260102T090000Z") },
    ]);
    shell.answer("offline_body_search_count", () => 700);
    await searchServerAccount(form({ text: "budget", field: "Subject" }), cache(), false);

    expect(argsOf("offline_body_search")).toEqual([
      expect.objectContaining({ query: "budget", limit: 500 }),
    ]);
    expect(argsOf("offline_body_search_count")).toEqual([
      expect.objectContaining({ query: "budget" }),
    ]);
    // One folder chosen: the other folder's hit is not a row.
    expect(searchState.results.map((row) => row.subject)).toEqual(["Budget", "Plan"]);
    expect(ftsTruncation.value).toEqual({ shown: 2, total: 700 });
    expect(searchProgressText.value).toBe("");
  });

  it.each(["America/Los_Angeles", "UTC", "Asia/Tokyo"])(
    "finds indexed mail by a whole local day and by label in %s",
    async (timeZone) => {
      const zone = process.env.TZ;
      process.env.TZ = timeZone;
      try {
        // Labels are the keywords among the flags.
        const entry = (uid: string, date: Date, labels: string[] = []) => ({
          uid,
          date,
          subject: `Mail ${uid}`,
          from: "Ann <ann@x>",
          flags: ["Seen", ...labels],
        });
        cacheInit("ann");
        setCacheUsername("ann");
        // The edges of 2 January on the user's clock, and one millisecond outside.
        indexEmails("INBOX", [
          entry("1", new Date(2026, 0, 2, 0, 0, 0, 0), ["$Label1"]),
          entry("2", new Date(2026, 0, 2, 23, 59, 59, 999)),
          entry("3", new Date(2026, 0, 1, 23, 59, 59, 999), ["$Label1"]),
          entry("4", new Date(2026, 0, 3, 0, 0, 0, 0)),
        ]);
        indexEmails("Archive", [entry("9", new Date(2026, 0, 2, 12), ["$Label1"])]);
        shell.answer("offline_body_search", () => []);

        const uids = () => searchState.results.map((row) => `${row.mailbox}:${row.uid}`);
        const oneDay = { mode: "date" as const, dateFrom: "2026-01-02", dateTo: "2026-01-02" };
        await searchServerAccount(form(oneDay), cache(), false);
        expect(uids()).toEqual(["INBOX:2", "INBOX:1"]);
        await searchServerAccount(form(oneDay), cache(["INBOX", "Archive"]), false);
        expect(uids()).toEqual(["INBOX:2", "Archive:9", "INBOX:1"]);

        await searchServerAccount(form({ mode: "labels", label: "$Label1" }), cache(), false);
        expect(uids()).toEqual(["INBOX:1", "INBOX:3"]);
        // Every folder: the label query is not narrowed.
        await searchServerAccount(form({ mode: "labels", label: "$Label1" }), cache(), true);
        expect(uids()).toEqual(["Archive:9", "INBOX:1", "INBOX:3"]);
      } finally {
        clearFolderIndex("INBOX");
        clearFolderIndex("Archive");
        process.env.TZ = zone;
      }
    },
  );

  it("joins index and text rows once each, by sender and dates, newest first, cut at 500", async () => {
    const hits = [
      { folder: "INBOX", uid: "1", filename: "a.pdf" },
      { folder: "INBOX", uid: "1", filename: "b.pdf" },
      { folder: "INBOX", uid: "1", filename: "a.pdf" },
      ...Array.from({ length: 600 }, (_, i) => ({
        folder: "INBOX",
        uid: String(100 + i),
        filename: "c.pdf",
      })),
    ].map((hit) => ({
      ...hit,
      headers_json:
        hit.uid === "1"
          ? headers("Contract", "Bob <bob@x>", "20260105T100000Z", ["a.pdf", "b.pdf"])
          : headers(`Note ${hit.uid}`, "Ann <ann@x>", "20260103T100000Z"),
    }));
    shell.answer("offline_attachment_text_search_full", () => hits);

    await searchServerAccount(
      form({ mode: "attachment", content: "contract", types: ["pdf"] }),
      cache(),
      false,
    );
    expect(argsOf("offline_attachment_text_search_full")).toEqual([
      { query: "contract", limit: 20000, folders: ["INBOX"], extensions: ["pdf"] },
    ]);
    expect(searchState.isAttachmentSearch).toBe(true);
    expect(searchState.attachmentExtensionFilter).toEqual(["pdf"]);
    expect(searchState.attachmentContentMatches["INBOX:1"]).toEqual(["a.pdf", "b.pdf"]);
    expect(searchState.results).toHaveLength(500);
    expect(searchState.results[0].subject).toBe("Contract");
    expect(ftsTruncation.value).toEqual({ shown: 500, total: 601 });

    await searchServerAccount(
      form({
        mode: "attachment",
        content: "contract",
        sender: "BOB",
        attachmentDateFrom: "2026-01-05",
        attachmentDateTo: "2026-01-05",
      }),
      cache(),
      true,
    );
    expect(argsOf("offline_attachment_text_search_full").at(-1)).toMatchObject({ folders: null });
    expect(searchState.results.map((row) => row.uid)).toEqual(["1"]);
    expect(ftsTruncation.value).toBeNull();
  });

  it("logs a failing road, which adds no rows, and clears the progress", async () => {
    shell.fail("offline_attachment_text_search_full", "no such command");
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await searchServerAccount(form({ mode: "attachment", content: "contract" }), cache(), false);
    expect(errors.mock.calls.map((call) => String(call[0]))).toContain(
      "[SearchPanel] Attachment text search failed:",
    );
    expect(searchState.results).toEqual([]);
    expect(searchState.finished).toBe(true);
    expect(searchProgressText.value).toBe("");
  });
});

describe("the full-text road in the desktop program", () => {
  it("takes rows from the desktop cache where it holds the message, else from the hit", async () => {
    shell.uninstall();
    const files = installFakeCacheFiles();
    try {
      cacheInit("ann");
      setCacheUsername("ann");
      expect(await initDesktopCache("ann")).toBe(true);
      cacheDesktopEmails("INBOX", [
        {
          uid: "7",
          subject: "Budget (cached)",
          from: "Cara <cara@x>",
          date: "2026-01-04T08:00:00Z",
          flags: ["Seen", "Flagged", "$Label2"],
          size: 10,
        },
      ]);
      files.answer("offline_body_search", () => [
        { folder: "INBOX", uid: "7", headers_json: headers("Budget", "a@x", "20260104T080000Z") },
        { folder: "INBOX", uid: "8", headers_json: headers("Plan", "b@x", "20260102T090000Z") },
      ]);
      files.answer("offline_body_search_count", () => 2);
      await searchServerAccount(form({ text: "budget" }), cache(), false);
      const rows = searchState.results.map((row) => [
        row.uid,
        row.subject,
        row.flagged,
        row.labels,
      ]);
      expect(rows).toEqual([
        ["7", "Budget (cached)", true, ["$Label2"]],
        ["8", "Plan", false, []],
      ]);
    } finally {
      await closeDesktopCache();
      clearFolderIndex("INBOX");
      files.remove();
      shell = installFakeShell();
    }
  });
});
