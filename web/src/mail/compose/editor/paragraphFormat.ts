// Indentation and line spacing of the toolbar, written into the paragraphs'
// own style text (list and task items are sunk and lifted instead).
import type { Editor } from "@tiptap/core";
import { lengthToPx } from "./cssLength";
import { restyle, styleValue, textOf, type Declaration } from "./styleText";

export const INDENT_STEP_PX = 40;

/** Rewrites the style of every paragraph the selection touches. */
function restyleParagraphs(editor: Editor, edit: (style: string | null) => string | null): boolean {
  const { state } = editor;
  const { from, to } = state.selection;
  const tr = state.tr;
  state.doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name !== "paragraph") return true;
    const old = textOf(node.attrs.style);
    const style = edit(old);
    if (style !== old) tr.setNodeMarkup(pos, undefined, { ...node.attrs, style });
    return false;
  });
  if (!tr.docChanged) return false;
  editor.view.dispatch(tr);
  return true;
}

/** The style with its left margin moved by the step (never below 0; a 0 margin is not written). */
export function shiftMarginLeft(style: string | null, step: number): string | null {
  const current = lengthToPx(styleValue(style, "margin-left")) ?? 0;
  const next = Math.max(0, current + step);
  return restyle(style, ["margin-left"], next > 0 ? [["margin-left", `${next}px`]] : []);
}

function listItemType(editor: Editor): string | null {
  if (editor.isActive("taskItem")) return "taskItem";
  if (editor.isActive("listItem")) return "listItem";
  return null;
}

export function indent(editor: Editor): boolean {
  const item = listItemType(editor);
  if (item) return editor.chain().focus().sinkListItem(item).run();
  return restyleParagraphs(editor, (style) => shiftMarginLeft(style, INDENT_STEP_PX));
}

export function outdent(editor: Editor): boolean {
  const item = listItemType(editor);
  if (item) return editor.chain().focus().liftListItem(item).run();
  return restyleParagraphs(editor, (style) => shiftMarginLeft(style, -INDENT_STEP_PX));
}

export type LineSpacing = "tight" | "none" | "small" | "medium" | "large";

export const LINE_SPACINGS: Array<{
  value: LineSpacing;
  labelKey: string;
  lineHeight: string;
  marginBottom: string | null;
}> = [
  { value: "tight", labelKey: "compose.spacingTight", lineHeight: "1.2", marginBottom: null },
  { value: "none", labelKey: "compose.spacingNone", lineHeight: "1.5", marginBottom: null },
  { value: "small", labelKey: "compose.spacingSmall", lineHeight: "1.5", marginBottom: "0.5em" },
  { value: "medium", labelKey: "compose.spacingMedium", lineHeight: "1.5", marginBottom: "1em" },
  { value: "large", labelKey: "compose.spacingLarge", lineHeight: "1.5", marginBottom: "1.5em" },
];

export function spacedStyle(style: string | null, value: LineSpacing): string | null {
  const entry = LINE_SPACINGS.find((e) => e.value === value)!;
  const add: Declaration[] = [["line-height", entry.lineHeight]];
  if (entry.marginBottom) add.push(["margin-bottom", entry.marginBottom]);
  return restyle(style, ["margin-bottom", "line-height"], add);
}

/** The entry a paragraph's style matches, else "none". */
export function lineSpacingOf(style: string | null): LineSpacing {
  const marginBottom = styleValue(style, "margin-bottom") ?? "0";
  const lineHeight = styleValue(style, "line-height") ?? "1.5";
  const entry = LINE_SPACINGS.find(
    (e) => (e.marginBottom ?? "0") === marginBottom && e.lineHeight === lineHeight,
  );
  return entry?.value ?? "none";
}

export function setLineSpacing(editor: Editor, value: LineSpacing): boolean {
  return restyleParagraphs(editor, (style) => spacedStyle(style, value));
}

export function currentLineSpacing(editor: Editor): LineSpacing {
  const { parent } = editor.state.selection.$from;
  return lineSpacingOf(parent.type.name === "paragraph" ? textOf(parent.attrs.style) : null);
}
