import type { english } from "./en";

export type EnglishTable = typeof english;

// A translation holds any subset of the English sections and keys, nothing else.
export type Translation = {
  [S in keyof EnglishTable]?: { [K in keyof EnglishTable[S]]?: string };
};
