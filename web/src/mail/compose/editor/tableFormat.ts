// The table toolbar's own edits: the width (spread over the columns), the
// borders and their colour, and cell backgrounds.
import { findParentNode, type Editor } from "@tiptap/core";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { TableMap } from "@tiptap/pm/tables";
import { EMAIL_TABLE_CLASS } from "./extensions/emailTable";
import { restyle, textOf } from "./styleText";

export const MIN_COLUMN_PX = 25;

const findTable = findParentNode((node) => node.type.name === "table");

export function currentTable(editor: Editor): { node: ProseMirrorNode; pos: number } | undefined {
  return findTable(editor.state.selection);
}

/** Each column's width, read from the first row (a column without one counts as the minimum). */
export function columnWidths(table: ProseMirrorNode): number[] {
  const widths: number[] = [];
  table.firstChild?.forEach((cell) => {
    const { colspan, colwidth } = cell.attrs as { colspan: number; colwidth: number[] | null };
    for (let i = 0; i < colspan; i += 1) widths.push(colwidth?.[i] || MIN_COLUMN_PX);
  });
  return widths;
}

/** Scales the columns to the width, none below the minimum. */
export function scaleColumns(widths: number[], width: number): number[] {
  const total = widths.reduce((sum, w) => sum + w, 0);
  return widths.map((w) => Math.max(MIN_COLUMN_PX, Math.round((w * width) / total)));
}

function parseWidth(text: string | number): number | null {
  const width = typeof text === "number" ? text : Number(String(text).trim());
  return String(text).trim() !== "" && Number.isFinite(width) && width > 0
    ? Math.round(width)
    : null;
}

/** Sets the table's width in pixels; an empty or invalid width removes its style. */
export function setTableWidth(editor: Editor, text: string | number): boolean {
  const table = currentTable(editor);
  if (!table) return false;
  const width = parseWidth(text);
  const tr = editor.state.tr;
  if (width === null) {
    tr.setNodeMarkup(table.pos, undefined, { ...table.node.attrs, style: null });
  } else {
    const style = restyle(
      textOf(table.node.attrs.style),
      ["width", "min-width"],
      [
        ["width", `${width}px`],
        ["min-width", `${width}px`],
      ],
    );
    tr.setNodeMarkup(table.pos, undefined, { ...table.node.attrs, style });
    const columns = scaleColumns(columnWidths(table.node), width);
    const map = TableMap.get(table.node);
    const start = table.pos + 1;
    const seen = new Set<number>();
    for (const offset of map.map) {
      if (seen.has(offset)) continue;
      seen.add(offset);
      const cell = table.node.nodeAt(offset)!;
      const rect = map.findCell(offset);
      tr.setNodeMarkup(start + offset, undefined, {
        ...cell.attrs,
        colwidth: columns.slice(rect.left, rect.right),
      });
    }
  }
  editor.view.dispatch(tr);
  return true;
}

/** Writes the table's rendered width as its width. */
export function fixTableSize(editor: Editor): boolean {
  const table = currentTable(editor);
  if (!table) return false;
  const dom = editor.view.nodeDOM(table.pos) as HTMLElement | null;
  const element = dom?.matches("table") ? dom : dom?.querySelector("table");
  if (!element) return false;
  return setTableWidth(editor, Math.round(element.getBoundingClientRect().width));
}

function setTableAttrs(
  editor: Editor,
  change: (attrs: Record<string, unknown>) => object,
): boolean {
  const table = currentTable(editor);
  if (!table) return false;
  const attrs = { ...table.node.attrs, ...change(table.node.attrs) };
  editor.view.dispatch(editor.state.tr.setNodeMarkup(table.pos, undefined, attrs));
  return true;
}

export const hasBorders = (editor: Editor): boolean =>
  !String(currentTable(editor)?.node.attrs.class ?? "").includes("borderless");

export function setTableBorders(editor: Editor, on: boolean): boolean {
  return setTableAttrs(editor, () => ({
    class: on ? EMAIL_TABLE_CLASS : `${EMAIL_TABLE_CLASS} borderless`,
  }));
}

export function setTableBorderColor(editor: Editor, colour: string): boolean {
  if (!hasBorders(editor)) return false;
  return setTableAttrs(editor, (attrs) => ({
    style: restyle(
      attrs.style as string | null,
      ["border-collapse", "border"],
      [
        ["border-collapse", "collapse"],
        ["border", `1px solid ${colour}`],
      ],
    ),
  }));
}

export function setCellBackground(editor: Editor, colour: string | null): boolean {
  return editor.chain().focus().setCellAttribute("backgroundColor", colour).run();
}
