// The colour names mail programs write most, and the values they stand for.
export const COLOR_KEYWORDS: Readonly<Record<string, string>> = {
  yellow: "#FFFF00",
  red: "#FF0000",
  blue: "#0000FF",
  green: "#008000",
  orange: "#FFA500",
  purple: "#800080",
  pink: "#FFC0CB",
  cyan: "#00FFFF",
  magenta: "#FF00FF",
  lime: "#00FF00",
  aqua: "#00FFFF",
  navy: "#000080",
  teal: "#008080",
  maroon: "#800000",
  olive: "#808000",
  silver: "#C0C0C0",
  gray: "#808080",
  grey: "#808080",
  white: "#FFFFFF",
  black: "#000000",
  fuchsia: "#FF00FF",
};

/** The hexadecimal value of a colour keyword (any case), else undefined. */
export function keywordColor(value: string): string | undefined {
  return Object.hasOwn(COLOR_KEYWORDS, value.toLowerCase())
    ? COLOR_KEYWORDS[value.toLowerCase()]
    : undefined;
}
