// A composer editor over some HTML, with the cursor put where a marker was.
import type { Editor } from "@tiptap/vue-3";
import { TextSelection } from "@tiptap/pm/state";
import { createComposerEditor } from "../../../../src/mail/compose/editor/composerExtensions";

/** Opens the editor; "|" in the HTML marks the cursor (inside a paragraph, "<p>|</p>" for an empty one). */
export function editorAt(html: string): Editor {
  const editor = createComposerEditor({ content: html.replace("|", "\u2063"), placeholder: "" });
  let cursor = -1;
  editor.state.doc.descendants((node, pos) => {
    if (node.isText && node.text!.includes("\u2063")) cursor = pos + node.text!.indexOf("\u2063");
  });
  if (cursor < 0) throw new Error("no cursor marker in " + html);
  const tr = editor.state.tr.delete(cursor, cursor + 1);
  editor.view.dispatch(tr.setSelection(TextSelection.create(tr.doc, cursor)));
  return editor;
}

/** The document as a compact outline: "quote(p(a),p())" and so on. */
export function outline(editor: Editor): string {
  const names: Record<string, string> = { paragraph: "p", blockquote: "quote" };
  const walk = (node: import("@tiptap/pm/model").Node): string =>
    node.isText
      ? node.text!
      : `${names[node.type.name] ?? node.type.name}(${Array.from(
          { length: node.childCount },
          (_, i) => walk(node.child(i)),
        ).join(",")})`;
  return Array.from({ length: editor.state.doc.childCount }, (_, i) =>
    walk(editor.state.doc.child(i)),
  ).join(" ");
}

/** Where the cursor is, as the outline path of its paragraph's index in the document's top level. */
export function cursorBlock(editor: Editor): { depth: number; top: number; empty: boolean } {
  const { $from } = editor.state.selection;
  return { depth: $from.depth, top: $from.index(0), empty: $from.parent.content.size === 0 };
}
