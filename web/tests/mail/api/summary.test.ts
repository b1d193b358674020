import { afterEach, describe, expect, it, vi } from "vitest";
import type { ZENROElement } from "../../../src/core/xml";
import { parseEmailSummary, readListDate, resolveFlags } from "../../../src/mail/api/summary";
import { serializeXmlNode } from "../../../src/mail/api/xmlNode";

const el = (tag: string, extra: Partial<ZENROElement> = {}): ZENROElement => ({
  _tagName: tag,
  ...extra,
});
const item = (children: ZENROElement[], attrs: Record<string, string> = { UID: "7" }) =>
  el("folderReport", { index: "0", ...attrs, _children: children });

describe("reading a list item", () => {
  it("drops only items with no sender, no subject and no size", () => {
    expect(parseEmailSummary(item([el("SIZE", { _text: "0" })]), "INBOX")).toBeNull();
    expect(parseEmailSummary(item([]), "INBOX")).toBeNull();
    expect(parseEmailSummary(item([el("SIZE", { _text: "12" })]), "INBOX")).toMatchObject({
      subject: "(No Subject)",
      from: "",
      size: 12,
      uid: "7",
    });
  });

  it("reads flags without parentheses and absent entries", () => {
    const email = parseEmailSummary(
      item([el("FLAGS", { _text: "(Seen, -Recent, $HasAttachment)" }), el("SIZE", { _text: "9" })]),
      "INBOX",
    );
    expect(email).toMatchObject({
      flags: ["Seen", "$HasAttachment"],
      read: true,
      hasAttachment: true,
      flagged: false,
      answered: false,
      forwarded: false,
    });
    const answered = parseEmailSummary(
      item([
        el("FLAGS", { _text: "Answered,Redirected,Flagged" }),
        el("Content-Type", { _text: "multipart/mixed" }),
        el("SIZE", { _text: "9" }),
      ]),
      "INBOX",
    );
    expect(answered).toMatchObject({ answered: true, forwarded: true, flagged: true });
    expect(answered?.hasAttachment).toBe(true);
    expect(resolveFlags(["Seen", "-Junk", ""])).toEqual(["Seen", ""]);
  });

  it.each([
    [{ realName: "Doe, John", _text: "john@example.test" }, '"Doe, John" <john@example.test>'],
    [{ realName: 'Q; "Boss"\\', _text: "q@x.test" }, '"Q; \\"Boss\\"\\\\" <q@x.test>'],
    [{ realName: "John Doe", _text: "john@example.test" }, "John Doe <john@example.test>"],
    [{ realName: "Only Name" }, "Only Name"],
    [{ _text: "Doe, Jane <jane@x.test>" }, '"Doe, Jane" <jane@x.test>'],
    [{ _text: '"Doe, Jane" <jane@x.test>' }, '"Doe, Jane" <jane@x.test>'],
    [{ _text: "jane@x.test" }, "jane@x.test"],
  ])("renders the sender %o as %s", (from, shown) => {
    const email = parseEmailSummary(item([el("E-From", from)]), "INBOX");
    expect(email?.from).toBe(shown);
  });

  it("lists recipients, leaves empty lists out and strips the Message-ID brackets", () => {
    const email = parseEmailSummary(
      item([
        el("E-From", { _text: "a@x.test" }),
        el("E-To", { _text: "b@x.test" }),
        el("E-To", {}),
        el("E-To", { realName: "Cy, Jr", _text: "c@x.test" }),
        el("Subject", { _text: "Hello" }),
        el("Message-ID", { _text: "<m1@x.test>" }),
      ]),
      "Work",
    );
    expect(email).toMatchObject({
      folder: "Work",
      to: 'b@x.test, "Cy, Jr" <c@x.test>',
      toList: ["b@x.test", '"Cy, Jr" <c@x.test>'],
      ccList: [],
      subject: "Hello",
      messageId: "m1@x.test",
    });
    expect(email).not.toHaveProperty("cc");
    expect(email).not.toHaveProperty("bcc");
    expect(email).not.toHaveProperty("bccList");
    const bcc = parseEmailSummary(
      item([el("E-Bcc", { _text: "d@x.test" }), el("Subject", { _text: "s" })]),
      "Sent",
    );
    expect(bcc).toMatchObject({ bcc: "d@x.test", bccList: ["d@x.test"], from: "" });
    expect(bcc).not.toHaveProperty("messageId");
  });

  it("takes the local time of INTERNALDATE before its text", () => {
    const email = parseEmailSummary(
      item([
        el("E-From", { _text: "a@x.test" }),
        el("INTERNALDATE", {
          localTime: "20240115T103000",
          _text: "Mon, 01 Jan 2001 00:00:00 GMT",
        }),
      ]),
      "INBOX",
    );
    expect(email?.date).toEqual(new Date(2024, 0, 15, 10, 30, 0));
  });
});

describe("reading a list date", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["", "now"],
    ["Mon, 15 Jan 2024 10:30:00 GMT", Date.UTC(2024, 0, 15, 10, 30)],
    ["2024-01-15T10:30:00Z", Date.UTC(2024, 0, 15, 10, 30)],
    ["20240115T103000", new Date(2024, 0, 15, 10, 30).getTime()],
    ["20240115T103000Z", new Date(2024, 0, 15, 10, 30).getTime()],
    ["not a date", "now"],
    ["abcdefghTijklmnop", "now"],
    ["2024T1", "now"],
  ])("reads %j", (text, expected) => {
    vi.useFakeTimers({ now: Date.UTC(2030, 5, 1), toFake: ["Date"] });
    const time = readListDate(text).getTime();
    expect(time).toBe(expected === "now" ? Date.UTC(2030, 5, 1) : expected);
  });
});

describe("writing an element record as XML", () => {
  it.each([
    [el("a"), "<a/>"],
    [el("a", { x: 'q"<&>', _text: "" }), '<a x="q&quot;&lt;&amp;>"/>'],
    [el("t", { _text: "a<b>&\"c'" }), "<t>a&lt;b&gt;&amp;\"c'</t>"],
    [
      el("p", { id: "1", _children: [el("c", { _text: "x" }), el("d")] }),
      '<p id="1"><c>x</c><d/></p>',
    ],
  ])("writes %o", (node, xml) => {
    expect(serializeXmlNode(node)).toBe(xml);
  });
});
