import { describe, expect, it } from "vitest";
import { escapeXml } from "../../src/core/xml";

describe("escapeXml", () => {
  it.each([
    ["plain", "plain"],
    ["", ""],
    ["a<b>c", "a&lt;b&gt;c"],
    ['say "hi"', "say &quot;hi&quot;"],
    ["it's", "it&apos;s"],
    ["&", "&amp;"],
    ["&amp;", "&amp;amp;"],
    [`<&"'>`, "&lt;&amp;&quot;&apos;&gt;"],
  ])("escapes %j as %j", (input, expected) => {
    expect(escapeXml(input)).toBe(expected);
  });
});
