// Received HTML is cleaned before it is shown: mailer quirks repaired, then
// DOMPurify with a fixed allow-list and hooks for styles, links, inline images
// and font colours; remote images can be parked until the user asks for them.
import createDOMPurify, { type Config, type DOMPurify } from "dompurify";
import { COLOR_KEYWORDS, keywordColor } from "./colorKeywords";

const ALLOWED_STYLE_PROPERTIES = new Set([
  "color",
  "background-color",
  "background",
  "font-family",
  "font-size",
  "font-weight",
  "font-style",
  "text-align",
  "text-decoration",
  "line-height",
  "letter-spacing",
  "word-spacing",
  "text-indent",
  "text-transform",
  "white-space",
  "word-wrap",
  "word-break",
  "margin",
  "margin-top",
  "margin-right",
  "margin-bottom",
  "margin-left",
  "padding",
  "padding-top",
  "padding-right",
  "padding-bottom",
  "padding-left",
  "border",
  "border-top",
  "border-right",
  "border-bottom",
  "border-left",
  "border-width",
  "border-style",
  "border-color",
  "border-radius",
  "border-collapse",
  "border-spacing",
  "width",
  "height",
  "min-width",
  "max-width",
  "min-height",
  "max-height",
  "display",
  "visibility",
  "overflow",
  "float",
  "clear",
  "vertical-align",
  "table-layout",
  "list-style",
  "list-style-type",
  "list-style-position",
  "cursor",
  "opacity",
  "mso-highlight",
  "mso-list",
  "mso-level-number-format",
  "mso-level-text",
  "mso-level-tab-stop",
  "mso-level-number-position",
]);

const IMPORTANT_PROPERTIES = new Set(["color", "background-color", "background"]);

const CONFIG: Config = {
  ALLOWED_TAGS: [
    ..."html head body div span p br hr b i u s strong em mark small sub sup del ins strike".split(
      " ",
    ),
    ..."h1 h2 h3 h4 h5 h6 ul ol li dl dt dd table thead tbody tfoot tr th td caption colgroup col".split(
      " ",
    ),
    ..."a img blockquote pre code q cite font center address article section aside header footer".split(
      " ",
    ),
    ..."nav figure figcaption style o:p".split(" "),
  ],
  CUSTOM_ELEMENT_HANDLING: {
    tagNameCheck: /^o:/i,
    attributeNameCheck: () => false,
    allowCustomizedBuiltInElements: false,
  },
  ALLOWED_ATTR: [
    ..."id class style title lang dir href target rel name src alt width height border".split(" "),
    ..."colspan rowspan cellpadding cellspacing align valign bgcolor background color face size".split(
      " ",
    ),
    "data-*",
  ],
  ALLOW_DATA_ATTR: true,
  ADD_ATTR: ["target"],
  // The listed schemes, or a relative reference (no scheme before a ":").
  ALLOWED_URI_REGEXP:
    /^(?:(?:https?|mailto|tel|cid|blob|attachment):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  SANITIZE_NAMED_PROPS: true,
  WHOLE_DOCUMENT: false,
  FORCE_BODY: true,
  RETURN_DOM: false,
  RETURN_DOM_FRAGMENT: false,
};

let purifier: DOMPurify | null = null;
const incomingStyles = new WeakMap<Element, string>();

// A sanitiser of our own, so that these hooks touch no other caller's.
function sanitizer(): DOMPurify {
  if (purifier) return purifier;
  purifier = createDOMPurify(window);
  purifier.addHook("beforeSanitizeAttributes", (node) => {
    if (node instanceof Element && node.hasAttribute("style")) {
      incomingStyles.set(node, node.getAttribute("style")!);
    }
  });
  purifier.addHook("afterSanitizeAttributes", (node) => {
    if (node instanceof Element) repairElement(node);
  });
  return purifier;
}

/** Rebuilds a style attribute from the allowed declarations. */
export function filterStyle(style: string): string {
  const declarations: string[] = [];
  let highlight: string | undefined;
  let hasBackground = false;
  for (const part of style.split(";")) {
    const colon = part.indexOf(":");
    if (colon < 0) continue;
    const property = part.slice(0, colon).trim().toLowerCase();
    const value = part.slice(colon + 1).trim();
    const lowered = value.toLowerCase();
    if (lowered.includes("expression") || lowered.includes("javascript:")) continue;
    if (!ALLOWED_STYLE_PROPERTIES.has(property)) continue;
    if (property === "mso-highlight") {
      highlight = value;
      continue;
    }
    const written = value.replaceAll('"', "'");
    if (property === "background-color" || property === "background") hasBackground = true;
    declarations.push(
      IMPORTANT_PROPERTIES.has(property)
        ? `${property}: ${written} !important`
        : `${property}: ${written}`,
    );
  }
  if (highlight !== undefined && !hasBackground) {
    declarations.push(`background-color: ${keywordColor(highlight) ?? highlight} !important`);
  }
  return declarations.join("; ");
}

function fontColor(value: string): string {
  if (value.startsWith("#")) return value;
  const keyword = keywordColor(value);
  if (keyword) return keyword;
  return /^(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(value) ? "#" + value : value;
}

function repairElement(element: Element): void {
  const style = incomingStyles.get(element) ?? element.getAttribute("style");
  if (style !== null) element.setAttribute("style", filterStyle(style));
  if (element.tagName === "A") {
    element.setAttribute("target", "_blank");
    element.setAttribute("rel", "noopener noreferrer");
  }
  if (element.tagName === "IMG") {
    const src = element.getAttribute("src");
    if (src && /^cid:/i.test(src)) {
      element.setAttribute("data-cid", src.slice(4));
      element.removeAttribute("src");
    }
  }
  if (element.tagName === "FONT" && element.hasAttribute("color")) {
    const current = element.getAttribute("style") ?? "";
    if (!/color:/i.test(current.replace(/background-color:/gi, ""))) {
      const addition = `color: ${fontColor(element.getAttribute("color")!)} !important`;
      element.setAttribute("style", current ? `${current}; ${addition}` : addition);
    }
    element.removeAttribute("color");
  }
}

// font-family:"A", "B" (which ends a double-quoted style attribute early) and
// font-family:&quot;A&quot; are both written with single quotes.
const QUOTED_FAMILY = String.raw`(?:"[^"<>;]*"|&quot;(?:(?!&quot;)[^<>;])*&quot;)`;
const FAMILY_LIST = new RegExp(
  String.raw`(font-family\s*:\s*)(${QUOTED_FAMILY}(?:\s*,\s*(?:${QUOTED_FAMILY}|[\w -]+))*)`,
  "gi",
);

function repairFontFamilies(html: string): string {
  return html.replace(FAMILY_LIST, (_match, head: string, list: string) => {
    const families = list.split(/\s*,\s*/).map((family) => {
      const bare = family.replace(/^(?:"|&quot;)|(?:"|&quot;)$/gi, "");
      return bare === family ? family.trim() : `'${bare}'`;
    });
    return head + families.join(",");
  });
}

const KEYWORD = `(${Object.keys(COLOR_KEYWORDS).join("|")})(?=[;\\s"'>])`;
const BACKGROUND_KEYWORD = new RegExp(String.raw`background\s*:\s*` + KEYWORD, "gi");
const BACKGROUND_COLOR_KEYWORD = new RegExp(String.raw`background-color\s*:\s*` + KEYWORD, "gi");
// "color:" at the start of a style value (after its quote) or after ";" or a blank.
const COLOR_KEYWORD = new RegExp(String.raw`(^|[;\s"'])color\s*:\s*` + KEYWORD, "gi");

function replaceColorKeywords(html: string): string {
  return html
    .replace(BACKGROUND_KEYWORD, (_m, name: string) => `background-color:${keywordColor(name)}`)
    .replace(
      BACKGROUND_COLOR_KEYWORD,
      (_m, name: string) => `background-color:${keywordColor(name)}`,
    )
    .replace(
      COLOR_KEYWORD,
      (_m, before: string, name: string) => `${before}color:${keywordColor(name)}`,
    );
}

const REMOTE_IMAGE_SOURCE = /(<img\b[^>]*?\s)src=(["'])(https?:[^"']*)\2/gi;

export interface SanitizeOptions {
  blockRemoteImages?: boolean;
}

/** Received HTML made safe to show: the text the reader writes into its frame. */
export function sanitizeEmail(html: string, options: SanitizeOptions = {}): string {
  const repaired = replaceColorKeywords(repairFontFamilies(html));
  const clean = sanitizer().sanitize(repaired, CONFIG);
  if (!options.blockRemoteImages) return clean;
  return clean.replace(
    REMOTE_IMAGE_SOURCE,
    (_m, head: string, quote: string, url: string) =>
      `${head}src=${quote}${quote} data-blocked-src=${quote}${url}${quote}`,
  );
}
