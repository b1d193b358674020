// Tables of a mail: the class says whether borders are drawn, the style holds
// the width and border colour the table toolbar sets, and each cell may carry
// a background and a border colour.
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import type { EditorView } from "@tiptap/pm/view";
import { Table, TableCell, TableView } from "@tiptap/extension-table";
import { styleValue, textOf } from "../styleText";

export const EMAIL_TABLE_CLASS = "email-table";

/** The editor's table view, carrying the table's own class and the width set for it. */
class EmailTableView extends TableView {
  constructor(
    node: ProseMirrorNode,
    cellMinWidth: number,
    view?: EditorView,
    attributes: Record<string, unknown> = {},
  ) {
    super(node, cellMinWidth, view, attributes);
    this.table.className = textOf(node.attrs.class) || EMAIL_TABLE_CLASS;
    this.showWidth();
  }

  update(node: ProseMirrorNode): boolean {
    if (!super.update(node)) return false;
    this.showWidth();
    return true;
  }

  // The column layout clears the table's width; a width the user set is shown.
  private showWidth(): void {
    const width = styleValue(textOf(this.node.attrs.style), "width");
    if (width) this.table.style.width = width;
  }
}

export const EmailTable = Table.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      class: {
        default: EMAIL_TABLE_CLASS,
        parseHTML: (element) => element.getAttribute("class") || EMAIL_TABLE_CLASS,
        renderHTML: (attributes) => ({ class: textOf(attributes.class) }),
      },
      style: {
        default: null,
        parseHTML: (element) => element.getAttribute("style") || null,
        renderHTML: (attributes) => {
          const style = textOf(attributes.style);
          return style ? { style } : {};
        },
      },
    };
  },
}).configure({ resizable: true, View: EmailTableView });

const COLOUR_IN_SHORTHAND = /#[0-9a-f]{3,6}\b|rgba?\([^)]*\)|\b[a-z]+\b/gi;
const BORDER_WORDS = new Set([
  "none",
  "hidden",
  "dotted",
  "dashed",
  "solid",
  "double",
  "groove",
  "ridge",
  "inset",
  "outset",
  "thin",
  "medium",
  "thick",
  "px",
  "pt",
  "em",
]);

/** The colour of a border shorthand ("1px solid #ccc" -> "#ccc"). */
export function borderColourOf(border: string | undefined): string | null {
  if (!border) return null;
  for (const match of border.match(COLOUR_IN_SHORTHAND) ?? []) {
    if (!BORDER_WORDS.has(match.toLowerCase())) return match;
  }
  return null;
}

export const EmailTableCell = TableCell.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      backgroundColor: {
        default: null,
        parseHTML: (element) =>
          styleValue(element.getAttribute("style"), "background-color") ||
          element.getAttribute("data-background-color") ||
          null,
        renderHTML: (attributes) => {
          const colour = textOf(attributes.backgroundColor);
          return colour
            ? { style: `background-color: ${colour}`, "data-background-color": colour }
            : {};
        },
      },
      borderColor: {
        default: null,
        parseHTML: (element) => {
          const style = element.getAttribute("style");
          return styleValue(style, "border-color") || borderColourOf(styleValue(style, "border"));
        },
        renderHTML: (attributes) => {
          const colour = textOf(attributes.borderColor);
          return colour ? { style: `border: 1px solid ${colour}` } : {};
        },
      },
    };
  },
});
