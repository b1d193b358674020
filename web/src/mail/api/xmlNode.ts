// Writes an element record of a server reply back as XML text.

import type { ZENROElement } from "../../core/xml";

const attrValue = (value: string) =>
  value.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
const textValue = (value: string) =>
  value.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

export function serializeXmlNode(node: ZENROElement): string {
  let out = "<" + node._tagName;
  for (const [key, value] of Object.entries(node)) {
    if (!key.startsWith("_") && typeof value === "string") out += ` ${key}="${attrValue(value)}"`;
  }
  const children = node._children ?? [];
  if (!node._text && children.length === 0) return out + "/>";
  return `${out}>${textValue(node._text ?? "")}${children.map(serializeXmlNode).join("")}</${node._tagName}>`;
}
