// How the list writes dates (in two time zones), sizes, recipients of
// outgoing folders and conversation rows.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadAllTranslations, setLocale } from "../../../src/app/i18n";
import {
  formatListDate,
  formatSize,
  formatThreadDate,
  initials,
  isOutgoingFolder,
  participantsText,
  recipientsText,
  senderAddress,
  senderName,
} from "../../../src/mail/list/format";
import type { ImapMailbox } from "../../../src/mail/imap/types";

loadAllTranslations();

const zoneBefore = process.env.TZ;
afterAll(() => {
  process.env.TZ = zoneBefore;
});
beforeEach(() => {
  setLocale("en");
  vi.spyOn(console, "log").mockImplementation(() => {});
});

const at = (iso: string) => new Date(iso);

// [case, now, date, in UTC, in Tokyo]
const DATES: Array<[string, string, string, string, string]> = [
  ["today in both", "2026-03-10T23:30:00Z", "2026-03-10T22:00:00Z", "10:00 PM", "07:00 AM"],
  [
    "today in UTC, yesterday in Tokyo",
    "2026-03-10T23:30:00Z",
    "2026-03-10T14:00:00Z",
    "02:00 PM",
    "Mar 10",
  ],
  [
    "last year in UTC, today in Tokyo",
    "2026-01-01T03:00:00Z",
    "2025-12-31T20:00:00Z",
    "Dec 31, 2025",
    "05:00 AM",
  ],
  ["earlier this year", "2026-06-01T12:00:00Z", "2026-02-03T12:00:00Z", "Feb 3", "Feb 3"],
  ["an older year", "2026-06-01T12:00:00Z", "2024-07-04T12:00:00Z", "Jul 4, 2024", "Jul 4, 2024"],
];

describe.each([
  ["UTC", 3],
  ["Asia/Tokyo", 4],
] as const)("dates in %s", (zone, column) => {
  beforeAll(() => {
    process.env.TZ = zone;
  });

  it.each(DATES)("%s", (_, now, date, ...expected) => {
    expect(formatListDate(at(date), at(now))).toBe(expected[column - 3]);
  });

  it("writes '-' for a missing or invalid date", () => {
    for (const value of [undefined, null, new Date("nope"), "2026-01-01"])
      expect(formatListDate(value)).toBe("-");
  });

  it("gives a conversation's date without the year", () => {
    const now = at("2026-06-01T12:00:00Z");
    expect(formatThreadDate(at("2024-07-04T12:00:00Z"), now)).toBe("Jul 4");
    expect(formatThreadDate(at("2026-06-01T11:00:00Z"), now)).toBe(
      zone === "UTC" ? "11:00 AM" : "08:00 PM",
    );
  });
});

describe("sizes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [5.5 * 1048576, "5.5 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("the sender column of outgoing folders", () => {
  const box = (path: string, mailbox_type: string): ImapMailbox => ({
    path,
    name: path,
    mailbox_type,
    total: 0,
    unseen: 0,
    children: [],
    attributes: [],
  });
  const trees = {
    acc: [
      box("INBOX", "inbox"),
      { ...box("Parent", "folder"), children: [box("Parent/Sent", "sent")] },
      box("Drafts", "drafts"),
    ],
  };

  it.each([
    ["Drafts", true],
    ["Sent Items", true],
    ["Outbox", true],
    ["INBOX", false],
    ["Work", false],
    ["__imap__/acc/Parent/Sent", true],
    ["__imap__/acc/Drafts", true],
    ["__imap__/acc/INBOX", false],
    ["__imap__/other/Drafts", false],
  ])("%s is outgoing: %s", (folder, outgoing) => {
    expect(isOutgoingFolder(folder, trees)).toBe(outgoing);
  });

  it("names the recipients after 'To', or says there are none", () => {
    expect(recipientsText("Bob <bob@example.test>")).toBe("To: Bob <bob@example.test>");
    expect(recipientsText("  ")).toBe("To: (no recipient)");
  });

  it.each([
    ['"Ann A" <ann@example.test>', "ann@example.test"],
    ["plain@example.test", "plain@example.test"],
    ["Grace</b> <grace@example.test>", "grace@example.test"],
  ])("takes the avatar address of %s", (from, address) => {
    expect(senderAddress(from)).toBe(address);
  });

  it.each([
    ['"Lee, Pat" <pat@example.test>', "Lee, Pat"],
    ["Dan Planner <dan@example.test>", "Dan Planner"],
    ["<bare@example.test>", "bare@example.test"],
    ['"" <quoted@example.test>', "quoted@example.test"],
    ["Grace</b> <grace@example.test>", "Grace</b>"],
    ["plain@example.test", "plain@example.test"],
  ])("shows %s in the sender column as %s", (from, shown) => {
    expect(senderName(from)).toBe(shown);
  });
});

describe("conversation rows", () => {
  it.each([
    [undefined, "UN"],
    ["", "UN"],
    ["Ann Marie Example", "AE"],
    ["bob", "BO"],
    ["x", "X"],
  ])("initials of %j are %s", (name, text) => {
    expect(initials(name)).toBe(text);
  });

  it.each([
    [[], "Unknown"],
    [["Ann"], "Ann"],
    [["Ann", "Bob"], "Ann, Bob"],
    [["Ann", "Bob", "Cy", "Di"], "Ann +3"],
  ])("participants %j read %s", (list, text) => {
    expect(participantsText(list)).toBe(text);
  });
});
