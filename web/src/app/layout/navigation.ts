// The sidebar's module entries and external-account badges.
import { t } from "../i18n";

export interface NavEntry {
  key: string;
  route: string;
  /** Shown when the key has no translation. */
  fallback?: string;
}

const MODULE_ENTRIES: NavEntry[] = [
  { key: "nav.mail", route: "/" },
  { key: "nav.chat", route: "/chat" },
  { key: "nav.calendar", route: "/calendar" },
  { key: "nav.contacts", route: "/contacts" },
  { key: "nav.files", route: "/files" },
  { key: "nav.notes", route: "/notes" },
  { key: "nav.tasks", route: "/tasks" },
  { key: "nav.feedback", route: "/feedback", fallback: "Feedback" },
];

const LISTS_ENTRY: NavEntry = { key: "nav.lists", route: "/lists", fallback: "Mailing lists" };

/** The entries in order; "lists" only while the user administers a list. */
export function navEntries(listCount: number): NavEntry[] {
  return listCount > 0 ? [...MODULE_ENTRIES, LISTS_ENTRY] : MODULE_ENTRIES;
}

export function entryLabel(entry: NavEntry): string {
  const text = t(entry.key);
  return text === entry.key && entry.fallback ? entry.fallback : text;
}

/** The mail entry owns "/" alone; the others their path and below. Never while an external account shows. */
export function isEntryActive(route: string, path: string, imapMode: boolean): boolean {
  if (imapMode) return false;
  return route === "/" ? path === "/" : path.startsWith(route);
}

export interface AccountLike {
  name?: string;
  email?: string;
}

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

function initialOf(text: string): string {
  return (text.match(LETTER_OR_DIGIT)?.[0] ?? "").toUpperCase();
}

/** The badge letter: the first letter or digit of the name, else of the address, else its first character. */
export function accountInitial(account: AccountLike): string {
  const name = (account.name ?? "").trim();
  const email = (account.email ?? "").trim();
  const letter = initialOf(name) || initialOf(email);
  if (letter) return letter;
  const first = Array.from(name || email)[0];
  return first ? first.toUpperCase() : "?";
}
