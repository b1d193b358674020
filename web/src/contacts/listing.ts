// The contact list as shown: filtered by the search text, favourites first,
// then by the chosen name in the user's locale order, and grouped by letter.
import type { ContactItem } from "./types";

export type SortField = "lastName" | "firstName";

export interface LetterGroup {
  letter: string;
  contacts: ContactItem[];
}

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

function matches(contact: ContactItem, query: string): boolean {
  const has = (text: string | undefined) => !!text && text.toLowerCase().includes(query);
  return (
    has(contact.name) ||
    has(contact.email) ||
    has(contact.firstName) ||
    has(contact.lastName) ||
    has(contact.organization) ||
    has(contact.department) ||
    has(contact.title) ||
    has(contact.notes) ||
    has(contact.addressFormatted) ||
    contact.phones.some(has) ||
    contact.emails.some(has) ||
    contact.addresses.some((a) => has(a.formatted))
  );
}

export function sortName(contact: ContactItem, field: SortField): string {
  return (
    (field === "firstName" ? contact.firstName : contact.lastName) || contact.name
  ).toLowerCase();
}

/** The contacts matching `query`, favourites first, then by sort name. */
export function filterAndSort(
  contacts: readonly ContactItem[],
  query: string,
  field: SortField,
): ContactItem[] {
  const q = query.trim().toLowerCase();
  const keyed = (q ? contacts.filter((c) => matches(c, q)) : contacts).map((contact) => ({
    contact,
    key: sortName(contact, field),
  }));
  keyed.sort(
    (a, b) =>
      Number(b.contact.favorite) - Number(a.contact.favorite) || collator.compare(a.key, b.key),
  );
  return keyed.map((k) => k.contact);
}

/** The contacts by the first letter of their sort name ("#" when empty), letters in locale order. */
export function groupByLetter(contacts: readonly ContactItem[], field: SortField): LetterGroup[] {
  const groups = new Map<string, ContactItem[]>();
  for (const contact of contacts) {
    const letter = [...sortName(contact, field)][0]?.toUpperCase() ?? "#";
    const list = groups.get(letter);
    if (list) list.push(contact);
    else groups.set(letter, [contact]);
  }
  return [...groups.keys()]
    .sort((a, b) => collator.compare(a, b))
    .map((letter) => ({ letter, contacts: groups.get(letter)! }));
}
