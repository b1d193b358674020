// The page-wide completion cache: the user's contacts and groups, the
// recent addresses the server records for sent mail and the domain
// directory, loaded together once and forgotten at logout.
import { registerCleanup } from "../../../core/cleanup";
import { getZENROClient } from "../../../core/client";
import { getPrefs } from "../../../core/prefs";
import type { ZENROElement } from "../../../core/xml";
import { withContactsFolder } from "./contactsFolder";
import { listDirectory } from "./directory";
import { makeEntry, type AutocompleteCache, type AutocompleteEntry } from "./types";

export const RECENT_DATASET = "RecentAddresses";
const BROWSE_LAST = "499";
const LIST_FIELDS = ["Subject", "E-To", "FLAGS"];
const WAIT_STEP_MS = 100;
const WAIT_LIMIT_MS = 30000;

const cache: AutocompleteCache = {
  contacts: [],
  groups: [],
  recentAddresses: [],
  domainDirectory: [],
  loaded: false,
  loading: false,
  groupMembers: new Map(),
};
// Raised by every clearing: a load that began for the user before must not
// fill the cache of the one after.
let generation = 0;

export function getAutocompleteCache(): AutocompleteCache {
  return cache;
}

function emptyLists(): void {
  cache.contacts = [];
  cache.groups = [];
  cache.recentAddresses = [];
  cache.domainDirectory = [];
  cache.loaded = false;
  cache.loading = false;
  generation++;
}

export function clearAutocompleteCache(): void {
  emptyLists();
  cache.groupMembers.clear();
}

registerCleanup("autocompleteCache", clearAutocompleteCache);

const childText = (el: ZENROElement, tag: string): string =>
  (el._children?.find((c) => c._tagName === tag)?._text ?? "").trim();

async function loadContactsAndGroups(): Promise<{
  contacts: AutocompleteEntry[];
  groups: AutocompleteEntry[];
}> {
  const { data } = await withContactsFolder(
    "_autocomplete",
    (handle) =>
      getZENROClient().request("folderBrowse", {
        folder: handle,
        requestBody: getZENROClient().formRequestBody({
          xml: { node: "index", atts: { from: "0", till: BROWSE_LAST } },
        }),
      }),
    LIST_FIELDS,
  );
  const contacts: AutocompleteEntry[] = [];
  const groups: AutocompleteEntry[] = [];
  for (const el of data) {
    const uid = typeof el.UID === "string" ? el.UID : "";
    if (el._tagName !== "folderReport" || !uid) continue;
    const subject = childText(el, "Subject");
    const address = childText(el, "E-To");
    if (address === "GROUP") {
      const known = cache.groupMembers.get(uid);
      groups.push(
        makeEntry("group", subject || "Group", "", {
          uid,
          isGroup: true,
          members: known,
          memberCount: known?.length,
        }),
      );
    } else if (address) {
      contacts.push(makeEntry("contact", subject || address, address, { uid }));
    }
  }
  return { contacts, groups };
}

const subKey = (el: ZENROElement, key: string): string =>
  (el._children?.find((c) => c._tagName === "subKey" && c.key === key)?._text ?? "").trim();

async function loadRecentAddresses(): Promise<AutocompleteEntry[]> {
  const { data } = await getZENROClient().request("datasetList", { dataset: RECENT_DATASET });
  return data
    .filter((el) => el._tagName === "datasetData")
    .map((el) => ({
      key: typeof el.name === "string" ? el.name : "",
      email: subKey(el, "addressbook.Email"),
      name: subKey(el, "addressbook.CommonName"),
    }))
    .filter((r) => r.email.includes("@"))
    .map((r) => makeEntry("recent", r.name, r.email, { datasetKey: r.key }));
}

async function loadDomainDirectory(): Promise<AutocompleteEntry[]> {
  if (getPrefs().EnableDomainBooks !== "YES") return [];
  const entries = await listDirectory({
    baseDN: "$domain$",
    scope: "sub",
    limit: 200,
    fields: ["cn", "mail", "displayName"],
  });
  return entries
    .filter((e) => (e.fields.mail ?? "").includes("@"))
    .map(({ fields }) =>
      makeEntry("domain", fields.displayName || fields.cn || fields.mail, fields.mail),
    );
}

function waitForLoad(): Promise<AutocompleteCache> {
  return new Promise((resolve) => {
    let waited = 0;
    const check = () => {
      if (cache.loaded) return resolve(cache);
      if (waited >= WAIT_LIMIT_MS) {
        console.warn("[loadAutocompleteData] Timeout waiting for cache load");
        return resolve(cache);
      }
      waited += WAIT_STEP_MS;
      setTimeout(check, WAIT_STEP_MS);
    };
    setTimeout(check, WAIT_STEP_MS);
  });
}

function logFailure(tag: string, result: PromiseSettledResult<unknown>): void {
  if (result.status === "rejected")
    console.error(`[loadAutocompleteData] ${tag} failed:`, result.reason);
}

/** Loads the three sources in parallel; a failing one stays empty. */
export async function loadAutocompleteData(force = false): Promise<AutocompleteCache> {
  if (force) emptyLists();
  if (cache.loaded) return cache;
  if (cache.loading) return waitForLoad();
  cache.loading = true;
  const started = generation;
  const [people, recent, domain] = await Promise.allSettled([
    loadContactsAndGroups(),
    loadRecentAddresses(),
    loadDomainDirectory(),
  ]);
  if (started !== generation) return cache;
  logFailure("contacts/groups", people);
  logFailure("recent", recent);
  logFailure("domain", domain);
  if (people.status === "fulfilled") {
    cache.contacts = people.value.contacts;
    cache.groups = people.value.groups;
  }
  if (recent.status === "fulfilled") cache.recentAddresses = recent.value;
  if (domain.status === "fulfilled") cache.domainDirectory = domain.value;
  cache.loaded = true;
  cache.loading = false;
  return cache;
}
