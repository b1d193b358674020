// Completion of a typed text: groups first, then contacts, recent
// addresses and the directory, each address once, ten entries at most.
import { getAutocompleteCache } from "./cache";
import type { AutocompleteEntry } from "./types";

const MAX_RESULTS = 10;

export function searchRecipients(text: string): AutocompleteEntry[] {
  const query = text.toLowerCase();
  if (!query.trim()) return [];
  const cache = getAutocompleteCache();
  const results: AutocompleteEntry[] = [];
  const seen = new Set<string>();
  const has = (value: string) => value.toLowerCase().includes(query);
  const full = () => results.length >= MAX_RESULTS;

  for (const group of cache.groups) {
    if (full()) return results;
    if (has(group.name)) results.push(group);
  }
  const offer = (list: AutocompleteEntry[], matches: (e: AutocompleteEntry) => boolean) => {
    for (const e of list) {
      if (full()) return;
      const key = e.email.toLowerCase();
      if (seen.has(key) || !matches(e)) continue;
      seen.add(key);
      results.push(e);
    }
  };
  offer(cache.contacts, (e) => has(e.name) || has(e.email));
  offer(cache.recentAddresses, (e) => has(e.email));
  offer(cache.domainDirectory, (e) => has(e.name) || has(e.email));
  return results;
}
