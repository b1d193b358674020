// Cleaning pasted office HTML: golden files for whole documents, tables for
// the single rules.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { cleanWordHtml, isOfficeHtml } from "../../../../src/mail/compose/editor/cleanWordHtml";
import { convertStyleLengths, lengthToPx } from "../../../../src/mail/compose/editor/cssLength";

const fixture = (name: string) => readFileSync(join(__dirname, "paste", name), "utf8");

describe("golden files", () => {
  it.each([
    ["word-list", "an office list of three items, the second at level 2, nests as a ul"],
    ["plain-sizes", "plain HTML gets pixels but keeps its classes and spans"],
    ["office-markup", "office elements, classes, languages and private styles go"],
  ])("%s: %s", (name) => {
    expect(cleanWordHtml(fixture(`${name}.html`))).toBe(fixture(`${name}.clean.html`));
  });
});

describe("recognising office HTML", () => {
  it.each([
    ['<p style="mso-line-height-rule:exactly">x</p>', true],
    ["<P>x<O:P></O:P></P>", true],
    ["<w:Sdt>x</w:Sdt>", true],
    ["<v:shape></v:shape>", true],
    ['<html xmlns:o="urn:schemas-microsoft-com:office:office">', true],
    ['<p class="msonormal">x</p>', true],
    ['<div class="WordSection1">x</div>', true],
    ["<p>mso- alone, or a word about Microsoft</p>", false],
    ['<span class="word">x</span>', false],
  ])("%s -> %s", (html, office) => {
    expect(isOfficeHtml(html)).toBe(office);
  });
});

describe("lengths in pixels", () => {
  it.each([
    ["font-size: 12pt", "font-size: 16px"],
    ["width: 2.54cm", "width: 96px"],
    ["height: 25.4mm", "height: 96px"],
    ["margin-left: 0.5in", "margin-left: 48px"],
    ["padding: 1pc", "padding: 16px"],
    ["text-indent: 1.5em", "text-indent: 24px"],
    ["top: 2rem", "top: 32px"],
    ["font-size: 11pt", "font-size: 15px"],
    ["margin-left: -18pt", "margin-left: -24px"],
    // Only the first length of a value.
    ["margin: 12pt 6pt", "margin: 16px 6pt"],
    // Names found inside longer names.
    ["border-left: 3pt solid red", "border-left: 4px solid red"],
    ["max-width: 1in; min-width:1in", "max-width: 96px; min-width: 96px"],
    ["line-height: 1.5em", "line-height: 24px"],
    // Left alone: other properties, other units, no leading length.
    ["color: red; letter-spacing: 1pt", "color: red; letter-spacing: 1pt"],
    ["width: 50%; height: 20px", "width: 50%; height: 20px"],
    ["margin: auto 12pt", "margin: auto 12pt"],
  ])("%s -> %s", (style, converted) => {
    expect(convertStyleLengths(style)).toBe(converted);
  });

  it("converts in any pasted HTML, office or not", () => {
    expect(cleanWordHtml('<p style="font-size:9pt">x</p>')).toBe(
      '<p style="font-size: 12px">x</p>',
    );
  });

  it("reads lengths for indentation, pixels and bare numbers included", () => {
    expect(["1.5em", "40px", "30", "12pt", "", "auto"].map(lengthToPx)).toEqual([
      24,
      40,
      30,
      16,
      undefined,
      undefined,
    ]);
  });
});

describe("single rules", () => {
  it("removes conditional comments in both forms with what they enclose", () => {
    const html =
      "<p class=MsoNormal>a<!--[if gte mso 9]><xml>settings</xml><![endif]-->b" +
      "<![if !supportLists]><span>1.</span><![endif]>c<i>d</i></p>";
    expect(cleanWordHtml(html)).toBe("<p>abc<i>d</i></p>");
  });

  it("removes office classes and languages, keeps others", () => {
    expect(
      cleanWordHtml('<p class="MsoNormal wordx Note msoTitle" lang="en">x<o:p></o:p></p>'),
    ).toBe('<p class="Note">x</p>');
  });

  it("removes private declarations and an emptied style", () => {
    expect(
      cleanWordHtml(
        '<p class=MsoNormal style="MSO-fareast:x; page-break-after:avoid; panose-1:0 0; text-autospace:none; color:blue">a</p>' +
          '<p class=MsoNormal style="mso-x:1;page-break-inside:avoid">b</p>',
      ),
    ).toBe('<p style="color: blue">a</p><p>b</p>');
  });

  it("unwraps bare spans only in office HTML", () => {
    expect(cleanWordHtml('<p class=MsoNormal><span>a</span><span id="k">b</span></p>')).toBe(
      '<p>a<span id="k">b</span></p>',
    );
    expect(cleanWordHtml("<p><span>a</span></p>")).toBe("<p><span>a</span></p>");
  });

  it("keeps two lists apart and starts a new list after other content", () => {
    const item = (list: number, level: number, text: string) =>
      `<p class=MsoListParagraph style="mso-list:l${list} level${level} lfo1">${text}</p>`;
    expect(
      cleanWordHtml(
        item(0, 1, "a") + item(1, 1, "b") + "<p>gap</p>" + item(1, 1, "c") + item(1, 3, "d"),
      ),
    ).toBe(
      "<ul><li>a</li></ul><ul><li>b</li></ul><p>gap</p>" +
        "<ul><li>c<ul><li><ul><li>d</li></ul></li></ul></li></ul>",
    );
  });

  it("treats text that is not HTML as text", () => {
    expect(cleanWordHtml("a < b & c")).toBe("a &lt; b &amp; c");
  });
});
