/** One reply element of the server in its JSON form. */
export interface ZENROElement {
  _tagName: string;
  _text?: string;
  _children?: ZENROElement[];
  [attribute: string]: string | ZENROElement[] | undefined;
}

const XML_ESCAPES: ReadonlyArray<readonly [RegExp, string]> = [
  [/&/g, "&amp;"],
  [/</g, "&lt;"],
  [/>/g, "&gt;"],
  [/"/g, "&quot;"],
  [/'/g, "&apos;"],
];

/** Escapes text for use inside an XML attribute value or element text. */
export function escapeXml(text: string): string {
  let out = text;
  // "&" goes first so the entities added later are not escaped again.
  for (const [pattern, entity] of XML_ESCAPES) out = out.replace(pattern, entity);
  return out;
}

/** Escapes element text; quotes stay as they are. */
export function escapeXmlText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** Parses XML text; a document that does not parse throws. */
export function parseXml(text: string): XMLDocument {
  const doc = new DOMParser().parseFromString(text, "text/xml");
  if (doc.getElementsByTagName("parsererror").length > 0) {
    throw new Error("XML parse error");
  }
  return doc;
}

/** The child elements in order (walked by sibling links, linear on every DOM). */
export function elementChildren(el: Element): Element[] {
  const out: Element[] = [];
  for (let child = el.firstElementChild; child; child = child.nextElementSibling) out.push(child);
  return out;
}

// The element's own keys; an attribute of the same name is dropped, since it
// would replace the tag, the text or the child list.
const RESERVED_KEYS = new Set(["_tagName", "_text", "_children"]);

export function elementToObject(el: Element): ZENROElement {
  const out: ZENROElement = { _tagName: el.tagName };
  for (const attr of Array.from(el.attributes)) {
    if (!RESERVED_KEYS.has(attr.name)) out[attr.name] = attr.value;
  }
  if (el.firstElementChild) {
    out._children = elementChildren(el).map(elementToObject);
  } else {
    const text = (el.textContent ?? "").trim();
    if (text) out._text = text;
  }
  return out;
}
