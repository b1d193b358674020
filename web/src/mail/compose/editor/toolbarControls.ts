// The toolbar's plain buttons: each with its label, the editor command it
// runs and when it shows as active.
import type { Editor } from "@tiptap/core";
import {
  AlignCenter,
  AlignJustify,
  AlignLeft,
  AlignRight,
  Bold,
  Code,
  FileCode,
  Indent,
  Italic,
  List,
  ListChecks,
  ListOrdered,
  Minus,
  Outdent,
  Quote,
  Redo2,
  RemoveFormatting,
  Strikethrough,
  Subscript,
  Superscript,
  Underline,
  Undo2,
} from "lucide-vue-next";
import type { Component } from "vue";
import { indent, outdent } from "./paragraphFormat";

export type ToolbarControl = {
  id: string;
  labelKey: string;
  icon: Component;
  run: (editor: Editor) => unknown;
  active?: (editor: Editor) => boolean;
  enabled?: (editor: Editor) => boolean;
};

const chain = (editor: Editor) => editor.chain().focus();
const mark = (id: string, labelKey: string, icon: Component, name: string): ToolbarControl => ({
  id,
  labelKey,
  icon,
  run: (editor) => chain(editor).toggleMark(name).run(),
  active: (editor) => editor.isActive(name),
});
const align = (value: string, labelKey: string, icon: Component): ToolbarControl => ({
  id: `align-${value}`,
  labelKey,
  icon,
  run: (editor) => chain(editor).setTextAlign(value).run(),
  active: (editor) => editor.isActive({ textAlign: value }),
});

export const MARK_CONTROLS: ToolbarControl[] = [
  mark("bold", "compose.bold", Bold, "bold"),
  mark("italic", "compose.italic", Italic, "italic"),
  mark("underline", "compose.underline", Underline, "underline"),
  mark("strike", "compose.strikethrough", Strikethrough, "strike"),
  mark("subscript", "compose.subscript", Subscript, "subscript"),
  mark("superscript", "compose.superscript", Superscript, "superscript"),
  mark("code", "compose.inlineCode", Code, "code"),
];

export const ALIGN_CONTROLS: ToolbarControl[] = [
  align("left", "compose.alignLeft", AlignLeft),
  align("center", "compose.alignCenter", AlignCenter),
  align("right", "compose.alignRight", AlignRight),
  align("justify", "compose.justify", AlignJustify),
];

export const LIST_CONTROLS: ToolbarControl[] = [
  {
    id: "bullet-list",
    labelKey: "compose.bulletList",
    icon: List,
    run: (editor) => chain(editor).toggleBulletList().run(),
    active: (editor) => editor.isActive("bulletList"),
  },
  {
    id: "ordered-list",
    labelKey: "compose.numberedList",
    icon: ListOrdered,
    run: (editor) => chain(editor).toggleOrderedList().run(),
    active: (editor) => editor.isActive("orderedList"),
  },
  {
    id: "task-list",
    labelKey: "compose.taskList",
    icon: ListChecks,
    run: (editor) => chain(editor).toggleTaskList().run(),
    active: (editor) => editor.isActive("taskList"),
  },
  { id: "outdent", labelKey: "compose.decreaseIndent", icon: Outdent, run: outdent },
  { id: "indent", labelKey: "compose.increaseIndent", icon: Indent, run: indent },
];

export const BLOCK_CONTROLS: ToolbarControl[] = [
  {
    id: "blockquote",
    labelKey: "compose.blockquote",
    icon: Quote,
    run: (editor) => chain(editor).toggleBlockquote().run(),
    active: (editor) => editor.isActive("blockquote"),
  },
  {
    id: "code-block",
    labelKey: "compose.codeBlock",
    icon: FileCode,
    run: (editor) => chain(editor).toggleCodeBlock().run(),
    active: (editor) => editor.isActive("codeBlock"),
  },
  {
    id: "horizontal-rule",
    labelKey: "compose.horizontalLine",
    icon: Minus,
    run: (editor) => chain(editor).setHorizontalRule().run(),
  },
];

export const CLEAR_CONTROL: ToolbarControl = {
  id: "clear-formatting",
  labelKey: "compose.clearFormatting",
  icon: RemoveFormatting,
  run: (editor) => chain(editor).clearNodes().unsetAllMarks().run(),
};

export const HISTORY_CONTROLS: ToolbarControl[] = [
  {
    id: "undo",
    labelKey: "compose.undo",
    icon: Undo2,
    run: (editor) => chain(editor).undo().run(),
    enabled: (editor) => editor.can().undo(),
  },
  {
    id: "redo",
    labelKey: "compose.redo",
    icon: Redo2,
    run: (editor) => chain(editor).redo().run(),
    enabled: (editor) => editor.can().redo(),
  },
];

export const FONT_FAMILIES = [
  "Arial, sans-serif",
  "Times New Roman, serif",
  "Courier New, monospace",
  "Georgia, serif",
  "Verdana, sans-serif",
  "Tahoma, sans-serif",
  "Trebuchet MS, sans-serif",
  "Comic Sans MS, cursive",
  "Impact, sans-serif",
];

export const FONT_SIZES_PT = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 72];
