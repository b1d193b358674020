// What every language table must satisfy: two levels (section, then key) with
// text values; only English keys; exactly the placeholders of the English text.

const placeholderPattern = /\^\d+|\{\d+\}|\{[A-Za-z0-9_]+\}/g;

export function placeholdersOf(text: string): string[] {
  return (text.match(placeholderPattern) ?? []).sort();
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function shapeProblems(table: unknown): string[] {
  if (!isPlainObject(table)) return ["the table is not an object"];
  const problems: string[] = [];
  for (const [section, keys] of Object.entries(table)) {
    if (!isPlainObject(keys)) {
      problems.push(`${section} is not a section of keys`);
      continue;
    }
    for (const [key, text] of Object.entries(keys)) {
      if (typeof text !== "string") problems.push(`${section}.${key} is not a text`);
    }
  }
  return problems;
}

export function translationProblems(
  translation: Record<string, Record<string, string>>,
  english: Record<string, Record<string, string>>,
): string[] {
  const problems = shapeProblems(translation);
  if (problems.length > 0) return problems;
  for (const [section, keys] of Object.entries(translation)) {
    for (const [key, text] of Object.entries(keys)) {
      const source = Object.hasOwn(english, section) ? english[section] : undefined;
      if (source === undefined || !Object.hasOwn(source, key)) {
        problems.push(`${section}.${key} is not an English key`);
        continue;
      }
      const expected = placeholdersOf(source[key]).join(" ");
      const found = placeholdersOf(text).join(" ");
      if (found !== expected) {
        problems.push(`${section}.${key} holds "${found}" instead of "${expected}"`);
      }
    }
  }
  return problems;
}
