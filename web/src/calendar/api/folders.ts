// The calendar folder tree: own calendars nested by path, subscribed
// calendars of other users grouped by owner under one shared root.

import { mailboxListCached, mailboxSubListCached } from "../../core/mailboxAdmin";
import type { ZENROElement } from "../../core/xml";
import { attr } from "../../mail/api/mimeTree";
import type { CalendarFolder } from "./records";

const CALENDAR_CLASS = "IPF.Appointment";

const depth = (path: string) => path.split("/").length;

/** Nests entries under the entry of their parent path; the rest are roots. */
export function nestCalendarsByPath(entries: CalendarFolder[]): CalendarFolder[] {
  const sorted = [...entries].sort(
    (a, b) => depth(a.path) - depth(b.path) || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0),
  );
  const byPath = new Map<string, CalendarFolder>();
  const roots: CalendarFolder[] = [];
  for (const entry of sorted) {
    const node = { ...entry };
    const slash = node.path.lastIndexOf("/");
    const parent = slash > 0 ? byPath.get(node.path.slice(0, slash)) : undefined;
    if (parent) (parent.children ??= []).push(node);
    else roots.push(node);
    byPath.set(node.path, node);
  }
  return roots;
}

const count = (el: ZENROElement, name: string) => parseInt(attr(el, name) ?? "", 10) || 0;

function entryOf(el: ZENROElement, owner?: string): CalendarFolder {
  const path = attr(el, "mailbox") ?? "";
  return {
    path,
    name: path.slice(path.lastIndexOf("/") + 1),
    messages: count(el, "Messages"),
    unseen: count(el, "Unseen"),
    owner: owner ?? attr(el, "ownerName"),
  };
}

const ownerOfShared = (path: string) => {
  const slash = path.indexOf("/");
  return path.slice(1, slash < 0 ? undefined : slash) || "unknown";
};

/** Subscribed calendars of other users, each with its owner. */
async function sharedCalendars(known: Set<string>): Promise<CalendarFolder[]> {
  let subscriptions: ZENROElement[];
  try {
    subscriptions = (await mailboxSubListCached()).data;
  } catch (err) {
    console.warn("[Calendar] listing the subscriptions failed:", err);
    return [];
  }
  const found: CalendarFolder[] = [];
  for (const sub of subscriptions) {
    const mailbox = attr(sub, "mailbox") ?? "";
    if (!mailbox.startsWith("~") || known.has(mailbox)) continue;
    let listed: ZENROElement[];
    try {
      listed = (await mailboxListCached({ filter: mailbox, pureFolder: "no" })).data;
    } catch (err) {
      console.warn("[Calendar] listing the subscription", mailbox, "failed:", err);
      continue;
    }
    for (const el of listed) {
      const path = attr(el, "mailbox") ?? "";
      if (attr(el, "Class") !== CALENDAR_CLASS || !path || known.has(path)) continue;
      known.add(path);
      found.push(entryOf(el, ownerOfShared(path)));
    }
  }
  return found;
}

const sumUnseen = (entries: CalendarFolder[]) => entries.reduce((n, e) => n + e.unseen, 0);

export async function findCalendarFolders(): Promise<CalendarFolder[]> {
  const { data } = await mailboxListCached({
    filter: "*",
    pureFolder: "no",
    mailboxClass: CALENDAR_CLASS,
  });
  const own = data.filter((el) => attr(el, "mailbox")).map((el) => entryOf(el));
  const known = new Set(own.map((e) => e.path));
  const tree = nestCalendarsByPath(own);
  const shared = await sharedCalendars(known);
  if (shared.length === 0) return tree;
  const owners = new Map<string, CalendarFolder[]>();
  for (const entry of shared)
    owners.set(entry.owner!, [...(owners.get(entry.owner!) ?? []), entry]);
  const ownerNodes = [...owners].map(([owner, entries]) => ({
    path: `$shared:${owner}$`,
    name: owner.split("@")[0],
    messages: 0,
    unseen: sumUnseen(entries),
    owner,
    isOwnerNode: true,
    children: nestCalendarsByPath(entries),
  }));
  tree.push({
    path: "$shared$",
    name: "Shared Folders",
    messages: 0,
    unseen: sumUnseen(shared),
    isSharedRoot: true,
    children: ownerNodes,
  });
  return tree;
}

/** The e-mail of a calendar's owner: another user's for "~" calendars, else the own. */
export function folderOwnerEmail(mailbox: string, ownEmail: string): string {
  if (!mailbox.startsWith("~")) return ownEmail;
  const slash = mailbox.indexOf("/");
  const owner = mailbox.slice(1, slash < 0 ? undefined : slash).toLowerCase();
  if (owner.includes("@")) return owner;
  const at = ownEmail.indexOf("@");
  return at < 0 ? owner : owner + ownEmail.slice(at);
}
