// The composer's editor: the shared extensions plus links, tables, counting,
// task lists and leaving quotes; every pasted HTML is cleaned first.
import type { AnyExtension, EditorOptions } from "@tiptap/core";
import Link from "@tiptap/extension-link";
import { TaskItem, TaskList } from "@tiptap/extension-list";
import { TableHeader, TableRow } from "@tiptap/extension-table";
import { CharacterCount } from "@tiptap/extensions";
import { Editor } from "@tiptap/vue-3";
import { t } from "../../../app/i18n";
import { createBaseExtensions } from "./baseExtensions";
import { cleanWordHtml } from "./cleanWordHtml";
import { blockquoteBreakout } from "./extensions/blockquoteBreakout";
import { EmailTable, EmailTableCell } from "./extensions/emailTable";

export const EDITOR_CONTENT_CLASS =
  "prose prose-sm dark:prose-invert max-w-none focus:outline-none min-h-[200px] p-4";

export const ComposerLink = Link.configure({ openOnClick: false });

export function createComposerExtensions({ placeholder }: { placeholder: string }): AnyExtension[] {
  return [
    ...createBaseExtensions({ placeholder }),
    ComposerLink,
    EmailTable,
    TableRow,
    EmailTableCell,
    TableHeader,
    CharacterCount,
    TaskList,
    TaskItem.configure({ nested: true }),
    blockquoteBreakout,
  ];
}

export const composerEditorProps: EditorOptions["editorProps"] = {
  attributes: { class: EDITOR_CONTENT_CLASS },
  transformPastedHTML: cleanWordHtml,
};

/** The composer's editor over the given HTML (read as an inert document). */
export function createComposerEditor(options: {
  content?: string;
  placeholder?: string;
  onUpdate?: (editor: Editor) => void;
}): Editor {
  return new Editor({
    extensions: createComposerExtensions({
      placeholder: options.placeholder ?? t("compose.writeMessage"),
    }),
    content: options.content ?? "",
    editorProps: composerEditorProps,
    onUpdate: ({ editor }) => options.onUpdate?.(editor as Editor),
  });
}
