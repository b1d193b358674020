// What a composer opens with besides its fields: the reply's header line and
// quoted block, and a stored draft taken apart into the editor's content and
// the quoted original it carried.
import { getBcp47Locale, t } from "../../../app/i18n";
import { getPrefs } from "../../../core/prefs";
import { cleanWordHtml } from "../editor/cleanWordHtml";
import type { ReplyContext } from "../registry";

export const QUOTE_STYLE =
  "border-left: 2px solid #ccc; padding-left: 10px; margin-left: 5px; color: #666;";

const pref = (name: string): string => {
  const value = getPrefs()[name];
  return typeof value === "string" ? value : "";
};

const control = (code: number) => String.fromCharCode(code);
const isControl = (ch: string) => ch.charCodeAt(0) < 32 || ch.charCodeAt(0) === 127;

/** The user's own header template with its codes filled in. */
function fakeHeader(template: string, date: string, sender: string): string {
  const filled = template
    .replace(/\^T|\^0/g, date)
    .replace(/\^F|\^1/g, sender)
    .replaceAll(control(6), sender)
    .replace(/\^N/g, "")
    .replaceAll(control(14), "")
    .replaceAll(control(20), date);
  return Array.from(filled, (ch) => (isControl(ch) ? " " : ch))
    .join("")
    .replace(/\s+/g, " ")
    .trim();
}

/** "On <date>, <sender> wrote:" in the user's language, or the user's own template. */
export function replyHeaderLine(reply: Pick<ReplyContext, "date" | "from">): string {
  const date = new Date(reply.date).toLocaleString(getBcp47Locale());
  const template = pref("ReplyHeader");
  if (pref("FakeReplyHeader") === "YES" && template) {
    return fakeHeader(template, date, reply.from);
  }
  return t("settings.replyHeader", date, reply.from);
}

const escapeText = (text: string) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** The reply's quoted block: the header line, then the original body. */
export function replyQuote(reply: ReplyContext): string {
  return `<div style="${QUOTE_STYLE}"><p>${escapeText(replyHeaderLine(reply))}</p>${reply.body}</div>`;
}

/** A stored draft's body: the editor's part (cleaned, without signature) and its quoted original. */
export function splitStoredDraft(html: string): { editorHtml: string; quotedHtml: string } {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const quoted = doc.querySelector("[data-norva-quoted-body]");
  const quotedHtml = quoted?.innerHTML ?? "";
  quoted?.remove();
  for (const signature of doc.querySelectorAll("div.signature")) signature.remove();
  // The line breaks put before the blocks when saving; kept, they grow with every save.
  const editorHtml = doc.body.innerHTML.replace(/(?:<br\s*\/?>\s*)+$/i, "");
  return { editorHtml: cleanWordHtml(editorHtml), quotedHtml };
}
