// Cleans HTML pasted from word processors: office markup, conditional
// comments and private styles go, office lists become real lists, and print
// lengths become pixels (the last for every pasted HTML).
import { convertStyleLengths } from "./cssLength";
import { parseInertHtml } from "./inertHtml";
import { parseStyle, formatStyle, type Declaration } from "./styleText";

const OFFICE_MARKERS = /mso-[a-z-]+|<o:p|<w:|<v:|urn:schemas-microsoft-com|MsoNormal|WordSection/i;

// In a comment (<!--[if ...]>...<![endif]-->) and bare (<![if ...]>...<![endif]>).
const CONDITIONAL_IN_COMMENT = /<!--\s*\[if[^\]]*\]>[\s\S]*?<!\[endif\]\s*-->/gi;
const CONDITIONAL_BARE = /<!\[if[^\]]*\]>[\s\S]*?<!\[endif\]>/gi;

const DROPPED_ELEMENTS = new Set(["o:p", "xml", "style", "meta", "link", "head"]);
const LIST_MARK = /mso-list\s*:\s*l(\d+)\s+level(\d+)/i;

export function isOfficeHtml(html: string): boolean {
  return OFFICE_MARKERS.test(html);
}

function dropOfficeElements(doc: Document): void {
  for (const el of Array.from(doc.querySelectorAll("*"))) {
    const name = el.localName.toLowerCase();
    if (
      DROPPED_ELEMENTS.has(name) ||
      name.startsWith("w:") ||
      name.startsWith("v:") ||
      el.hasAttribute("data-mso-list")
    ) {
      el.remove();
    }
  }
}

function listItemStyle(style: string | null): string {
  return formatStyle(
    parseStyle(style).filter(([name]) => {
      const n = name.toLowerCase();
      return !n.startsWith("margin") && n !== "text-indent" && !n.startsWith("mso-");
    }),
  );
}

type ListParagraph = { el: Element; list: string; level: number };

/** Office list paragraphs in document order, grouped into runs of siblings of one list. */
function listRuns(doc: Document): ListParagraph[][] {
  const runs: ListParagraph[][] = [];
  for (const el of Array.from(doc.querySelectorAll("p[style]"))) {
    const mark = LIST_MARK.exec(el.getAttribute("style") ?? "");
    if (!mark) continue;
    const item = { el, list: mark[1], level: Number(mark[2]) };
    const run = runs.at(-1);
    const last = run?.at(-1);
    if (run && last && last.el.nextElementSibling === el && last.list === item.list) {
      run.push(item);
    } else {
      runs.push([item]);
    }
  }
  return runs;
}

function buildList(doc: Document, run: ListParagraph[]): HTMLUListElement {
  const root = doc.createElement("ul");
  const stack: Array<{ ul: HTMLUListElement; level: number }> = [{ ul: root, level: run[0].level }];
  for (const { el, level } of run) {
    while (level > stack[stack.length - 1].level) {
      const top = stack[stack.length - 1];
      let holder = top.ul.lastElementChild as HTMLLIElement | null;
      if (!holder) holder = top.ul.appendChild(doc.createElement("li"));
      const nested = holder.appendChild(doc.createElement("ul"));
      stack.push({ ul: nested, level: top.level + 1 });
    }
    while (level < stack[stack.length - 1].level && stack.length > 1) stack.pop();
    const li = doc.createElement("li");
    const style = listItemStyle(el.getAttribute("style"));
    if (style) li.setAttribute("style", style);
    li.append(...Array.from(el.childNodes));
    stack[stack.length - 1].ul.appendChild(li);
  }
  return root;
}

function convertLists(doc: Document): void {
  for (const run of listRuns(doc)) {
    const list = buildList(doc, run);
    run[0].el.replaceWith(list);
    for (const item of run.slice(1)) item.el.remove();
  }
}

function dropOfficeClassesAndLanguages(doc: Document): void {
  for (const el of Array.from(doc.querySelectorAll("[class]"))) {
    const kept = Array.from(el.classList).filter((c) => !/^(mso|word)/i.test(c));
    if (kept.length) el.setAttribute("class", kept.join(" "));
    else el.removeAttribute("class");
  }
  for (const el of Array.from(doc.querySelectorAll("[lang]"))) el.removeAttribute("lang");
}

const isOfficeDeclaration = ([name]: Declaration) => {
  const n = name.toLowerCase();
  return (
    n.startsWith("mso-") ||
    n.startsWith("page-break-") ||
    n === "panose-1" ||
    n === "text-autospace"
  );
};

function editStyles(doc: Document, edit: (style: string) => string): void {
  for (const el of Array.from(doc.querySelectorAll("[style]"))) {
    const style = edit(el.getAttribute("style") ?? "");
    if (style.trim()) el.setAttribute("style", style);
    else el.removeAttribute("style");
  }
}

function unwrapBareSpans(doc: Document): void {
  for (const span of Array.from(doc.querySelectorAll("span"))) {
    if (span.attributes.length === 0) span.replaceWith(...Array.from(span.childNodes));
  }
}

export function cleanWordHtml(html: string): string {
  const office = isOfficeHtml(html);
  const source = office
    ? html.replace(CONDITIONAL_IN_COMMENT, "").replace(CONDITIONAL_BARE, "")
    : html;
  const doc = parseInertHtml(source);
  if (office) {
    dropOfficeElements(doc);
    convertLists(doc);
    dropOfficeClassesAndLanguages(doc);
    editStyles(doc, (style) =>
      formatStyle(parseStyle(style).filter((d) => !isOfficeDeclaration(d))),
    );
  }
  editStyles(doc, convertStyleLengths);
  if (office) unwrapBareSpans(doc);
  return doc.body.innerHTML;
}
