import type { LanguageCode } from "../languages";
import { arabic } from "./ar";
import { german } from "./de";
import { english } from "./en";
import { spanish } from "./es";
import { french } from "./fr";
import { italian } from "./it";
import { russian } from "./ru";
import { sinhala } from "./si";
import { thai } from "./th";
import type { Translation } from "./types";

export type { EnglishTable, Translation } from "./types";

export const translationSources: Readonly<Record<LanguageCode, Translation>> = {
  en: english,
  de: german,
  ru: russian,
  es: spanish,
  fr: french,
  it: italian,
  th: thai,
  si: sinhala,
  ar: arabic,
};
