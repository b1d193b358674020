// What is shared with the user, grouped by owner, and leaving a share: a
// mailbox through the mailbox subscriptions, files through the file storage.
import { unsubscribeFiles } from "../../files/storage";
import { unsubscribe, type SharedWithMe } from "../sharing";

export interface SharedItem {
  kind: "mailbox" | "file";
  /** The mailbox or storage path. */
  path: string;
  /** What the row shows: the folder, or the path inside the owner's storage. */
  label: string;
}

export interface OwnerGroup {
  /** "" when the helper named none. */
  owner: string;
  items: SharedItem[];
}

const withoutOwner = (path: string) => path.replace(/^~[^/]*\/?/, "") || path;

export function groupByOwner(shared: SharedWithMe): OwnerGroup[] {
  const groups = new Map<string, SharedItem[]>();
  const add = (owner: string, item: SharedItem) => {
    const items = groups.get(owner) ?? [];
    items.push(item);
    groups.set(owner, items);
  };
  for (const s of shared.mailSubscriptions)
    add(s.owner, { kind: "mailbox", path: s.mailbox, label: s.folder });
  for (const s of shared.fileSubscriptions)
    add(s.owner, { kind: "file", path: s.path, label: withoutOwner(s.path) });
  return [...groups].map(([owner, items]) => ({ owner, items }));
}

export function leaveShare(item: SharedItem): Promise<void> {
  return item.kind === "file" ? unsubscribeFiles(item.path) : unsubscribe(item.path);
}
