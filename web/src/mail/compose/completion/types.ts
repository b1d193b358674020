// The entries of the address-completion cache and where each comes from.

export type EntrySource = "contact" | "group" | "recent" | "domain";

export const SOURCE_ICONS: Readonly<Record<EntrySource, string>> = {
  contact: "👤",
  group: "👥",
  recent: "🕐",
  domain: "🏢",
};

export interface AutocompleteEntry {
  name: string;
  email: string;
  source: EntrySource;
  sourceIcon: string;
  uid?: string;
  isGroup?: boolean;
  /** Address texts: "Name <address>" or the bare address. */
  members?: string[];
  memberCount?: number;
  datasetKey?: string;
}

export interface AutocompleteCache {
  contacts: AutocompleteEntry[];
  groups: AutocompleteEntry[];
  recentAddresses: AutocompleteEntry[];
  domainDirectory: AutocompleteEntry[];
  loaded: boolean;
  loading: boolean;
  /** Members by group UID, also of groups read elsewhere. */
  groupMembers: Map<string, string[]>;
}

export function makeEntry(
  source: EntrySource,
  name: string,
  email: string,
  extra: Partial<AutocompleteEntry> = {},
): AutocompleteEntry {
  return { name, email, source, sourceIcon: SOURCE_ICONS[source], ...extra };
}

/** The address of an address text: between angle brackets, else the trimmed text. */
export function bareAddress(text: string): string {
  const match = /<([^<>]*)>/.exec(text);
  return (match ? match[1] : text).trim();
}

export const addressKey = (text: string): string => bareAddress(text).toLowerCase();
