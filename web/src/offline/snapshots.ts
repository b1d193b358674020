// The mailbox tree and the last open folder, saved in local storage while the
// user works so that a start without the server can show them again.
import type { FolderTreeNode } from "../mail/api/folderTree";

const MAILBOXES_PREFIX = "norva-offline-mailboxes-";
const LAST_FOLDER_PREFIX = "norva-offline-last-folder-";
export const LAST_USER_KEY = "norva-offline-last-user";

const FILL_CHECK_MS = 500;
const FILL_CHECKS = 60;
const SAVE_EVERY_MS = 10_000;

function store(key: string, value: string): boolean {
  try {
    localStorage.setItem(key, value);
    return true;
  } catch (err) {
    console.warn("[offline] snapshot not saved:", key, err);
    return false;
  }
}

/** Saves `user`'s tree and names `user` as the last one seen. */
export function snapshotMailboxes(user: string, tree: readonly FolderTreeNode[]): void {
  if (!user) return;
  if (store(MAILBOXES_PREFIX + user, JSON.stringify(tree))) store(LAST_USER_KEY, user);
}

export function snapshotLastFolder(user: string, folder: string): void {
  if (user && folder) store(LAST_FOLDER_PREFIX + user, folder);
}

/** The stored tree of `user`; null when there is none or it cannot be read. */
export function getMailboxSnapshot(user: string): FolderTreeNode[] | null {
  if (!user) return null;
  try {
    const value: unknown = JSON.parse(localStorage.getItem(MAILBOXES_PREFIX + user) ?? "null");
    return Array.isArray(value) ? (value as FolderTreeNode[]) : null;
  } catch {
    return null;
  }
}

export function getLastFolder(user: string): string | null {
  return localStorage.getItem(LAST_FOLDER_PREFIX + user) || null;
}

/** What the mailbox snapshotter reads of the mail and authentication stores. */
export interface SnapshotSources {
  user: () => string;
  tree: () => readonly FolderTreeNode[];
  folder: () => string;
  /** Calls back after every change of the mail store. */
  onChange: (listener: () => void) => () => void;
}

/**
 * Saves at once, again as soon as the tree fills, then at most once every
 * ten seconds after a change. Returns the uninstall function.
 */
export function installMailboxSnapshotter(sources: SnapshotSources): () => void {
  let lastSave = 0;
  let pending: ReturnType<typeof setTimeout> | null = null;
  const save = () => {
    const user = sources.user();
    if (!user) return;
    lastSave = Date.now();
    const tree = sources.tree();
    if (tree.length > 0) snapshotMailboxes(user, tree);
    snapshotLastFolder(user, sources.folder());
  };
  save();

  let checks = 0;
  const fill = setInterval(() => {
    checks += 1;
    if (sources.tree().length > 0) save();
    if (sources.tree().length > 0 || checks >= FILL_CHECKS) clearInterval(fill);
  }, FILL_CHECK_MS);

  const stopChanges = sources.onChange(() => {
    if (pending) return;
    const wait = Math.max(0, lastSave + SAVE_EVERY_MS - Date.now());
    pending = setTimeout(() => {
      pending = null;
      save();
    }, wait);
  });
  return () => {
    clearInterval(fill);
    if (pending) clearTimeout(pending);
    stopChanges();
  };
}

/** The sources for the real stores: the signed-in user and the mail store's tree and folder. */
export function storeSources(
  mail: {
    mailboxes: FolderTreeNode[];
    currentFolder: string;
    $subscribe: (callback: () => void) => () => void;
  },
  auth: { userName: string },
): SnapshotSources {
  return {
    user: () => auth.userName,
    tree: () => mail.mailboxes,
    folder: () => mail.currentFolder,
    onChange: (listener) => mail.$subscribe(listener),
  };
}
