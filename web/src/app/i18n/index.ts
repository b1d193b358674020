export { availableLanguages, type Language, type LanguageCode } from "./languages";
export { flattenTranslations, type FlatTable } from "./flatten";
export {
  applyLocaleFromPrefs,
  currentLanguage,
  currentLocale,
  detectLocale,
  getBcp47Locale,
  loadTranslations,
  saveLocalePreference,
  setLocale,
  t,
  translationTables,
} from "./runtime";
export { i18nPlugin, loadAllTranslations } from "./plugin";
