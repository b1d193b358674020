// Inline style text as an ordered list of declarations, so that a change to
// one property leaves the others exactly as they were written.

export type Declaration = [name: string, value: string];

/** Splits style text on semicolons outside quotes and parentheses. */
export function parseStyle(text: string | null | undefined): Declaration[] {
  const parts: string[] = [];
  let current = "";
  let quote = "";
  let depth = 0;
  for (const char of text ?? "") {
    if (quote) {
      if (char === quote) quote = "";
    } else if (char === '"' || char === "'") {
      quote = char;
    } else if (char === "(") {
      depth += 1;
    } else if (char === ")" && depth > 0) {
      depth -= 1;
    } else if (char === ";" && depth === 0) {
      parts.push(current);
      current = "";
      continue;
    }
    current += char;
  }
  parts.push(current);
  const declarations: Declaration[] = [];
  for (const part of parts) {
    const colon = part.indexOf(":");
    if (colon < 0) continue;
    const name = part.slice(0, colon).trim();
    const value = part.slice(colon + 1).trim();
    if (name && value) declarations.push([name, value]);
  }
  return declarations;
}

export function formatStyle(declarations: Declaration[]): string {
  return declarations.map(([name, value]) => `${name}: ${value}`).join("; ");
}

export function styleValue(text: string | null | undefined, name: string): string | undefined {
  const wanted = name.toLowerCase();
  return parseStyle(text).find(([n]) => n.toLowerCase() === wanted)?.[1];
}

/** The style without the named properties, with the given ones appended; null when empty. */
export function restyle(
  text: string | null | undefined,
  remove: string[],
  add: Declaration[] = [],
): string | null {
  const drop = new Set(remove.map((n) => n.toLowerCase()));
  const kept = parseStyle(text).filter(([name]) => !drop.has(name.toLowerCase()));
  return formatStyle([...kept, ...add]) || null;
}

/** A node attribute read as text (the editor's attributes are untyped). */
export const textOf = (value: unknown): string | null => (typeof value === "string" ? value : null);
