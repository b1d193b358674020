// The members of contact groups: read from the server on first use and
// kept in the group and in the cache's member map.
import { getZENROClient } from "../../../core/client";
import type { ZENROElement } from "../../../core/xml";
import { getAutocompleteCache } from "./cache";
import { withContactsFolder } from "./contactsFolder";
import type { AutocompleteEntry } from "./types";

/**
 * The member addresses of a group read, in reply order without duplicates:
 * each MEMBER's VALUE (else its own text) holding "@", after its CN name.
 */
export function collectMembers(data: ZENROElement[]): string[] {
  const members: string[] = [];
  const walk = (el: ZENROElement) => {
    if (el._tagName === "MEMBER") {
      const value = (
        el._children?.find((c) => c._tagName === "VALUE")?._text ??
        el._text ??
        ""
      ).trim();
      if (!value.includes("@")) return;
      const text = typeof el.CN === "string" ? `${el.CN} <${value}>` : value;
      if (!members.includes(text)) members.push(text);
      return;
    }
    el._children?.forEach(walk);
  };
  data.forEach(walk);
  return members;
}

function store(group: AutocompleteEntry, members: string[]): string[] {
  group.members = members;
  group.memberCount = members.length;
  if (group.uid) getAutocompleteCache().groupMembers.set(group.uid, members);
  return members;
}

async function readMembers(handle: string, uid: string): Promise<string[]> {
  const { data } = await getZENROClient().request("folderRead", {
    folder: handle,
    UID: uid,
    totalSizeLimit: "100000",
  });
  return collectMembers(data);
}

const knownMembers = (group: AutocompleteEntry): string[] | undefined =>
  group.members?.length
    ? group.members
    : group.uid
      ? getAutocompleteCache().groupMembers.get(group.uid)
      : undefined;

export async function loadGroupMembers(group: AutocompleteEntry): Promise<string[]> {
  const known = knownMembers(group);
  if (known) return store(group, known);
  if (!group.uid) return [];
  const uid = group.uid;
  try {
    return store(group, await withContactsFolder(`_grp_${uid}`, (h) => readMembers(h, uid)));
  } catch (err) {
    console.error("[loadGroupMembers] failed:", err);
    return [];
  }
}

const unloaded = () => getAutocompleteCache().groups.filter((g) => !knownMembers(g));

export function getUnloadedGroupCount(): number {
  return unloaded().length;
}

/** Reads every group without members through one handle; answers how many were read. */
export async function loadAllGroupMembers(): Promise<number> {
  const groups = unloaded();
  if (!groups.length) return 0;
  return withContactsFolder("_allGroups", async (handle) => {
    let loaded = 0;
    for (const group of groups) {
      try {
        store(group, await readMembers(handle, group.uid ?? ""));
        loaded++;
      } catch (err) {
        console.error("[loadAllGroupMembers] group " + group.uid + " failed:", err);
      }
    }
    return loaded;
  });
}

export function registerGroupMembers(uid: string, members: string[]): void {
  const cache = getAutocompleteCache();
  cache.groupMembers.set(uid, members);
  const group = cache.groups.find((g) => g.uid === uid);
  if (group) store(group, members);
}
