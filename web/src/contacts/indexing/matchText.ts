// A typed search text as a full-text MATCH expression: the query syntax's
// own characters and operator words are taken out, and a field restricts
// every word to its column.

const FIELD_COLUMNS: Record<string, string> = {
  name: "fullName",
  fullname: "fullName",
  firstname: "firstName",
  lastname: "lastName",
  email: "emails",
  phone: "phones",
  organization: "organization",
  org: "organization",
  department: "department",
  title: "title",
  notes: "notes",
  address: "addresses",
};

const OPERATORS = new Set(["and", "or", "not", "near"]);

/** The MATCH expression, or null when no word is left. */
export function matchExpression(text: string, field?: string): string | null {
  const words = text
    .replace(/["*():]/g, " ")
    .split(/\s+/)
    .filter((word) => word && !OPERATORS.has(word.toLowerCase()));
  if (!words.length) return null;
  if (!field) return words.join(" ");
  const lower = field.toLowerCase();
  const column = FIELD_COLUMNS[lower] ?? field;
  return words.map((word) => `${column}:${word}`).join(" ");
}
