import { bench, describe } from "vitest";
import {
  flattenTranslations,
  loadAllTranslations,
  loadTranslations,
  setLocale,
  t,
} from "../../web/src/app/i18n";
import { english } from "../../web/src/app/i18n/tables/en";

// Start-up pays this once: the nine shipped tables.
describe("loading the language tables", () => {
  bench("flatten and load the nine shipped tables", () => {
    loadAllTranslations();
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
