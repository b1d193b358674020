// Placeholders of a translated text: ^N and {N} take argument N; {name} takes
// a member of the single object argument. The text is scanned once, so an
// argument that itself holds placeholder syntax (a folder called "{0}") is
// shown as given instead of being substituted again.

const placeholder = /\^(\d+)|\{(\d+)\}|\{([A-Za-z0-9_]+)\}/g;

export function substitute(text: string, args: readonly unknown[]): string {
  if (args.length === 0) return text;
  const only = args.length === 1 ? args[0] : undefined;
  const named = typeof only === "object" && only !== null ? only : null;
  return text.replace(placeholder, (match, caret?: string, brace?: string, name?: string) => {
    const index = caret ?? brace;
    if (index !== undefined) {
      const n = Number(index);
      if (n < args.length) return String(args[n]);
      // An index past the arguments can still name a member, as {name} would.
      if (brace === undefined || named === null) return match;
      return index in named ? String((named as Record<string, unknown>)[index]) : match;
    }
    if (named !== null && name !== undefined && name in named) {
      return String((named as Record<string, unknown>)[name]);
    }
    return match;
  });
}
