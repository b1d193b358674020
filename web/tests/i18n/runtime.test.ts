import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  applyLocaleFromPrefs,
  currentLanguage,
  detectLocale,
  flattenTranslations,
  getBcp47Locale,
  loadAllTranslations,
  loadTranslations,
  saveLocalePreference,
  setLocale,
  t,
  translationTables,
} from "../../src/app/i18n";

// Small tables stand in for the real ones, so each case shows its own text.
const english = {
  nav: { mail: "Mail" },
  status: { offline: "Offline" },
  text: {
    queue: "^0 waiting in queue",
    ofTotal: "{1} of {0}",
    third: "{2}",
    named: "{name} and {other}",
    positionalFirst: "{0} / {name}",
    pair: "^0 and ^1",
    plain: "No placeholders",
    syncing: "Syncing ^0",
    past: "^2 then {5}",
  },
};
const german = { nav: { mail: "E-Mail" } };

function loadTestTables(): void {
  translationTables.clear();
  loadTranslations("en", flattenTranslations(english));
  loadTranslations("de", flattenTranslations(german));
  loadTranslations("th", flattenTranslations({}));
  loadTranslations("ar", flattenTranslations({}));
  setLocale("en");
}

beforeEach(() => {
  localStorage.clear();
  loadTestTables();
});

afterEach(() => vi.restoreAllMocks());

describe("t", () => {
  const withText = { toString: () => "object text", name: "Ann" };
  const inherited = Object.create({ name: "from prototype" }) as object;
  const cases: [string, string, string, unknown[], string][] = [
    ["current language", "de", "nav.mail", [], "E-Mail"],
    ["English fallback", "de", "status.offline", [], "Offline"],
    ["English fallback from an empty table", "th", "status.offline", [], "Offline"],
    ["unknown key gives the key", "de", "nav.nothing", [], "nav.nothing"],
    ["unknown key in English", "en", "nope", [], "nope"],
    ["^N replaced", "en", "text.queue", [5], "5 waiting in queue"],
    ["no arguments keep ^0", "en", "text.queue", [], "^0 waiting in queue"],
    ["{N} by position", "en", "text.ofTotal", [3, 7], "7 of 3"],
    ["{N} past the arguments", "en", "text.third", [1, 2], "{2}"],
    ["^N and {N} past the arguments", "en", "text.past", ["a", "b"], "^2 then {5}"],
    ["two arguments in order", "en", "text.pair", ["a", "b"], "a and b"],
    ["text without placeholders ignores arguments", "en", "text.plain", [1, 2], "No placeholders"],
    ["{name} from one object", "en", "text.named", [{ name: "Ann" }], "Ann and {other}"],
    ["inherited member", "en", "text.named", [inherited], "from prototype and {other}"],
    [
      "{0} takes the object's text form first",
      "en",
      "text.positionalFirst",
      [withText],
      "object text / Ann",
    ],
    [
      "{name} needs exactly one argument",
      "en",
      "text.named",
      [{ name: "Ann" }, 2],
      "{name} and {other}",
    ],
    ["{name} needs an object", "en", "text.named", ["Ann"], "{name} and {other}"],
    ["{name} ignores null", "en", "text.named", [null], "{name} and {other}"],
    ["argument text is not substituted again", "en", "text.syncing", ["{0} ^0"], "Syncing {0} ^0"],
  ];
  it.each(cases)("%s", (_name, language, key, args, expected) => {
    setLocale(language);
    expect(t(key, ...args)).toBe(expected);
  });
});

describe("setLocale", () => {
  it("sets the writing direction and the document language", () => {
    setLocale("ar");
    expect(currentLanguage.value).toBe("ar");
    expect(document.documentElement.getAttribute("dir")).toBe("rtl");
    expect(document.documentElement.getAttribute("lang")).toBe("ar");
    setLocale("de");
    expect(document.documentElement.getAttribute("dir")).toBe("ltr");
    expect(document.documentElement.getAttribute("lang")).toBe("de");
  });

  it("keeps the language and only warns for a language without a table", () => {
    setLocale("ar");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    setLocale("he");
    expect(warn).toHaveBeenCalledWith('[i18n] Locale "he" not loaded, keeping "ar"');
    expect(currentLanguage.value).toBe("ar");
    expect(document.documentElement.getAttribute("dir")).toBe("rtl");
    expect(document.documentElement.getAttribute("lang")).toBe("ar");
  });
});

describe("applyLocaleFromPrefs", () => {
  it("ignores a language that is not one of the nine", () => {
    setLocale("de");
    localStorage.setItem("norva-locale", "de");
    for (const value of ["pt", "", "DE", null, 7]) applyLocaleFromPrefs(value);
    expect(currentLanguage.value).toBe("de");
    expect(localStorage.getItem("norva-locale")).toBe("de");
  });

  it("switches to and remembers a known language", () => {
    applyLocaleFromPrefs("ar");
    expect(currentLanguage.value).toBe("ar");
    expect(localStorage.getItem("norva-locale")).toBe("ar");
  });

  it("ignores storage that refuses writes", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => saveLocalePreference("de")).not.toThrow();
  });
});

describe("getBcp47Locale", () => {
  it.each([
    ["en", "en-US"],
    ["de", "de-DE"],
    ["ru", "ru-RU"],
    ["es", "es-ES"],
    ["fr", "fr-FR"],
    ["it", "it-IT"],
    ["th", "th-TH"],
    ["si", "si-LK"],
    ["ar", "ar-SA"],
    ["xx", "en-US"],
  ])("%s gives %s", (code, tag) => {
    loadTranslations(code, new Map());
    setLocale(code);
    expect(getBcp47Locale()).toBe(tag);
  });
});

describe("detectLocale", () => {
  it.each([
    ["pt", "de-AT", "de"],
    ["pt", "pt-BR", "en"],
    ["fr", "de-AT", "fr"],
    [null, "ru", "ru"],
    [null, "", "en"],
  ])("stored %s with browser %s gives %s", (stored, browser, expected) => {
    if (stored !== null) localStorage.setItem("norva-locale", stored);
    vi.spyOn(navigator, "language", "get").mockReturnValue(browser);
    expect(detectLocale()).toBe(expected);
  });

  it("falls back to the browser when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(navigator, "language", "get").mockReturnValue("it-IT");
    expect(detectLocale()).toBe("it");
  });
});

describe("flattenTranslations", () => {
  it("keeps texts under dotted keys and drops lists, numbers and null", () => {
    const flat = flattenTranslations({
      a: { b: "one", deep: { c: "two" }, list: ["x"], n: 1, none: null },
      top: "three",
    });
    expect([...flat]).toEqual([
      ["a.b", "one"],
      ["a.deep.c", "two"],
      ["top", "three"],
    ]);
  });
});

describe("loading at start", () => {
  it("loads every shipped table and sets the detected language", () => {
    localStorage.setItem("norva-locale", "es");
    translationTables.clear();
    loadAllTranslations();
    expect([...translationTables.keys()]).toEqual([
      "en",
      "de",
      "ru",
      "es",
      "fr",
      "it",
      "th",
      "si",
      "ar",
    ]);
    expect(currentLanguage.value).toBe("es");
    // A section a translation lacks shows in English.
    expect(t("status.prefetchWaiting", 3)).toBe("3 waiting in queue");
  });
});
