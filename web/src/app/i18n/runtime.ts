// The current language, the loaded tables and the translate function every
// text of the interface goes through.

import { computed, ref, shallowReactive, type WritableComputedRef } from "vue";
import { type FlatTable } from "./flatten";
import { isLanguageCode, isRightToLeft, localeTags } from "./languages";
import { substitute } from "./substitute";

export const LOCALE_STORAGE_KEY = "norva-locale";

export const currentLanguage = ref("en");

export const translationTables = shallowReactive(new Map<string, FlatTable>());

// Used as a render key by views that should re-render whole on a change.
export const currentLocale: WritableComputedRef<string> = computed({
  get: () => currentLanguage.value,
  set: (code: string) => setLocale(code),
});

export function loadTranslations(code: string, table: FlatTable): void {
  translationTables.set(code, table);
}

export function setLocale(code: string): void {
  if (!translationTables.has(code)) {
    console.warn(`[i18n] Locale "${code}" not loaded, keeping "${currentLanguage.value}"`);
    return;
  }
  currentLanguage.value = code;
  try {
    const root = document.documentElement;
    root.setAttribute("dir", isRightToLeft(code) ? "rtl" : "ltr");
    root.setAttribute("lang", code);
  } catch {
    // No document (a worker or a test without one): the language still applies.
  }
}

export function t(key: string, ...args: unknown[]): string {
  const language = currentLanguage.value;
  let text = translationTables.get(language)?.get(key);
  if (typeof text !== "string" && language !== "en") text = translationTables.get("en")?.get(key);
  return substitute(typeof text === "string" ? text : key, args);
}

export function getBcp47Locale(): string {
  const code = currentLanguage.value;
  return isLanguageCode(code) ? localeTags[code] : "en-US";
}

export function saveLocalePreference(code: string): void {
  try {
    localStorage.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // Storage may be full or disabled; the choice then lasts for this page only.
  }
}

// The server's Language preference after sign-in; an unknown value changes nothing.
export function applyLocaleFromPrefs(language: unknown): void {
  if (!isLanguageCode(language)) return;
  setLocale(language);
  saveLocalePreference(language);
}

// The saved choice, else the browser's language, else English.
export function detectLocale(): string {
  let stored: string | null;
  try {
    stored = localStorage.getItem(LOCALE_STORAGE_KEY);
  } catch {
    stored = null;
  }
  if (isLanguageCode(stored)) return stored;
  const browser = (typeof navigator !== "undefined" && navigator.language) || "";
  const primary = browser.split("-")[0];
  return isLanguageCode(primary) ? primary : "en";
}
