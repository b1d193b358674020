// What a composer opens with: the recipient fields normalised, the reply's
// header line and quote, and a stored draft taken apart.
import { beforeEach, describe, expect, it } from "vitest";
import { loadAllTranslations, setLocale } from "../../../../src/app/i18n";
import {
  QUOTE_STYLE,
  replyHeaderLine,
  replyQuote,
  splitStoredDraft,
} from "../../../../src/mail/compose/window/opening";
import {
  normalizeRecipients,
  recipientAddress,
} from "../../../../src/mail/compose/window/recipients";
import { usePrefs } from "./prefsSnapshot";

loadAllTranslations();

beforeEach(() => {
  localStorage.clear();
  setLocale("en");
  usePrefs({});
});

describe("recipient normalisation", () => {
  it.each([
    ["a name with a bracketed address", ["Bob Roe <bob@x.test>"], ["Bob Roe <bob@x.test>"]],
    ["a quoted name loses its quotes", ['"Roe, Bob" <bob@x.test>'], ["Roe, Bob <bob@x.test>"]],
    ["bare addresses", ["bob@x.test", " ann@y.test "], ["bob@x.test", "ann@y.test"]],
    ["several in one entry", ["bob@x.test, Ann <ann@y.test>"], ["bob@x.test", "Ann <ann@y.test>"]],
    ["a name holding @ is dropped", ["bob@x.test <bob@x.test>"], ["bob@x.test"]],
    ["a name holding < or > is dropped", ['"a>b" <bob@x.test>'], ["bob@x.test"]],
    ["entries without @ are dropped", ["Bob", "", "just text"], []],
    [
      "duplicates by lower-cased address",
      ["Bob <BOB@x.test>", "bob@X.TEST", "bob@x.test"],
      ["Bob <BOB@x.test>"],
    ],
  ])("%s", (_, entries, expected) => {
    expect(normalizeRecipients(entries)).toEqual(expected);
  });

  it.each([
    ["equal address", ["ann@x.test", "bob@x.test"], ["bob@x.test"]],
    ["any case, with a name", ["Ann <ANN@X.test>", "bob@x.test"], ["bob@x.test"]],
    [
      "never by containment",
      ["joann@x.test", "ann@x.test.org"],
      ["joann@x.test", "ann@x.test.org"],
    ],
  ])("drops the own address by %s", (_, entries, expected) => {
    expect(normalizeRecipients(entries, "ann@x.test")).toEqual(expected);
  });

  it("keeps every address when no own address is given (a stored draft)", () => {
    expect(normalizeRecipients(["ann@x.test"], "")).toEqual(["ann@x.test"]);
  });

  it("reads the bare address of a recipient text", () => {
    expect(recipientAddress("Bob <bob@x.test>")).toBe("bob@x.test");
    expect(recipientAddress(" bob@x.test ")).toBe("bob@x.test");
  });
});

describe("reply header", () => {
  const date = new Date("2026-03-04T05:06:00Z");
  const shownDate = date.toLocaleString("en-US");
  const reply = { from: "Bob <bob@x.test>", date };

  it("fills the translation's ^0 with the date and ^1 with the sender", () => {
    expect(replyHeaderLine(reply)).toBe(`On ${shownDate}, Bob <bob@x.test> wrote:`);
  });

  it("uses the translation while FakeReplyHeader is not YES or ReplyHeader is empty", () => {
    usePrefs({ FakeReplyHeader: "NO", ReplyHeader: "^F said" });
    expect(replyHeaderLine(reply)).toContain("wrote:");
    usePrefs({ FakeReplyHeader: "YES", ReplyHeader: "" });
    expect(replyHeaderLine(reply)).toContain("wrote:");
  });

  const c = (code: number) => String.fromCharCode(code);
  it.each([
    ["^T and ^0 are the date", "^T / ^0", `${shownDate} / ${shownDate}`],
    [
      "^F, ^1 and control 6 are the sender",
      `^F|^1|${c(6)}`,
      "Bob <bob@x.test>|".repeat(3).slice(0, -1),
    ],
    ["^N and control 14 are removed", `a^Nb${c(14)}c`, "abc"],
    ["control 20 is the date", `at${c(20)}`, `at${shownDate}`],
    ["other control characters become blanks", `a${c(1)}b${c(9)}c${c(127)}d`, "a b c d"],
    ["white space collapses and is trimmed", "  x \n\n  y  ", "x y"],
  ])("with FakeReplyHeader YES: %s", (_, template, expected) => {
    usePrefs({ FakeReplyHeader: "YES", ReplyHeader: template });
    expect(replyHeaderLine(reply)).toBe(expected);
  });

  it("quotes the original under the escaped header line", () => {
    const html = replyQuote({ ...reply, subject: "S", body: "<p>Original</p>" });
    expect(html).toBe(
      `<div style="${QUOTE_STYLE}"><p>On ${shownDate}, Bob &lt;bob@x.test&gt; wrote:</p><p>Original</p></div>`,
    );
  });
});

describe("a stored draft", () => {
  it("gives its quoted block to the quote, drops the signature and cleans the rest", () => {
    const stored =
      '<p class="MsoNormal" style="margin:0;mso-line-height-rule:exactly">Hi<o:p></o:p></p>' +
      '<br><div class="signature"><p>Ann</p></div>' +
      '<br><div data-norva-quoted-body="true"><blockquote>Old <b>text</b></blockquote></div>';
    const { editorHtml, quotedHtml } = splitStoredDraft(stored);
    expect(quotedHtml).toBe("<blockquote>Old <b>text</b></blockquote>");
    expect(editorHtml).toBe('<p style="margin: 0">Hi</p>');
  });

  it("without a quoted block has no quote", () => {
    expect(splitStoredDraft("<p>Only me</p>")).toEqual({
      editorHtml: "<p>Only me</p>",
      quotedHtml: "",
    });
  });
});
