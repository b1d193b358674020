import { bench, describe } from "vitest";
import { flattenTranslations, loadTranslations, setLocale, t } from "../../web/src/app/i18n";
import { availableLanguages } from "../../web/src/app/i18n/languages";
import { english } from "../../web/src/app/i18n/tables/en";

// Start-up pays this once; with every language fully translated each of the
// nine tables has the English table's size, so English stands in for all.
describe("loading the language tables", () => {
  bench("flatten and load nine tables of 1884 keys", () => {
    for (const { code } of availableLanguages) loadTranslations(code, flattenTranslations(english));
  });
});

// Every rendered text pays one lookup.
describe("t() per call", () => {
  loadTranslations("en", flattenTranslations(english));
  loadTranslations("de", flattenTranslations({ nav: { mail: "E-Mail" } }));
  setLocale("de");
  const named = { name: "Ann" };

  bench("hit in the current language", () => {
    t("nav.mail");
  });
  bench("English fallback", () => {
    t("status.allCaughtUp");
  });
  bench("miss (the key itself)", () => {
    t("nav.noSuchKey");
  });
  bench("^0 substitution", () => {
    t("status.prefetchWaiting", 42);
  });
  bench("{name} substitution", () => {
    t("settings.replyHeaderDefault", named);
  });
});
