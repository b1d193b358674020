import { describe, expect, it } from "vitest";
import { elementToObject, escapeXml, parseXml } from "../../src/core/xml";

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

describe("elementToObject", () => {
  // The engine's element test reads the same elements.
  it.each([
    [
      '<item _tagName="evil" _children="x" _text="y" id="7">hello</item>',
      { _tagName: "item", id: "7", _text: "hello" },
    ],
    ['<item _text="y" _children="z"/>', { _tagName: "item" }],
    [
      '<list _children="x"><a _tagName="b" k="1"/></list>',
      { _tagName: "list", _children: [{ _tagName: "a", k: "1" }] },
    ],
  ])("keeps the element's own keys for %s", (xml, expected) => {
    expect(elementToObject(parseXml(xml).documentElement)).toEqual(expected);
  });
});
