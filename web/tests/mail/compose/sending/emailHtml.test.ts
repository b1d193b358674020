import { describe, expect, it } from "vitest";
import {
  convertToEmailHtml,
  htmlToPlainText,
} from "../../../../src/mail/compose/sending/emailHtml";

const WRAP =
  "<div style=\"margin:0;padding:0;line-height:1.5;font-family:Calibri,'Segoe UI',Arial,sans-serif;font-size:11pt;\">";
const P = "margin:0;padding:0;line-height:1.5;";
const TASK = "font-family: 'Segoe UI Symbol', Arial Unicode MS, sans-serif;";

describe("HTML prepared for mail clients", () => {
  it.each([
    ["a paragraph", "<p>Hi</p>", `<p style="${P}">Hi</p>`],
    ["an empty paragraph", "<p></p>", `<p style="${P}"><br></p>`],
    [
      "margins and paddings dropped, other styles kept",
      '<p style="margin-top: 4px; color: red; padding: 2px">x</p>',
      `<p style="${P}color: red">x</p>`,
    ],
    [
      "a paragraph's own line height",
      '<p style="line-height: 2">x</p>',
      '<p style="margin:0;padding:0;line-height: 2">x</p>',
    ],
    [
      "bullets and numbers made explicit",
      '<ul><li>a</li></ul><ol style="color: red"><li>b</li></ol><ul style="list-style: square"><li>c</li></ul>',
      '<ul style="list-style-type: disc;" type="disc"><li>a</li></ul>' +
        '<ol style="color: red; list-style-type: decimal;" type="1"><li>b</li></ol>' +
        '<ul style="list-style: square"><li>c</li></ul>',
    ],
    [
      "a task list as check marks",
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked></label><div>Done</div></li>' +
        '<li data-type="taskItem" data-checked="false"><label><input type="checkbox"></label><div>Open</div></li></ul>',
      '<ul data-type="taskList" style="list-style: none; padding-left: 0;">' +
        `<li data-type="taskItem" data-checked="true"><span style="${TASK}">☑ <div>Done</div></span></li>` +
        `<li data-type="taskItem" data-checked="false"><span style="${TASK}">☐ <div>Open</div></span></li></ul>`,
    ],
    [
      "signature blocks tightened",
      '<div class="signature"><div>Ann</div><h3 style="margin: 0">Boss</h3></div>',
      '<div class="signature"><div style="margin: 0; padding: 0; font-family: inherit; font-size: inherit; line-height: 1.5;">Ann</div>' +
        '<h3 style="margin: 0; line-height: 1.5;">Boss</h3></div>',
    ],
    [
      "a loose checkbox and an empty label removed, a label with text kept",
      '<label></label><input type="checkbox"><label>Keep</label><input type="text">',
      '<label>Keep</label><input type="text">',
    ],
  ])("%s", (_case, html, inner) => {
    expect(convertToEmailHtml(html)).toBe(WRAP + inner + "</div>");
  });
});

describe("plain text alternative", () => {
  it.each([
    ["line and paragraph breaks", "a<br>b<BR/>c<p>d</p><p>e</p>", "a\nb\ncd\n\ne"],
    [
      "divs, rows and headings",
      "<div>x</div><table><tr><td>y</td></tr></table><h2>T</h2>z",
      "x\ny\nT\n\nz",
    ],
    [
      "a link with its address",
      '<a class="l" href="https://x.test/a?b=1">site</a>',
      "site (https://x.test/a?b=1)",
    ],
    [
      "a link holding markup loses only its tags",
      '<a href="https://x.test"><b>bold</b></a>',
      "bold",
    ],
    ["quotes", "<blockquote>said</blockquote>after", "> said\nafter"],
    ["lists", "<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>", "• a\n• b\n\n• c"],
    ["task marks", "☑ done ☐ open", "[x] done [ ] open"],
    ["a rule", "a<hr>b", "a\n---\nb"],
    [
      "entities in any case, decoded once",
      "x&NBSP;&amp;lt; &lt;b&gt; &quot;q&quot; &#39;s &rsquo;&lsquo;&rdquo;&ldquo; &mdash;&ndash;",
      'x\u00a0&lt; <b> "q" \'s ’‘”“ —–',
    ],
    ["blank lines and blanks collapsed", "a\n \n\t\n\nb   c\t\td", "a\n\nb c d"],
  ])("%s", (_case, html, text) => {
    expect(htmlToPlainText(html)).toBe(text);
  });
});
