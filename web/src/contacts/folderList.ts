// The address books in the order the contacts view lists them: the main
// book and its sub-books, other books, the directory books, the books other
// users share (by owner) and the recent addresses.
import { getZENROClient } from "../core/client";
import { mailboxListCached, mailboxSubListCached } from "../core/mailboxAdmin";
import { getDirectoryBooks, getStringPref } from "../core/prefs";
import type { ContactFolder } from "./types";

export const CONTACT_CLASS = "IPF.Contact";
export const SHARED_ROOT = "$shared$";
export const RECENT_PATH = "$recent$";

interface Listed {
  path: string;
  count: number;
}

const parentOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
const lastSegment = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export function mainBook(): string {
  return getStringPref("ContactsBox") || "Contacts";
}

async function list(filter: string): Promise<Listed[]> {
  const { data } = await mailboxListCached({
    filter,
    pureFolder: "no",
    mailboxClass: CONTACT_CLASS,
  });
  return data
    .filter((el) => typeof el.mailbox === "string" && el.mailbox)
    .map((el) => ({ path: el.mailbox as string, count: Number(el.Messages) || 0 }));
}

/** A listing whose failure is logged and lists nothing. */
async function listOrLog(filter: string): Promise<Listed[]> {
  try {
    return await list(filter);
  } catch (err) {
    console.error("[Contacts] Listing of", filter, "failed:", err);
    return [];
  }
}

function folder(entry: Listed, fields: Partial<ContactFolder> = {}): ContactFolder {
  return {
    path: entry.path,
    name: lastSegment(entry.path),
    type: "contacts",
    count: entry.count,
    depth: (entry.path.match(/\//g) ?? []).length,
    parentPath: parentOf(entry.path),
    hasChildren: false,
    expanded: false,
    ...fields,
  };
}

/** A book and its sub-books to the second level, sorted by path. */
async function bookWithSubs(book: Listed): Promise<ContactFolder[]> {
  const [one, two] = await Promise.all([
    listOrLog(book.path + "/%"),
    listOrLog(book.path + "/%/%"),
  ]);
  const subs = [...one, ...two].sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  return [folder(book), ...subs.map((s) => folder(s))];
}

function directoryFolders(): ContactFolder[] {
  const books = getDirectoryBooks();
  const entries = books.length ? books : [{ name: "Domain Directory", baseDN: "$domain$" }];
  return entries.map(({ name, baseDN }) => ({
    ...folder({ path: `$directory:${baseDN}$`, count: 0 }),
    name,
    type: "domain" as const,
    depth: 0,
    parentPath: "",
    baseDN,
  }));
}

/** "~dan/Contacts" belongs to dan, completed with the user's domain. */
function ownerOf(path: string): string {
  const slash = path.indexOf("/");
  const owner = path.slice(1, slash < 0 ? undefined : slash);
  const user = getZENROClient().getUserName();
  return owner.includes("@") || !user.includes("@") ? owner : owner + user.slice(user.indexOf("@"));
}

async function sharedFolders(listed: Set<string>): Promise<ContactFolder[]> {
  let subscriptions: string[] = [];
  try {
    const { data } = await mailboxSubListCached();
    subscriptions = data
      .map((el) => el.mailbox)
      .filter((m): m is string => typeof m === "string" && m.startsWith("~") && !listed.has(m));
  } catch (err) {
    console.error("[Contacts] Subscription listing failed:", err);
  }
  const byOwner = new Map<string, ContactFolder[]>();
  for (const sub of subscriptions) {
    for (const entry of await listOrLog(sub)) {
      if (listed.has(entry.path)) continue;
      listed.add(entry.path);
      const owner = ownerOf(entry.path);
      const books = byOwner.get(owner) ?? [];
      books.push(
        folder(entry, {
          name: entry.path.slice(entry.path.indexOf("/") + 1),
          depth: 2,
          parentPath: `$shared:${owner}$`,
          owner,
        }),
      );
      byOwner.set(owner, books);
    }
  }
  if (!byOwner.size) return [];
  const sum = (folders: ContactFolder[]) => folders.reduce((n, f) => n + f.count, 0);
  const owners = [...byOwner].map(([owner, books]) => ({
    node: folder(
      { path: `$shared:${owner}$`, count: sum(books) },
      {
        name: owner,
        type: "shared-owner",
        depth: 1,
        parentPath: SHARED_ROOT,
        owner,
        hasChildren: true,
      },
    ),
    books,
  }));
  const root = folder(
    { path: SHARED_ROOT, count: sum(owners.map((o) => o.node)) },
    { name: "Shared Folders", type: "shared-root", depth: 0, parentPath: "", hasChildren: true },
  );
  return [root, ...owners.flatMap((o) => [o.node, ...o.books])];
}

/** Every address book in list order, with `expanded` from `expandedPaths`. */
export async function loadContactFolders(
  expandedPaths: ReadonlySet<string>,
): Promise<ContactFolder[]> {
  const main = mainBook();
  const top = await list("%");
  const mainEntry = top.find((e) => e.path === main) ?? { path: main, count: 0 };
  const others = top.filter((e) => e.path !== main && e.path !== SHARED_ROOT);
  const books = await Promise.all([mainEntry, ...others].map(bookWithSubs));
  const own = books.flat();
  const shared = await sharedFolders(new Set(own.map((f) => f.path)));
  const recent = folder(
    { path: RECENT_PATH, count: 0 },
    { name: "Recent", type: "recent", depth: 0, parentPath: "" },
  );
  const all = [...own, ...directoryFolders(), ...shared, recent];
  const parents = new Set(all.map((f) => f.parentPath));
  return all.map((f) => ({
    ...f,
    hasChildren: f.hasChildren || parents.has(f.path),
    expanded: expandedPaths.has(f.path),
  }));
}

/** The folders shown: a collapsed folder's descendants are hidden. */
export function visibleFolders(folders: readonly ContactFolder[]): ContactFolder[] {
  const byPath = new Map(folders.map((f) => [f.path, f]));
  const hidden = (f: ContactFolder): boolean => {
    for (let parent = byPath.get(f.parentPath); parent; parent = byPath.get(parent.parentPath)) {
      if (!parent.expanded && parent.hasChildren) return true;
    }
    return false;
  };
  return folders.filter((f) => !hidden(f));
}
