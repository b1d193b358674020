import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readDate, readFlags } from "../../../src/mail/localindex/columns";
import * as q from "../../../src/mail/localindex/queries";
import type { SqlDatabase } from "../../../src/mail/localindex/sqlJs";
import { openIndexFile } from "../../helpers/sqlJsNode";

let db: SqlDatabase;
beforeEach(async () => {
  db = await openIndexFile("mail.db");
});
afterEach(() => db.close());

const keys = (hits: Array<{ mailbox: string; uid: string }>) =>
  hits.map((h) => `${h.mailbox}:${h.uid}`).sort();

describe("column rules", () => {
  it.each([
    ["Seen Flagged", ["Seen", "Flagged"]],
    ["Seen,$Label1, Answered", ["Seen", "$Label1", "Answered"]],
    ["SAFT................", ["Seen", "Answered", "Flagged", "Draft"]],
    ["S.F.................", ["Seen", "Flagged"]],
    [".A.T................x", ["Answered", "Draft"]],
    ["SAFT", ["SAFT"]], // too short to be a positional code
    ["", []],
    [null, []],
  ])("reads the flags %j", (value, flags) => {
    expect(readFlags(value)).toEqual(flags);
  });

  it.each([
    [1767999000, "2026-01-09T22:50:00.000Z"],
    [946_684_801, "2000-01-01T00:00:01.000Z"],
    [946_684_800, undefined],
    [4_102_444_800, undefined],
    [0, undefined],
    [-5, undefined],
    ["2026-01-12T08:00:00Z", "2026-01-12T08:00:00.000Z"],
    ["1999-12-31T00:00:00Z", undefined],
    ["2024", undefined],
    ["yesterday", undefined],
    [null, undefined],
  ])("reads the date %j", (value, iso) => {
    expect(readDate(value)?.toISOString()).toBe(iso);
  });
});

describe("searching the index", () => {
  it.each([
    ["quarterly", "", ["INBOX:1"]],
    ["subject:(meeting)", "", ["Sent Items:4"]],
    ["meeting", "Subject", ["Sent Items:4"]],
    ["subject", "Subject", []],
    ["bob.second@example.test", "From", ["INBOX:1"]],
    ["bob.second@example.test", "", ["INBOX:1", "Sent Items:4"]],
    ["bob.second@example.test", "To", ["Sent Items:4"]],
    ["budget.v2.xlsx", "", ["INBOX:3"]],
    ["new place", "Body", ["INBOX:2"]],
    ["AND or NOT near", "", []],
    ['"*():', "", []],
  ] as const)("finds %j in field %j", (query, field, expected) => {
    expect(keys(q.search(db, query, { field }))).toEqual(expected);
  });

  it("restricts to mailboxes and limits, newest first", () => {
    expect(keys(q.search(db, "ann", { mailboxes: ["Sent Items"] }))).toEqual(["Sent Items:4"]);
    expect(q.search(db, "ann", { mailboxes: ["$AllMail"] })).toHaveLength(5);
    // SQLite orders any text above any number, so the text date comes first.
    const two = q.search(db, "ann", { limit: 2 });
    expect(two.map((h) => h.subject)).toEqual(["Budget draft", "Lunch on Friday?"]);
  });

  it("finds attachment names by extension in any case, each message once", () => {
    expect(keys(q.search(db, "pdf", { field: "AttachmentName" }))).toEqual([
      "Archive:5",
      "INBOX:1",
    ]);
    expect(keys(q.search(db, "PDF txt", { field: "AttachmentName", limit: 2 }))).toHaveLength(2);
    expect(keys(q.search(db, "xlsx", { field: "AttachmentName", mailboxes: ["Archive"] }))).toEqual(
      [],
    );
  });

  it("finds attachment contents and names the files that matched", () => {
    const matches: Record<string, string[]> = {};
    const hits = q.search(db, "Twelve percent", { field: "Attachment" }, matches);
    expect(keys(hits)).toEqual(["INBOX:1"]);
    expect(matches).toEqual({ "INBOX:1": ["Report.PDF"] });
    // LIKE's wildcards in the query are plain characters.
    expect(q.search(db, "tr_vel", { field: "Attachment" })).toEqual([]);
  });

  it("falls back to the full-text column without an attachment text table", async () => {
    const old = await openIndexFile("mail-no-content.db");
    expect(keys(q.search(old, "contract", { field: "Attachment" }))).toEqual(["Archive:5"]);
    old.close();
  });

  it("reads rows into hits", () => {
    const [sent] = q.search(db, "meeting");
    expect(sent).toMatchObject({
      uid: "4",
      from: "ann@example.test",
      size: 0,
      date: undefined,
      flags: ["Seen", "Flagged", "$Label2"],
      read: true,
      flagged: true,
      hasAttachment: false,
      labels: ["$Label2"],
    });
    const [scan] = q.search(db, "scan.pdf");
    expect(scan).toMatchObject({ subject: "(No Subject)", hasAttachment: true, size: 99000 });
  });

  it("searches by flags, reading positional codes too", () => {
    expect(keys(q.searchByFlags(db, { unread: true, hasAttachment: true }))).toEqual([]);
    expect(keys(q.searchByFlags(db, { hasAttachment: true }, ["INBOX"]))).toEqual([
      "INBOX:1",
      "INBOX:3",
    ]);
    expect(keys(q.searchByFlags(db, { flagged: true }))).toEqual(["INBOX:3", "Sent Items:4"]);
    expect(keys(q.searchByFlags(db, { unread: true }, ["INBOX"]))).toEqual(["INBOX:2"]);
    expect(q.searchByFlags(db, {})).toEqual([]);
  });

  it("answers the mailbox views", () => {
    expect(q.mailboxCount(db, "INBOX")).toBe(3);
    expect(q.mailboxPage(db, "INBOX", 2, 5).map((h) => h.uid)).toEqual(["1"]);
    expect(q.mailboxStats(db)).toEqual([
      { mailbox: "Archive", total: 1, unread: 0 },
      { mailbox: "INBOX", total: 3, unread: 1 },
      { mailbox: "Sent Items", total: 1, unread: 0 },
    ]);
    expect(q.unreadCount(db, "INBOX")).toBe(1);
  });
});

describe("keeping the index in step", () => {
  it("stores flag lists sorted without removals and repeats, texts as given", () => {
    q.updateFlags(db, "INBOX", "2", ["Seen", "-Flagged", "$Label1", "Seen"]);
    q.updateFlags(db, "Sent Items", 4, "S.F.................");
    expect(q.search(db, "place")[0].flags).toEqual(["$Label1", "Seen"]);
    expect(q.search(db, "meeting")[0].flags).toEqual(["Seen", "Flagged"]);
  });

  it("binds every value: quotes in a mailbox or UID change nothing", () => {
    q.updateFlags(db, "INBOX' OR '1'='1", 1, "Hacked");
    expect(q.removeMessages(db, "INBOX", ["1) OR (1=1"])).toBe(0);
    q.removeMessages(db, "x' OR 'a'='a", [1, 2, 3]);
    expect(q.rowCount(db)).toBe(5);
    expect(q.searchByFlags(db, { flagged: true })).toHaveLength(2);
  });

  it("removes 1,200 UIDs in three slices, with their attachments", () => {
    const run = vi.spyOn(db, "run");
    const uids = Array.from({ length: 1200 }, (_, i) => String(i + 1));
    expect(q.removeMessages(db, "INBOX", uids)).toBe(3);
    const deletes = run.mock.calls.filter(([sql]) => sql.startsWith("DELETE FROM mail"));
    expect(deletes.map(([, params]) => params!.length)).toEqual([501, 501, 201]);
    expect(q.mailboxCount(db, "INBOX")).toBe(0);
    expect(q.search(db, "pdf", { field: "AttachmentName" }).map((h) => h.mailbox)).toEqual([
      "Archive",
    ]);
  });
});

describe("checking a stored copy", () => {
  it.each([
    ["mail.db", null],
    ["mail-old-flags.db", "old flag codes"],
    ["mail-no-size.db", "no size column"],
    ["mail-no-mailbox.db", "rows without a mailbox"],
    ["mail-no-content.db", "no attachment contents"],
  ])("%s", async (file, reason) => {
    const copy = await openIndexFile(file);
    expect(q.staleReason(copy)).toBe(reason);
    copy.close();
  });
});
