// Fills contacts of a folder listing from the contacts index, which holds
// what the listing does not report (name parts, all addresses, members).
import type { ContactsIndexRow } from "./contactsIndex";
import type { ContactItem, GroupMember } from "./types";

const split = (text: string, separator: string) =>
  text
    .split(separator)
    .map((s) => s.trim())
    .filter(Boolean);

function member(text: string): GroupMember {
  const match = /^(.*?)\s*<([^<>]+)>$/.exec(text);
  return match ? { name: match[1], email: match[2] } : { name: "", email: text };
}

const TEXT_FIELDS = [
  "firstName",
  "lastName",
  "organization",
  "department",
  "title",
  "notes",
  "birthday",
  "website",
] as const;

/** The contact filled from its row, or null when the row adds nothing. */
function enrichOne(contact: ContactItem, row: ContactsIndexRow): ContactItem | null {
  const next = { ...contact };
  let changed = false;
  for (const field of TEXT_FIELDS) {
    if (!next[field] && row[field]) {
      next[field] = row[field];
      changed = true;
    }
  }
  const emails = split(row.emails, ", ");
  if (emails.length > next.emails.length) {
    [next.emails, next.email, changed] = [emails, emails[0], true];
  }
  const phones = split(row.phones, ", ");
  if (phones.length > next.phones.length) {
    [next.phones, next.phone, changed] = [phones, phones[0], true];
  }
  const addresses = split(row.addresses, "; ");
  if (!next.addresses.length && addresses.length) {
    next.addresses = addresses.map((formatted) => ({ formatted }));
    [next.address, next.addressFormatted, changed] = [next.addresses[0], addresses[0], true];
  }
  if (row.type === "group" && !next.members.length && row.members) {
    next.members = split(row.members, ", ").map(member);
    changed = true;
  }
  if (next.hasCertificate !== row.hasCertificate) {
    next.hasCertificate = row.hasCertificate;
    changed = true;
  }
  return changed ? next : null;
}

/** The list with each contact filled from its index row; null when nothing changed. */
export function enrichFromIndex(
  contacts: readonly ContactItem[],
  rows: readonly ContactsIndexRow[],
): ContactItem[] | null {
  const byUid = new Map(rows.map((row) => [String(row.uid), row]));
  let changed = false;
  const next = contacts.map((contact) => {
    const row = byUid.get(contact.uid);
    const filled = row ? enrichOne(contact, row) : null;
    if (filled) changed = true;
    return filled ?? contact;
  });
  return changed ? next : null;
}
