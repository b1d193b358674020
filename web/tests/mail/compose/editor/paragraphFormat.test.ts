// Indentation and line spacing from the toolbar.
import { afterEach, describe, expect, it } from "vitest";
import type { Editor } from "@tiptap/vue-3";
import {
  LINE_SPACINGS,
  currentLineSpacing,
  indent,
  lineSpacingOf,
  outdent,
  setLineSpacing,
} from "../../../../src/mail/compose/editor/paragraphFormat";
import { editorAt, outline } from "./editorHelpers";

let editor: Editor | undefined;
afterEach(() => editor?.destroy());

const firstStyle = () => editor!.state.doc.firstChild!.attrs.style as string | null;

describe("indentation", () => {
  it("adds 40px per indent and removes the margin after enough outdents", () => {
    editor = editorAt('<p style="color: red">te|xt</p>');
    const margins: Array<string | null> = [];
    for (let i = 0; i < 3; i += 1) {
      indent(editor);
      margins.push(firstStyle());
    }
    expect(margins).toEqual([
      "color: red; margin-left: 40px",
      "color: red; margin-left: 80px",
      "color: red; margin-left: 120px",
    ]);
    for (let i = 0; i < 4; i += 1) outdent(editor);
    expect(firstStyle()).toBe("color: red");
    // Nothing left to take: an outdent changes nothing.
    expect(outdent(editor)).toBe(false);
  });

  it.each([
    ["margin-left: 1.5em", "margin-left: 64px"],
    ["margin-left: 12pt; color: blue", "color: blue; margin-left: 56px"],
    ["margin-left: 0.5in", "margin-left: 88px"],
  ])("counts an existing %s", (style, indented) => {
    editor = editorAt(`<p style="${style}">a|b</p>`);
    indent(editor);
    expect(firstStyle()).toBe(indented);
  });

  it("indents every paragraph of the selection", () => {
    editor = editorAt("<p>a|</p><p>b</p>");
    editor.commands.selectAll();
    indent(editor);
    expect([0, 1].map((i) => editor!.state.doc.child(i).attrs.style as string)).toEqual([
      "margin-left: 40px",
      "margin-left: 40px",
    ]);
  });

  it("sinks and lifts list and task items instead", () => {
    editor = editorAt("<ul><li><p>one</p></li><li><p>tw|o</p></li></ul><p>end</p>");
    indent(editor);
    expect(outline(editor)).toBe(
      "bulletList(listItem(p(one),bulletList(listItem(p(two))))) p(end)",
    );
    outdent(editor);
    expect(outline(editor)).toBe("bulletList(listItem(p(one)),listItem(p(two))) p(end)");

    editor.destroy();
    editor = editorAt(
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p>a</p></li>' +
        '<li data-type="taskItem" data-checked="true"><p>b|</p></li></ul><p>end</p>',
    );
    indent(editor);
    expect(outline(editor)).toBe("taskList(taskItem(p(a),taskList(taskItem(p(b))))) p(end)");
    outdent(editor);
    expect(outline(editor)).toBe("taskList(taskItem(p(a)),taskItem(p(b))) p(end)");
    // No margin was written while in the lists.
    expect(editor.getHTML()).not.toContain("margin-left");
  });
});

describe("line spacing", () => {
  it("writes the table's line height and bottom margin, replacing the old ones", () => {
    const written = LINE_SPACINGS.map(({ value }) => {
      editor?.destroy();
      editor = editorAt('<p style="margin-bottom: 3px; color: red; line-height: 2">x|</p>');
      setLineSpacing(editor, value);
      return [value, firstStyle(), currentLineSpacing(editor)];
    });
    expect(written).toEqual([
      ["tight", "color: red; line-height: 1.2", "tight"],
      ["none", "color: red; line-height: 1.5", "none"],
      ["small", "color: red; line-height: 1.5; margin-bottom: 0.5em", "small"],
      ["medium", "color: red; line-height: 1.5; margin-bottom: 1em", "medium"],
      ["large", "color: red; line-height: 1.5; margin-bottom: 1.5em", "large"],
    ]);
    expect(LINE_SPACINGS.map((e) => e.labelKey)).toEqual([
      "compose.spacingTight",
      "compose.spacingNone",
      "compose.spacingSmall",
      "compose.spacingMedium",
      "compose.spacingLarge",
    ]);
  });

  it.each([
    [null, "none"],
    ["line-height: 1.2", "tight"],
    ["margin-bottom: 0; line-height: 1.5", "none"],
    ["margin-bottom: 1em", "medium"],
    ["margin-bottom: 1em; line-height: 1.2", "none"],
    ["margin-bottom: 7px", "none"],
  ])("finds the entry of %s: %s", (style, entry) => {
    expect(lineSpacingOf(style)).toBe(entry);
  });
});
