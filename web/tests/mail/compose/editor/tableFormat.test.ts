// The table toolbar's edits on the document (the rendered width is measured in Chromium).
import { afterEach, describe, expect, it } from "vitest";
import type { Editor } from "@tiptap/vue-3";
import {
  columnWidths,
  hasBorders,
  scaleColumns,
  setCellBackground,
  setTableBorderColor,
  setTableBorders,
  setTableWidth,
} from "../../../../src/mail/compose/editor/tableFormat";
import { editorAt } from "./editorHelpers";

let editor: Editor | undefined;
afterEach(() => editor?.destroy());

const row = (...cells: string[]) => `<tr>${cells.join("")}</tr>`;
const cell = (text: string, width?: number, span = 1) =>
  `<td colspan="${span}"${width ? ` colwidth="${width}"` : ""}><p>${text}</p></td>`;
const table = () => editor!.state.doc.firstChild!;
const widthsOf = () => {
  const rows: Array<Array<number[] | null>> = [];
  table().forEach((r) => {
    const cells: Array<number[] | null> = [];
    r.forEach((c) => cells.push(c.attrs.colwidth as number[] | null));
    rows.push(cells);
  });
  return rows;
};

describe("table width", () => {
  it("spreads 600 pixels over columns of 100 and 300 as 150 and 450", () => {
    editor = editorAt(
      `<table><tbody>${row(cell("a|", 100), cell("b", 300))}${row(cell("c", 100), cell("d", 300))}</tbody></table><p>end</p>`,
    );
    setTableWidth(editor, "600");
    expect(table().attrs.style).toBe("width: 600px; min-width: 600px");
    expect(widthsOf()).toEqual([
      [[150], [450]],
      [[150], [450]],
    ]);
  });

  it("counts a column without width as 25 and gives none less than 25", () => {
    expect(scaleColumns([25, 400], 100)).toEqual([25, 94]);
    expect(scaleColumns([10, 990], 100)).toEqual([25, 99]);
    editor = editorAt(`<table><tbody>${row(cell("a|"), cell("b", 75))}</tbody></table><p>end</p>`);
    expect(columnWidths(table())).toEqual([25, 75]);
    setTableWidth(editor, 200);
    expect(widthsOf()).toEqual([[[50], [150]]]);
  });

  it("gives a spanning cell the widths of its columns", () => {
    editor = editorAt(
      `<table><tbody>${row(cell("a|", 100), cell("b", 100))}${row(`<td colspan="2" colwidth="100,100"><p>c</p></td>`)}</tbody></table><p>end</p>`,
    );
    setTableWidth(editor, 400);
    expect(widthsOf()).toEqual([[[200], [200]], [[200, 200]]]);
  });

  it.each(["", "  ", "wide", "-5", "0"])("removes the style for the width %j", (text) => {
    editor = editorAt(
      `<table style="width: 300px; min-width: 300px; border: 1px solid red"><tbody>${row(cell("a|", 300))}</tbody></table><p>end</p>`,
    );
    setTableWidth(editor, text);
    expect(table().attrs.style).toBeNull();
  });

  it("keeps the border colour when the width changes", () => {
    editor = editorAt(
      `<table style="border-collapse: collapse; border: 1px solid red"><tbody>${row(cell("a|", 50))}</tbody></table><p>end</p>`,
    );
    setTableWidth(editor, 100);
    expect(table().attrs.style).toBe(
      "border-collapse: collapse; border: 1px solid red; width: 100px; min-width: 100px",
    );
  });
});

describe("borders and colours", () => {
  it("switches the borders class and sets the border colour only with borders on", () => {
    editor = editorAt(`<table><tbody>${row(cell("a|"))}</tbody></table><p>end</p>`);
    expect(table().attrs.class).toBe("email-table");
    expect(hasBorders(editor)).toBe(true);
    setTableBorderColor(editor, "#ff0000");
    expect(table().attrs.style).toBe("border-collapse: collapse; border: 1px solid #ff0000");
    setTableBorders(editor, false);
    expect(table().attrs.class).toBe("email-table borderless");
    expect(setTableBorderColor(editor, "#00ff00")).toBe(false);
    expect(table().attrs.style).toContain("#ff0000");
    setTableBorders(editor, true);
    expect(table().attrs.class).toBe("email-table");
  });

  it("sets and clears the background of the selected cell", () => {
    editor = editorAt(`<table><tbody>${row(cell("a|"), cell("b"))}</tbody></table><p>end</p>`);
    setCellBackground(editor, "#fce5cd");
    const backgrounds = () =>
      [0, 1].map((i) => table().firstChild!.child(i).attrs.backgroundColor as string | null);
    expect(backgrounds()).toEqual(["#fce5cd", null]);
    setCellBackground(editor, null);
    expect(backgrounds()).toEqual([null, null]);
  });
});
