// The composer's editor as configured: its extensions and the HTML it reads
// and writes back.
import { afterEach, describe, expect, it } from "vitest";
import type { Editor } from "@tiptap/vue-3";
import { createBaseExtensions } from "../../../../src/mail/compose/editor/baseExtensions";
import {
  EDITOR_CONTENT_CLASS,
  createComposerEditor,
  createComposerExtensions,
} from "../../../../src/mail/compose/editor/composerExtensions";

let editor: Editor | undefined;
afterEach(() => editor?.destroy());

const open = (content: string) => (editor = createComposerEditor({ content }));

describe("extension lists", () => {
  it("gives the shared extensions in order, configured", () => {
    const list = createBaseExtensions({ placeholder: "Say something" });
    expect(list.map((e) => e.name)).toEqual([
      "starterKit",
      "paragraph",
      "image",
      "placeholder",
      "textAlign",
      "underline",
      "textStyle",
      "color",
      "fontFamily",
      "fontSize",
      "highlight",
      "typography",
      "subscript",
      "superscript",
    ]);
    const options = (name: string) =>
      list.find((e) => e.name === name)!.options as Record<string, unknown>;
    expect(options("starterKit")).toMatchObject({
      heading: { levels: [1, 2, 3, 4] },
      paragraph: false,
      link: false,
      underline: false,
    });
    expect(options("image")).toMatchObject({ inline: true, allowBase64: true });
    expect(options("placeholder").placeholder).toBe("Say something");
    expect(options("textAlign")).toMatchObject({
      types: ["heading", "paragraph"],
      alignments: ["left", "center", "right", "justify"],
    });
    expect(options("highlight").multicolor).toBe(true);
  });

  it("adds links, tables, counting, task lists and quote breakout for the composer", () => {
    const list = createComposerExtensions({ placeholder: "x" });
    expect(list.slice(14).map((e) => e.name)).toEqual([
      "link",
      "table",
      "tableRow",
      "tableCell",
      "tableHeader",
      "characterCount",
      "taskList",
      "taskItem",
      "blockquoteBreakout",
    ]);
    const options = (name: string) =>
      list.find((e) => e.name === name)!.options as Record<string, unknown>;
    expect(options("link").openOnClick).toBe(false);
    expect(options("table").resizable).toBe(true);
    expect(options("taskItem").nested).toBe(true);
  });

  it("gives the content its class", () => {
    open("");
    expect(editor!.view.dom.className).toContain(EDITOR_CONTENT_CLASS);
  });
});

describe("attributes read from HTML", () => {
  // The exact HTML written back is checked in Chromium (jsdom rewrites style text).
  it("reads the paragraph style whole and the font size from the text style", () => {
    open(
      '<p style="text-align: center; margin-left: 40px; mso-foo: 1">A</p>' +
        '<p><span style="font-size: 18pt; color: red">Big</span></p>',
    );
    const [first, second] = [0, 1].map((i) => editor!.state.doc.child(i));
    expect(first.attrs).toMatchObject({
      style: "text-align: center; margin-left: 40px; mso-foo: 1",
      textAlign: "center",
    });
    expect(second.firstChild!.marks[0].attrs).toMatchObject({ fontSize: "18pt", color: "red" });
  });

  it("reads the cell colours and the table's class and style", () => {
    open(
      '<table class="email-table borderless" style="width: 300px"><tbody><tr>' +
        '<td style="background-color: #ffcc00; border: 2px dashed #123">A</td>' +
        '<td data-background-color="rgb(1, 2, 3)" style="border: 1px solid rgb(9, 9, 9)">B</td>' +
        '<td style="border-color: red">C</td>' +
        "</tr></tbody></table>",
    );
    const cells = editor!.state.doc.firstChild!.firstChild!;
    expect([0, 1, 2].map((i) => cells.child(i).attrs)).toMatchObject([
      { backgroundColor: "#ffcc00", borderColor: "#123" },
      { backgroundColor: "rgb(1, 2, 3)", borderColor: "rgb(9, 9, 9)" },
      { backgroundColor: null, borderColor: "red" },
    ]);
    expect(editor!.state.doc.firstChild!.attrs).toMatchObject({
      class: "email-table borderless",
      style: "width: 300px",
    });
  });

  it("gives a new table the class email-table", () => {
    open("<p>x</p>");
    editor!.commands.insertTable({ rows: 2, cols: 2, withHeaderRow: true });
    expect(editor!.getHTML()).toMatch(/<table class="email-table"/);
  });
});
