// The mail sanitiser and the plain-text converter in jsdom; the same case
// tables also run in Chromium (e2e/sanitizer.test.ts).
import { describe, expect, it } from "vitest";
import { plainTextToHtml } from "../../../src/mail/reading/plainTextToHtml";
import { sanitizeEmail } from "../../../src/mail/reading/sanitizeEmail";
import { findRunnable, hostileInputs, sameTree, sanitizeCases } from "./sanitizeCases";

describe("sanitizeEmail", () => {
  it.each(sanitizeCases)("$name", ({ html, blockRemoteImages, expected }) => {
    const result = sanitizeEmail(html, { blockRemoteImages });
    expect(sameTree(result, expected, document), `${result}\n!=\n${expected}`).toBe(true);
  });

  it.each(hostileInputs)("leaves nothing that runs: %s", (html) => {
    expect(findRunnable(sanitizeEmail(html), document)).toEqual([]);
  });
});

describe("plainTextToHtml", () => {
  it.each([
    ["escapes markup", "a <b> & c", "a &lt;b&gt; &amp; c"],
    [
      "links a URL with a double quote once, quote as an entity",
      'see http://x.test/a"b now',
      'see <a href="http://x.test/a&quot;b" target="_blank" rel="noopener noreferrer">http://x.test/a"b</a> now',
    ],
    [
      "does not link an address inside a linked URL again",
      "https://x.test/?to=ann@example.test",
      '<a href="https://x.test/?to=ann@example.test" target="_blank" rel="noopener noreferrer">https://x.test/?to=ann@example.test</a>',
    ],
    [
      "ends a URL in angle brackets before the >",
      "<http://x.test/p>",
      '&lt;<a href="http://x.test/p" target="_blank" rel="noopener noreferrer">http://x.test/p</a>&gt;',
    ],
    [
      "ends a URL at < inside a word",
      "http://x.test/p<q",
      '<a href="http://x.test/p" target="_blank" rel="noopener noreferrer">http://x.test/p</a>&lt;q',
    ],
    [
      "links mail addresses",
      "Write to ann.b+x@mail.example.test or bob@x.y",
      'Write to <a href="mailto:ann.b+x@mail.example.test">ann.b+x@mail.example.test</a> or bob@x.y',
    ],
    [
      "keeps an ampersand in a URL",
      "http://x.test/?a=1&b=2",
      '<a href="http://x.test/?a=1&amp;b=2" target="_blank" rel="noopener noreferrer">http://x.test/?a=1&amp;b=2</a>',
    ],
    ["line breaks of every kind", "a\r\nb\nc\rd", "a<br>b<br>c<br>d"],
  ])("%s", (_name, text, expected) => {
    expect(plainTextToHtml(text)).toBe(expected);
  });
});
