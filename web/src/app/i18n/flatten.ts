// Nested tables ({ section: { key: text } }) become dotted keys for lookup.

export type FlatTable = Map<string, string>;

export function flattenTranslations(nested: object, prefix = ""): FlatTable {
  const flat: FlatTable = new Map();
  for (const [name, value] of Object.entries(nested) as [string, unknown][]) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value === "string") {
      flat.set(key, value);
    } else if (typeof value === "object" && value !== null && !Array.isArray(value)) {
      for (const [inner, text] of flattenTranslations(value, key)) flat.set(inner, text);
    }
  }
  return flat;
}
