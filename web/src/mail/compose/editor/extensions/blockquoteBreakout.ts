// Enter on an empty line of a quote leaves the quote: at its end the line moves
// below it; in its middle the quote is split around the new line.
import { Extension } from "@tiptap/core";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";

/** The transaction that breaks out of the quote, or null where Enter keeps its meaning. */
export function breakOutOfQuote(state: EditorState): Transaction | null {
  const { selection, schema } = state;
  if (!selection.empty) return null;
  const { $from } = selection;
  const line = $from.parent;
  if ($from.depth < 2 || line.type.name !== "paragraph" || line.content.size > 0) return null;
  const quote = $from.node($from.depth - 1);
  if (quote.type.name !== "blockquote") return null;

  const index = $from.index($from.depth - 1);
  const before: ProseMirrorNode[] = [];
  const after: ProseMirrorNode[] = [];
  quote.forEach((child, _offset, i) => {
    if (i < index) before.push(child);
    else if (i > index) after.push(child);
  });
  // The quote's lines before the empty one, a fresh line, and the quote's
  // remaining lines as a quote of their own; empty parts are left out.
  const head = before.length ? quote.type.create(quote.attrs, before) : null;
  const tail = after.length ? quote.type.create(quote.attrs, after) : null;
  const fresh = schema.nodes.paragraph.create();
  const parts = [head, fresh, tail].filter((node): node is ProseMirrorNode => node !== null);

  const quoteStart = $from.before($from.depth - 1);
  const tr = state.tr.replaceWith(quoteStart, $from.after($from.depth - 1), parts);
  const cursor = quoteStart + (head ? head.nodeSize : 0) + 1;
  return tr.setSelection(TextSelection.create(tr.doc, cursor)).scrollIntoView();
}

export const blockquoteBreakout = Extension.create({
  name: "blockquoteBreakout",
  addKeyboardShortcuts() {
    return {
      Enter: ({ editor }) => {
        const tr = breakOutOfQuote(editor.state);
        if (!tr) return false;
        editor.view.dispatch(tr);
        return true;
      },
    };
  },
});
