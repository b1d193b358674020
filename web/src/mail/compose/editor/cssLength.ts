// Print lengths (pt, cm, ...) as whole screen pixels, the unit mail readers
// and the editor understand alike.

const PX_PER_UNIT: Record<string, number> = {
  px: 1,
  pt: 96 / 72,
  cm: 96 / 2.54,
  mm: 96 / 25.4,
  in: 96,
  pc: 16,
  em: 16,
  rem: 16,
};

/** "12pt" as 16; a bare number counts as pixels; undefined for anything else. */
export function lengthToPx(text: string | null | undefined): number | undefined {
  const match = /^\s*(-?\d*\.?\d+)\s*(px|pt|cm|mm|in|pc|rem|em)?\s*$/i.exec(text ?? "");
  if (!match) return undefined;
  return Math.round(parseFloat(match[1]) * PX_PER_UNIT[(match[2] ?? "px").toLowerCase()]);
}

// A declaration whose name holds one of the box or size words (inside longer
// names too: border-left, line-height, max-width), its first value a length.
const LENGTH_DECLARATION =
  /(^|[;\s"'])([\w-]*(?:margin|padding|text-indent|font-size|top|right|bottom|left|width|height)[\w-]*)\s*:\s*(-?\d*\.?\d+)(pt|cm|mm|in|pc|rem|em)(?![\w%])/gi;

/** Converts the first length of each box or size declaration to pixels. */
export function convertStyleLengths(style: string): string {
  return style.replace(
    LENGTH_DECLARATION,
    (_all, before: string, name: string, number: string, unit: string) =>
      `${before}${name}: ${lengthToPx(number + unit)}px`,
  );
}
