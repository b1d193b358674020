import { afterEach, describe, expect, it } from "vitest";
import {
  canStartSearch,
  dayRange,
  emptyForm,
  extensionsOf,
  ftsQuery,
  imapDateCriteria,
  imapFlagCriteria,
  selectedMailboxes,
  serverDateFilter,
  typeTooltip,
  ATTACHMENT_TYPES,
  type SearchForm,
} from "../../../src/mail/search/searchForm";
import {
  cutRows,
  filterBySenderAndDates,
  joinRows,
  readHitDate,
  rowOfHit,
  rowOfSummary,
} from "../../../src/mail/search/resultRows";
import type { SearchResult } from "../../../src/mail/search/searchState";

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

// Where 9 March 2026 begins in each zone (Los Angeles on summer time already).
const ZONES: Array<[string, string]> = [
  ["America/Los_Angeles", "2026-03-09T07:00:00.000Z"],
  ["UTC", "2026-03-09T00:00:00.000Z"],
  ["Asia/Tokyo", "2026-03-08T15:00:00.000Z"],
];

const form = (patch: Partial<SearchForm>): SearchForm => ({ ...emptyForm(), ...patch });

const row = (uid: string, date: string, from = "Ann <ann@example.com>"): SearchResult => ({
  uid,
  mailbox: "INBOX",
  from,
  to: "",
  subject: uid,
  date: new Date(date),
  size: 0,
  flags: [],
  read: true,
  flagged: false,
  hasAttachment: true,
  labels: [],
});

describe.each(ZONES)("a one-day range in %s", (timeZone, dayStart) => {
  it("covers the whole local day on every road", () => {
    process.env.TZ = timeZone;
    const range = dayRange("2026-01-01", "2026-01-02")!;
    expect(serverDateFilter(range)).toBe("#T01-01-2026_00:00:00~#T02-01-2026_23:59:59");
    expect(imapDateCriteria(range)).toBe("SINCE 1-Jan-2026 BEFORE 3-Jan-2026");

    const oneDay = dayRange("2026-03-09", "2026-03-09")!;
    expect(oneDay.start.toISOString()).toBe(dayStart);
    expect(imapDateCriteria(oneDay)).toBe("SINCE 9-Mar-2026 BEFORE 10-Mar-2026");
    // The first and the last millisecond of the day, as the user's clock reads them.
    const early = new Date(2026, 2, 9, 0, 0, 0, 0);
    const late = new Date(2026, 2, 9, 23, 59, 59, 999);
    const before = new Date(early.getTime() - 1);
    const after = new Date(late.getTime() + 1);
    const kept = filterBySenderAndDates(
      [early, late, before, after].map((date, i) => row(String(i), date.toISOString())),
      "",
      oneDay,
    );
    expect(kept.map((r) => r.uid)).toEqual(["0", "1"]);
  });

  it("reads the compact stored date as UTC", () => {
    process.env.TZ = timeZone;
    expect(readHitDate("20260101T120000Z").toISOString()).toBe("2026-01-01T12:00:00.000Z");
    expect(readHitDate("20260101T120000").toISOString()).toBe("2026-01-01T12:00:00.000Z");
    expect(readHitDate("Thu, 01 Jan 2026 12:00:00 +0100").toISOString()).toBe(
      "2026-01-01T11:00:00.000Z",
    );
    expect(readHitDate("not a date").getTime()).toBe(0);
  });
});

describe("when a search may start", () => {
  it.each<[string, Partial<SearchForm>, boolean, boolean?]>([
    ["one character", { text: " a " }, false],
    ["two characters", { text: " ab " }, true],
    ["no label", { mode: "labels" }, false],
    ["a label", { mode: "labels", label: "$Label1" }, true],
    ["a label in IMAP mode", { mode: "labels", label: "$Label1" }, false, true],
    ["no flag", { mode: "flags" }, false],
    ["flagged", { mode: "flags", flagged: true }, true],
    ["one date", { mode: "date", dateFrom: "2026-01-01" }, false],
    ["both dates", { mode: "date", dateFrom: "2026-01-01", dateTo: "2026-01-02" }, true],
    ["an empty attachment form", { mode: "attachment" }, false],
    ["one character of a file name", { mode: "attachment", fileName: "a" }, false],
    ["a type", { mode: "attachment", types: ["pdf"] }, true],
    ["a sender", { mode: "attachment", sender: "an" }, true],
    ["content", { mode: "attachment", content: "budget" }, true],
    [
      "attachment dates",
      { mode: "attachment", attachmentDateFrom: "2026-01-01", attachmentDateTo: "2026-01-01" },
      true,
    ],
  ])("%s", (_, patch, expected, imap = false) => {
    expect(canStartSearch(form(patch), imap)).toBe(expected);
  });
});

describe("the folders of a search", () => {
  it.each<[boolean, string[], string[], string[]]>([
    [true, [], ["INBOX", "$AllMail", "Archive"], ["INBOX", "Archive"]],
    [true, ["Sent"], [], ["INBOX"]],
    [false, [], ["INBOX", "Archive"], ["INBOX"]],
    [false, ["Archive", "Sent"], ["INBOX"], ["Archive", "Sent"]],
  ])("all %s, checked %j, known %j", (all, checked, known, expected) => {
    expect(selectedMailboxes(all, checked, known)).toEqual(expected);
  });
});

describe("queries of the offline full-text index", () => {
  it.each<[string, string, string[], string | null]>([
    ["budget", "", [], "budget"],
    ['"annual budget" OR plan*', "", [], '"annual budget" OR plan*'],
    ["budget", "Body", [], "body_text:budget"],
    ["budget", "Subject", [], null],
    [
      "",
      "AttachmentName",
      extensionsOf(["docx"]),
      "(attachment_names:doc OR attachment_names:docx OR attachment_names:odt OR attachment_names:rtf)",
    ],
    ["report", "Attachment", [".pdf"], "attachment_names:report AND (attachment_names:pdf)"],
    ["report", "AttachmentName", [], "attachment_names:report"],
    ["", "AttachmentName", [], null],
    ["", "", [], null],
  ])("%j in %j with %j", (text, field, extensions, expected) => {
    expect(ftsQuery(text, field, extensions)).toBe(expected);
  });

  it("names each type group with its extensions", () => {
    const word = ATTACHMENT_TYPES.find((type) => type.id === "docx")!;
    expect(typeTooltip(word)).toBe("Word: .doc, .docx, .odt, .rtf");
    expect(imapFlagCriteria(true, true)).toBe("UNSEEN FLAGGED");
    expect(imapFlagCriteria(false, false)).toBe("");
  });
});

describe("rows of the local roads", () => {
  it("reads a hit's header columns, else its stored headers, else nothing", () => {
    const columns = rowOfHit(
      {
        subject: null,
        fromH: "Ann <ann@example.com>",
        toH: "bob@example.com",
        dateH: "20260101T090000Z",
        attachmentsJson: JSON.stringify([
          { id: "2", name: "a.pdf", size: 10, mime: "application/pdf" },
          { partId: "3" },
        ]),
      },
      "INBOX",
      "7",
    )!;
    expect(columns).toMatchObject({
      uid: "7",
      mailbox: "INBOX",
      subject: "(no subject)",
      from: "Ann <ann@example.com>",
      size: 0,
      read: true,
      flagged: false,
      hasAttachment: true,
      attachments: [{ partId: "2", filename: "a.pdf", size: 10, contentType: "application/pdf" }],
    });
    expect(columns.date?.toISOString()).toBe("2026-01-01T09:00:00.000Z");

    const stored = rowOfHit(
      {
        headers_json: JSON.stringify({
          headers: { Subject: "Plan", From: "c@example.com", Date: "2026-01-02T10:00:00Z" },
          attachments: [{ partId: "2", filename: "b.docx", content_type: "x" }],
        }),
      },
      "Archive",
      "8",
    )!;
    expect(stored).toMatchObject({ subject: "Plan", mailbox: "Archive" });
    expect(stored.attachments).toEqual([
      { partId: "2", filename: "b.docx", size: 0, contentType: "x" },
    ]);
    expect(rowOfHit({ headers_json: "{broken" }, "INBOX", "9")).toBeNull();
    expect(rowOfHit({}, "INBOX", "9")).toBeNull();
  });

  it("joins without duplicates, filters by sender, orders newest first and cuts at 500", () => {
    const joined = joinRows(
      [row("1", "2026-01-01T00:00:00Z")],
      [row("1", "2026-01-01T00:00:00Z"), row("2", "2026-01-03T00:00:00Z", "Bob <b@x>")],
    );
    expect(joined.map((r) => r.uid)).toEqual(["1", "2"]);
    expect(filterBySenderAndDates(joined, "BOB", null).map((r) => r.uid)).toEqual(["2"]);

    const many = Array.from({ length: 501 }, (_, i) =>
      row(String(i), new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString()),
    );
    const { rows, total } = cutRows(many);
    expect(total).toBe(501);
    expect(rows).toHaveLength(500);
    expect(rows[0].uid).toBe("500");
    expect(rows.at(-1)!.uid).toBe("1");
  });

  it("writes IMAP summaries in the IMAP form", () => {
    expect(
      rowOfSummary("acc1", "INBOX", {
        uid: "4",
        mailbox: "INBOX",
        subject: "Hi",
        from: [{ name: "Ann", email: "ann@example.com" }],
        to: [
          { name: "", email: "bob@example.com" },
          { name: "Cy", email: "cy@example.com" },
        ],
        cc: [],
        date: "2026-01-01T10:00:00Z",
        flags: ["Seen"],
        size: 12,
        has_attachments: true,
        preview: "",
      }),
    ).toMatchObject({
      uid: "4",
      mailbox: "__imap__/acc1/INBOX",
      from: "Ann <ann@example.com>",
      to: "bob@example.com, Cy <cy@example.com>",
      cc: "",
      read: true,
      flagged: false,
      hasAttachment: true,
      labels: [],
    });
  });
});
