// The interface languages, in the order the tables load and the language
// pickers list them.

export interface Language {
  code: LanguageCode;
  name: string;
  nativeName: string;
}

export type LanguageCode = "en" | "de" | "ru" | "es" | "fr" | "it" | "th" | "si" | "ar";

export const availableLanguages: readonly Language[] = [
  { code: "en", name: "English", nativeName: "English" },
  { code: "de", name: "German", nativeName: "Deutsch" },
  { code: "ru", name: "Russian", nativeName: "Русский" },
  { code: "es", name: "Spanish", nativeName: "Español" },
  { code: "fr", name: "French", nativeName: "Français" },
  { code: "it", name: "Italian", nativeName: "Italiano" },
  { code: "th", name: "Thai", nativeName: "ไทย" },
  { code: "si", name: "Sinhala", nativeName: "සිංහල" },
  { code: "ar", name: "Arabic", nativeName: "العربية" },
];

// Tags for Intl date and number formatting.
export const localeTags: Readonly<Record<LanguageCode, string>> = {
  en: "en-US",
  de: "de-DE",
  ru: "ru-RU",
  es: "es-ES",
  fr: "fr-FR",
  it: "it-IT",
  th: "th-TH",
  si: "si-LK",
  ar: "ar-SA",
};

// Only Arabic has a table; the others still get the right direction should
// one be added.
const rightToLeft = new Set(["ar", "he", "fa", "ur"]);

export function isRightToLeft(code: string): boolean {
  return rightToLeft.has(code);
}

export function isLanguageCode(value: unknown): value is LanguageCode {
  return typeof value === "string" && Object.hasOwn(localeTags, value);
}
