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
