// A mailbox tree put together from what the cache holds, for a user whose
// tree was never saved: the folder keys of the cache file and the usual
// folder names that have cached messages.
import { shellInvoke } from "../core/desktopBridge";
import { getMailboxType } from "../core/prefs";
import type { FolderTreeNode } from "../mail/api/folderTree";

// A name counts only when cached mail exists for it.
export const WELL_KNOWN_FOLDERS: readonly string[] = [
  "INBOX",
  "INBOX/test",
  "INBOX/test2",
  "INBOX/test3",
  "INBOX/FileLocks",
  "Sent",
  "Sent Items",
  "Gesendet",
  "Sent-Items",
  "Drafts",
  "Entwürfe",
  "Entwuerfe",
  "Trash",
  "Papierkorb",
  "Deleted",
  "Deleted Items",
  "Junk",
  "Spam",
  "Spamverdacht",
  "Outbox",
  "Postausgang",
  "Archive",
  "Archiv",
  "FileLocks",
  "file-locks",
  "Encrypted-Test",
  "Encrypted-MB4",
  "oben",
  "STRESS-PROBE",
  "testliste",
  "testliste/approval",
  "testliste/reports",
  "testliste/requests",
];

const CONTAINERS = ["folders", "mailboxes", "cache", "emails", "data"];

const isObject = (value: unknown): value is Record<string, unknown> =>
  !!value && typeof value === "object" && !Array.isArray(value);

function isMessageList(value: unknown): boolean {
  if (!Array.isArray(value) || value.length === 0 || !isObject(value[0])) return false;
  return ["uid", "UID", "subject"].some((key) => key in (value[0] as Record<string, unknown>));
}

/** The folder names of a cache file's text: keys holding message lists, at any depth. */
export function folderNamesFromCacheText(text: string): string[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text.replace(/^\uFEFF/, ""));
  } catch {
    return [];
  }
  const names = new Set<string>();
  const visit = (node: unknown) => {
    if (!isObject(node)) return;
    for (const [key, value] of Object.entries(node)) {
      if (isMessageList(value)) names.add(key);
      if (CONTAINERS.includes(key)) visit(value);
    }
  };
  visit(parsed);
  return [...names];
}

async function cacheFileFolders(user: string): Promise<string[]> {
  try {
    const filePath = await shellInvoke<string>("get_cache_file_path", { username: user });
    const text = await shellInvoke<string>("read_cache_file", { filePath });
    return text ? folderNamesFromCacheText(text) : [];
  } catch (err) {
    console.warn("[offline] cache file not readable for the tree:", err);
    return [];
  }
}

export function folderNode(path: string): FolderTreeNode {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return { path, name, messages: 0, unseen: 0, type: getMailboxType(path), children: [] };
}

/**
 * The tree for `user` from the cache: the cache file's folders (in the
 * shell) and the well-known names `count` finds messages for.
 */
export async function rebuildTreeFromCache(
  user: string,
  inShell: boolean,
  count: (folder: string) => number,
): Promise<FolderTreeNode[]> {
  const names = new Set(inShell ? await cacheFileFolders(user) : []);
  for (const name of WELL_KNOWN_FOLDERS) {
    try {
      if (count(name) > 0) names.add(name);
    } catch {
      // an unreadable count adds nothing
    }
  }
  return [...names].map(folderNode);
}
