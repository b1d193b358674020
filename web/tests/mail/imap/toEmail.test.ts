// A listed IMAP message as the mail view's row.
import { describe, expect, it } from "vitest";
import { toEmail, type MessageSummary } from "../../../src/mail/imap";

const summary = (over: Partial<MessageSummary>): MessageSummary => ({
  uid: "7",
  mailbox: "INBOX",
  subject: "Hello",
  from: [],
  to: [],
  cc: [],
  date: "2026-12-01T10:00:00Z",
  flags: [],
  size: 120,
  has_attachments: false,
  preview: "First line",
  ...over,
});

describe("toEmail", () => {
  it.each([
    ["a plain name", [{ name: "Ann Lee", email: "ann@x.test" }], "Ann Lee <ann@x.test>"],
    [
      "special characters of a name become spaces, collapsed",
      [{ name: 'Lee, "Ann" <boss>; a\\b: c', email: "ann@x.test" }],
      "Lee Ann boss a b c <ann@x.test>",
    ],
    ["a name holding @ is dropped", [{ name: "ann@x.test", email: "ann@x.test" }], "ann@x.test"],
    ["no name", [{ name: "", email: "bob@x.test" }], "bob@x.test"],
    [
      "several, joined",
      [
        { name: "Ann", email: "ann@x.test" },
        { name: "", email: "bob@x.test" },
      ],
      "Ann <ann@x.test>, bob@x.test",
    ],
  ])("renders addresses: %s", (_case, from, text) => {
    const row = toEmail(summary({ from, to: from, cc: from }), "__imap__/a1/INBOX");
    expect([row.from, row.to, row.cc]).toEqual([text, text, text]);
    expect(row.toList).toEqual(from.map((a) => a.email));
    expect(row.ccList).toEqual(from.map((a) => a.email));
  });

  it.each([
    [[], { read: false, flagged: false, answered: false, forwarded: false }],
    [
      ["Seen", "Flagged", "Answered"],
      { read: true, flagged: true, answered: true, forwarded: false },
    ],
    [["$Forwarded"], { read: false, flagged: false, answered: false, forwarded: true }],
    [["Redirected"], { read: false, flagged: false, answered: false, forwarded: true }],
  ])("flags %j give the marks", (flags, marks) => {
    expect(toEmail(summary({ flags }), "f")).toMatchObject({ ...marks, flags });
  });

  it("carries the summary's fields and the folder key", () => {
    const row = toEmail(summary({ has_attachments: true }), "__imap__/a1/INBOX");
    expect(row).toMatchObject({
      uid: "7",
      folder: "__imap__/a1/INBOX",
      subject: "Hello",
      size: 120,
      hasAttachment: true,
      preview: "First line",
    });
    expect(row.date.toISOString()).toBe("2026-12-01T10:00:00.000Z");
  });
});
