// How much of the English table each language translates, and the texts a
// reviewer should look at again.

import type { LanguageCode } from "../../src/app/i18n/languages";

type Table = Record<string, Record<string, string>>;

// Sections a language covers only partly or not at all; every other section
// is translated whole. The six languages without their own column share one.
const partialCounts: Record<string, [de: number, ru: number, others: number]> = {
  compose: [165, 161, 161],
  mail: [54, 52, 52],
  viewer: [85, 80, 80],
  folder: [28, 27, 27],
  contacts: [62, 62, 62],
  calendar: [129, 118, 118],
  files: [119, 100, 100],
  settings: [499, 472, 472],
  subscribe: [18, 17, 17],
  mailingLists: [104, 104, 104],
  status: [22, 20, 0],
  pollCal: [29, 0, 0],
  richText: [0, 0, 0],
};

export const expectedTotals: Readonly<Record<Exclude<LanguageCode, "en">, number>> = {
  de: 1856,
  ru: 1755,
  es: 1735,
  fr: 1735,
  it: 1735,
  th: 1735,
  si: 1735,
  ar: 1735,
};

export function expectedCounts(code: Exclude<LanguageCode, "en">, english: Table) {
  const column = code === "de" ? 0 : code === "ru" ? 1 : 2;
  return Object.fromEntries(
    Object.entries(english).map(([section, keys]) => [
      section,
      partialCounts[section]?.[column] ?? Object.keys(keys).length,
    ]),
  );
}

export function actualCounts(translation: Table, english: Table) {
  return Object.fromEntries(
    Object.keys(english).map((section) => [
      section,
      Object.keys(translation[section] ?? {}).length,
    ]),
  );
}

// Texts that read the same in every language: names, units, codes, samples.
const sameEverywhere = new Set([
  "OK",
  "norva",
  "Collabora",
  "Collabora Online",
  "Zoom",
  "CalDAV",
  "CardDAV",
  "IMAP",
  "SMTP",
  "HTML",
  "CSV",
  "PDF",
  "URL",
  "JID",
  "TOTP",
  "KB",
  "MB",
  "GB",
  "E-Mail",
]);

function allowedSame(text: string): boolean {
  return sameEverywhere.has(text) || !/\p{L}{2}/u.test(text) || /^https?:\/\/|@/.test(text);
}

// Identical to the English (forgotten?) or more than twice as long (may overflow).
export function reviewList(translation: Table, english: Table): string[] {
  const notes: string[] = [];
  for (const [section, keys] of Object.entries(translation)) {
    for (const [key, text] of Object.entries(keys)) {
      const source = english[section]?.[key];
      if (source === undefined) continue;
      if (text === source && !allowedSame(text)) {
        notes.push(`${section}.${key} same as English: "${text}"`);
      } else if (text.length > 2 * source.length && source.length > 0) {
        notes.push(`${section}.${key} ${text.length} characters for ${source.length}: "${text}"`);
      }
    }
  }
  return notes;
}
