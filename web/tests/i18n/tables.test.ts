import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { flattenTranslations, loadAllTranslations, setLocale, t } from "../../src/app/i18n";
import { availableLanguages } from "../../src/app/i18n/languages";
import { english } from "../../src/app/i18n/tables/en";
import { translationSources } from "../../src/app/i18n/tables";
import englishKeys from "./englishKeys.json";
import shellTexts from "./shellTexts.json";
import { actualCounts, expectedCounts, expectedTotals, reviewList } from "./tableCoverage";
import { placeholdersOf, shapeProblems, translationProblems } from "./tableShape";

type Table = Record<string, Record<string, string>>;
const englishTable: Table = english;
const englishTexts = [...flattenTranslations(english)];

describe("the English master table", () => {
  it("has two levels with text values", () => {
    expect(shapeProblems(english)).toEqual([]);
  });

  it("has every section and key in table order", () => {
    const actual = Object.entries(englishTable).map(([section, keys]) => [
      section,
      Object.keys(keys),
    ]);
    expect(actual).toEqual(englishKeys);
    expect(actual).toHaveLength(46);
    expect(englishTexts).toHaveLength(1895);
  });

  it("leaves out the keys whose built-in fallbacks users see", () => {
    const keys = englishTexts.map(([key]) => key);
    for (const absent of [
      "app.connecting",
      "session.unrecoverable.title",
      "session.unrecoverable.body",
      "session.unrecoverable.signIn",
      "session.unrecoverable.signingIn",
      "nav.feedback",
      "nav.lists",
    ]) {
      expect(keys).not.toContain(absent);
    }
    expect(Object.keys(englishTable.session)).not.toContain("unrecoverable");
  });

  it("holds the shell's texts as given", () => {
    const actual = Object.fromEntries(englishTexts.filter(([key]) => key in shellTexts));
    expect(actual).toEqual(shellTexts);
  });

  it("uses {name} in three texts only and ^N with the indices 0 and 1", () => {
    const counts = { caret: 0, indexed: 0, named: 0 };
    const named: string[] = [];
    const caretIndices = new Set<string>();
    for (const [key, text] of englishTexts) {
      const found = placeholdersOf(text);
      if (found.some((p) => p.startsWith("^"))) counts.caret++;
      if (found.some((p) => /^\{\d+\}$/.test(p))) counts.indexed++;
      if (found.some((p) => /^\{.*\D.*\}$/.test(p))) {
        counts.named++;
        named.push(key);
      }
      for (const p of found) if (p.startsWith("^")) caretIndices.add(p);
    }
    console.log(
      `English texts with placeholders: ^N ${counts.caret}, {N} ${counts.indexed}, {name} ${counts.named}`,
    );
    expect(named.sort()).toEqual([
      "contacts.confirmClearAllRecents",
      "settings.replyHeaderDefault",
      "settings.replyHeaderHint",
    ]);
    expect([...caretIndices].sort()).toEqual(["^0", "^1"]);
  });
});

describe("the translations", () => {
  const translations = availableLanguages.filter(({ code }) => code !== "en");

  it.each(translations.map(({ code }) => code))("%s passes the shape check", (code) => {
    expect(translationProblems(translationSources[code], englishTable)).toEqual([]);
  });

  it.each(Object.entries(expectedTotals))("%s covers its sections", (code, total) => {
    const translation = translationSources[code as keyof typeof expectedTotals] as Table;
    expect(actualCounts(translation, englishTable)).toEqual(
      expectedCounts(code as keyof typeof expectedTotals, englishTable),
    );
    expect(flattenTranslations(translation).size).toBe(total);
    const review = reviewList(translation, englishTable);
    if (review.length > 0) console.log(`${code}: ${review.length} to review\n${review.join("\n")}`);
  });

  it("the review list names texts left in English and texts that may overflow", () => {
    const review = reviewList(
      {
        common: { ok: "OK", cancel: "Cancel", save: "Sichern" },
        login: { serverPlaceholder: "https://mail.example.com" },
        date: { now: "Im Augenblick" },
      },
      englishTable,
    );
    expect(review).toEqual([
      'common.cancel same as English: "Cancel"',
      'date.now 13 characters for 3: "Im Augenblick"',
    ]);
  });

  it("the check names foreign keys, lost placeholders and a third level", () => {
    const faulty = {
      status: { prefetchWaiting: "in der Warteschlange", nope: "x" },
      // Reordered placeholders are fine.
      files: { failedMoveBulk: "^1 von ^0 nicht verschoben" },
      pollCal: { othersFree: "{0} frei" },
      unknown: { key: "x" },
    };
    expect(translationProblems(faulty, englishTable)).toEqual([
      'status.prefetchWaiting holds "" instead of "^0"',
      "status.nope is not an English key",
      'pollCal.othersFree holds "{0}" instead of "{0} {1}"',
      "unknown.key is not an English key",
    ]);
    expect(
      translationProblems({ nav: { mail: { deeper: "E-Mail" } } } as never, englishTable),
    ).toEqual(["nav.mail is not a text"]);
    expect(shapeProblems({ nav: ["Mail"] })).toEqual(["nav is not a section of keys"]);
  });
});

describe("the shipped tables at run time", () => {
  beforeAll(() => loadAllTranslations());
  afterAll(() => setLocale("en"));
  const englishOf = (section: string) =>
    englishTexts.filter(([key]) => key.startsWith(`${section}.`));

  it("German calls the mail module E-Mail", () => {
    setLocale("de");
    expect(t("nav.mail")).toBe("E-Mail");
  });

  it("Spanish shows the status bar in English", () => {
    setLocale("es");
    for (const [key, text] of englishOf("status")) expect(t(key)).toBe(text);
    expect(t("status.prefetchWaiting", 5)).toBe("5 waiting in queue");
  });

  it("Russian shows the poll calendar in English and the rest in Russian", () => {
    setLocale("ru");
    for (const [key, text] of englishOf("pollCal")) expect(t(key)).toBe(text);
    expect(t("pollCal.othersFree", 2, 5)).toBe("2/5 free");
    expect(t("nav.mail")).toBe("Почта");
  });

  it.each([
    ["de", "2 von 5 Elementen konnten nicht verschoben werden"],
    ["ru", "Не удалось переместить 2 из 5 объектов"],
  ])("%s puts the two arguments of a ^0/^1 text in order", (code, expected) => {
    setLocale(code);
    expect(t("files.failedMoveBulk", 2, 5)).toBe(expected);
    expect(t("common.save", 2, 5)).toBe(code === "de" ? "Speichern" : "Сохранить");
  });
});
