// Where an address comes from, whether it is a saved contact, and address
// lists split into names and addresses.
import { splitAddresses } from "../../../core/engine";
import { contactsIndexState, searchContacts } from "../../../contacts/contactsIndex";
import { useContactsStore } from "../../../contacts/store";
import type { AddressSourceInfo } from "../addressSource";
import { getAutocompleteCache } from "./cache";
import { contactsBox } from "./contactsFolder";
import { addressKey, SOURCE_ICONS } from "./types";

export function lookupAddressSource(address: string): AddressSourceInfo {
  const key = addressKey(address);
  const cache = getAutocompleteCache();
  const contact = cache.contacts.find((c) => c.email.toLowerCase() === key);
  if (contact) return { source: "contact", name: contact.name, icon: SOURCE_ICONS.contact };
  const group = cache.groups.find((g) => g.members?.some((m) => addressKey(m) === key));
  if (group) return { source: "group", name: group.name, icon: SOURCE_ICONS.group };
  const recent = cache.recentAddresses.find((r) => r.email.toLowerCase() === key);
  if (recent) return { source: "recent", name: recent.name, icon: SOURCE_ICONS.recent };
  const domain = cache.domainDirectory.find((d) => d.email.toLowerCase() === key);
  if (domain) return { source: "domain", name: domain.name, icon: SOURCE_ICONS.domain };
  return { source: "manual", name: "", icon: "" };
}

export interface ExistingContact {
  uid: string;
  mailbox: string;
  displayName: string;
  hasCertificate: boolean;
  source: "sqlite" | "store" | "autocomplete";
}

const listed = (list: string, key: string) =>
  list.split(",").some((a) => a.trim().toLowerCase() === key);

function fromIndex(key: string): ExistingContact | null {
  if (!contactsIndexState.ready) return null;
  const row = searchContacts(key, { limit: 25 }).find((r) => listed(r.emails, key));
  if (!row) return null;
  return {
    uid: String(row.uid),
    mailbox: row.mailbox || "Contacts",
    displayName: row.fullName || `${row.firstName} ${row.lastName}`.trim() || key,
    hasCertificate: !!row.hasCertificate,
    source: "sqlite",
  };
}

function fromStore(key: string): ExistingContact | null {
  let contacts;
  try {
    contacts = useContactsStore().contacts;
  } catch {
    // No store on this page.
    return null;
  }
  const hit = contacts.find(
    (c) =>
      !c.isGroup &&
      (c.email.toLowerCase() === key || c.emails.some((e) => e.toLowerCase() === key)),
  );
  if (!hit) return null;
  return {
    uid: hit.uid,
    mailbox: contactsBox(),
    displayName: hit.name || `${hit.firstName} ${hit.lastName}`.trim() || key,
    hasCertificate: !!hit.hasCertificate,
    source: "store",
  };
}

function fromCache(key: string): ExistingContact | null {
  const hit = getAutocompleteCache().contacts.find((c) => c.uid && c.email.toLowerCase() === key);
  if (!hit?.uid) return null;
  return {
    uid: hit.uid,
    mailbox: contactsBox(),
    displayName: hit.name || key,
    hasCertificate: false,
    source: "autocomplete",
  };
}

/** The saved contact holding the address, first match of the index, the store and the cache. */
export function findExistingContactForEmail(address: string): ExistingContact | null {
  const key = addressKey(address);
  if (!key) return null;
  return fromIndex(key) ?? fromStore(key) ?? fromCache(key);
}

export interface ParsedAddress {
  name: string;
  email: string;
}

/** An address list as names and addresses; each address once, malformed ones left out. */
export function parseAddresses(text: string): ParsedAddress[] {
  const out: ParsedAddress[] = [];
  const seen = new Set<string>();
  for (const raw of (text.trim() ? splitAddresses(text) : []) as string[]) {
    const part = raw.trim();
    const bracketed = /^([\s\S]*?)<([^<>]*)>\s*$/.exec(part);
    let name = "";
    let email: string;
    if (bracketed) {
      name = bracketed[1]
        .trim()
        .replace(/^"([\s\S]*)"$/, "$1")
        .trim();
      email = bracketed[2];
    } else if (part.includes("@")) {
      email = part;
    } else {
      continue;
    }
    email = email.replace(/^<+|>+$/g, "").trim();
    const at = email.indexOf("@");
    if (at <= 0 || at === email.length - 1) continue;
    if (/[@<>]/.test(name) || name.toLowerCase() === email.toLowerCase()) name = "";
    const key = email.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ name, email });
  }
  return out;
}
