// The composed HTML as other mail clients show it: task lists as check
// marks, explicit list markers, tight signatures and paragraphs, one wrapper
// with the font; and the plain-text alternative derived from it.

const TASK_FONT = "'Segoe UI Symbol', Arial Unicode MS, sans-serif";
const SIGNATURE_RESET = "margin: 0; padding: 0; font-family: inherit; font-size: inherit;";
const WRAPPER_STYLE =
  "margin:0;padding:0;line-height:1.5;font-family:Calibri,'Segoe UI',Arial,sans-serif;font-size:11pt;";

const styleOf = (el: Element) => el.getAttribute("style") ?? "";

/** Appends declarations to an element's style, keeping what it had. */
function appendStyle(el: Element, declarations: string): void {
  let style = styleOf(el).trim();
  if (style && !style.endsWith(";")) style += ";";
  el.setAttribute("style", style ? `${style} ${declarations}` : declarations);
}

function convertTaskLists(doc: Document): void {
  for (const list of doc.querySelectorAll('ul[data-type="taskList"]')) {
    for (const item of list.querySelectorAll(':scope > li[data-type="taskItem"]')) {
      const span = doc.createElement("span");
      span.setAttribute("style", `font-family: ${TASK_FONT};`);
      span.append(item.getAttribute("data-checked") === "true" ? "☑" : "☐", " ");
      span.append(...item.childNodes);
      item.replaceChildren(span);
    }
    appendStyle(list, "list-style: none; padding-left: 0;");
  }
}

function markLists(doc: Document): void {
  for (const list of doc.querySelectorAll("ul, ol")) {
    if (list.getAttribute("data-type") === "taskList" || styleOf(list).includes("list-style"))
      continue;
    const bullet = list.tagName === "UL";
    appendStyle(list, bullet ? "list-style-type: disc;" : "list-style-type: decimal;");
    list.setAttribute("type", bullet ? "disc" : "1");
  }
}

function tightenSignatures(doc: Document): void {
  const selector = ".signature :is(h1, h2, h3, h4, h5, h6, p, div, li)";
  for (const el of doc.querySelectorAll(selector)) {
    if (!styleOf(el).includes("margin: 0")) appendStyle(el, SIGNATURE_RESET);
    if (!styleOf(el).includes("line-height")) appendStyle(el, "line-height: 1.5;");
  }
}

function removeFormControls(doc: Document): void {
  for (const box of doc.querySelectorAll('input[type="checkbox"]')) box.remove();
  for (const label of doc.querySelectorAll("label")) {
    if (label.childNodes.length === 0 || (!label.children.length && !label.textContent?.trim()))
      label.remove();
  }
}

function tightenParagraphs(doc: Document): void {
  for (const p of doc.querySelectorAll("p")) {
    if (!p.innerHTML.trim()) p.innerHTML = "<br>";
    const rest = styleOf(p)
      .split(";")
      .map((d) => d.trim())
      .filter((d) => d && !/^(margin|padding)(-[a-z]+)?\s*:/i.test(d))
      .join(";");
    const base = /line-height\s*:/i.test(rest)
      ? "margin:0;padding:0"
      : "margin:0;padding:0;line-height:1.5";
    p.setAttribute("style", `${base};${rest}`);
  }
}

export function convertToEmailHtml(html: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  convertTaskLists(doc);
  markLists(doc);
  tightenSignatures(doc);
  removeFormControls(doc);
  tightenParagraphs(doc);
  const wrapper = doc.createElement("div");
  wrapper.setAttribute("style", WRAPPER_STYLE);
  wrapper.append(...doc.body.childNodes);
  return wrapper.outerHTML;
}

const ENTITIES: Record<string, string> = {
  nbsp: "\u00a0",
  amp: "&",
  lt: "<",
  gt: ">",
  quot: '"',
  "#39": "'",
  rsquo: "’",
  lsquo: "‘",
  rdquo: "”",
  ldquo: "“",
  mdash: "—",
  ndash: "–",
};

export function htmlToPlainText(html: string): string {
  return (
    html
      .replace(/<br\b[^>]*>/gi, "\n")
      .replace(/<\/p\s*>/gi, "\n\n")
      .replace(/<\/(div|li|tr)\s*>/gi, "\n")
      .replace(/<\/h[1-6]\s*>/gi, "\n\n")
      .replace(
        /<a\b[^>]*?\bhref\s*=\s*(["'])(.*?)\1[^>]*>([^<]*)<\/a\s*>/gi,
        (_m, _q, href: string, text: string) => `${text} (${href})`,
      )
      .replace(/<blockquote\b[^>]*>/gi, "\n> ")
      .replace(/<\/blockquote\s*>/gi, "\n")
      .replace(/<li\b[^>]*>/gi, "• ")
      .replace(/<(ul|ol)\b[^>]*>/gi, "\n")
      .replace(/☑/g, "[x]")
      .replace(/☐/g, "[ ]")
      .replace(/<hr\b[^>]*>/gi, "\n---\n")
      .replace(/<[^>]*>/g, "")
      // One pass, so "&amp;lt;" stays the text "&lt;".
      .replace(
        /&(nbsp|amp|lt|gt|quot|#39|rsquo|lsquo|rdquo|ldquo|mdash|ndash);/gi,
        (_m, name: string) => ENTITIES[name.toLowerCase()],
      )
      .replace(/\n[ \t]*\n(?:[ \t]*\n)+/g, "\n\n")
      .replace(/[ \t]+/g, " ")
      .trim()
  );
}
