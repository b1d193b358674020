// Enter in a quote: an empty line leaves it, anything else keeps Enter's meaning.
import { afterEach, describe, expect, it } from "vitest";
import type { Editor } from "@tiptap/vue-3";
import { TextSelection } from "@tiptap/pm/state";
import { cursorBlock, editorAt, outline } from "./editorHelpers";

let editor: Editor | undefined;
afterEach(() => editor?.destroy());

function pressEnter(html: string): Editor {
  editor = editorAt(html);
  const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
  let handled = false;
  editor.view.someProp("handleKeyDown", (f) => (handled = f(editor!.view, event) || handled));
  expect(handled).toBe(true);
  return editor;
}

describe("leaving a quote with Enter", () => {
  const CASES: Array<[string, string, string, { depth: number; top: number }]> = [
    [
      "an empty last line leaves the quote",
      "<blockquote><p>one</p><p>two</p><p>|</p></blockquote>",
      "quote(p(one),p(two)) p()",
      { depth: 1, top: 1 },
    ],
    [
      "an empty middle line splits the quote around a new line",
      "<blockquote><p>one</p><p>|</p><p>two</p><p>three</p></blockquote>",
      "quote(p(one)) p() quote(p(two),p(three))",
      { depth: 1, top: 1 },
    ],
    [
      "an empty first line leaves no empty quote above",
      "<blockquote><p>|</p><p>two</p></blockquote>",
      "p() quote(p(two))",
      { depth: 1, top: 0 },
    ],
    [
      "a quote of one empty line becomes that line",
      "<p>before</p><blockquote><p>|</p></blockquote>",
      "p(before) p()",
      { depth: 1, top: 1 },
    ],
    [
      "in a nested quote only the inner quote is left",
      "<blockquote><p>outer</p><blockquote><p>inner</p><p>|</p></blockquote><p>tail</p></blockquote>",
      "quote(p(outer),quote(p(inner)),p(),p(tail))",
      { depth: 2, top: 0 },
    ],
  ];
  it.each(CASES)("%s", (_name, html, shape, cursor) => {
    // A closing line of its own, so the editor adds no trailing one.
    pressEnter(html + "<p>end</p>");
    expect(outline(editor!)).toBe(shape + " p(end)");
    expect(cursorBlock(editor!)).toEqual({ ...cursor, empty: true });
  });
});

describe("Enter keeps its meaning", () => {
  it("in a line with text: the quote gains a line", () => {
    pressEnter("<blockquote><p>one|</p></blockquote><p>end</p>");
    expect(outline(editor!)).toBe("quote(p(one),p()) p(end)");
  });

  it("with a selection: the selection is replaced, the quote stays", () => {
    editor = editorAt("<blockquote><p>one</p><p>|</p><p>two</p></blockquote>");
    // Select from inside "one" to the empty line.
    editor.view.dispatch(
      editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 2, 6)),
    );
    const event = new KeyboardEvent("keydown", { key: "Enter" });
    editor.view.someProp("handleKeyDown", (f) => f(editor!.view, event));
    expect(outline(editor)).toMatch(/^quote\(/);
    expect(outline(editor)).not.toContain(" p() ");
  });

  it("in an empty line outside a quote, or in an empty list item inside one", () => {
    pressEnter("<p>a</p><p>|</p>");
    expect(outline(editor!)).toBe("p(a) p() p()");
    editor!.destroy();
    pressEnter("<blockquote><ul><li><p>x</p></li><li><p>|</p></li></ul></blockquote><p>end</p>");
    // The list item is lifted out of the list, as Enter does, and stays quoted.
    expect(outline(editor!)).toBe("quote(bulletList(listItem(p(x))),p()) p(end)");
  });
});
