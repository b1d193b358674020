// Lookups in reply elements that tolerate any shape the server answers with.
import type { ZENROElement } from "../../core/xml";

/** The first child element of that tag. */
export function childOf(el: ZENROElement | undefined, tag: string): ZENROElement | undefined {
  return el?._children?.find((c) => c._tagName === tag);
}

/** An attribute (or the element's own text for "_text") when it is a text, else "". */
export function textOf(el: ZENROElement | undefined, key: string): string {
  const value = el?.[key];
  return typeof value === "string" ? value : "";
}

/** The text of the first child of that tag, trimmed. */
export function childText(el: ZENROElement | undefined, tag: string): string {
  return textOf(childOf(el, tag), "_text").trim();
}
