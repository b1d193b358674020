// Live changes of the server folders, queued per folder and applied once per
// animation frame so that a burst of reports touches the list only once.
import { storeInBackground } from "../api/storedBody";
import type { FolderTreeNode } from "../api/mailApi";
import type { MailboxUpdate, MailEntry, PendingSwap } from "./types";

export interface LiveListAccess {
  /** The folder the list belongs to. */
  listFolder: () => string;
  /** The raw list (changed in place, then announced with `commit`). */
  list: () => MailEntry[];
  replace: (rows: MailEntry[]) => void;
  commit: () => void;
  tree: () => FolderTreeNode[];
  touchTree: () => void;
  swaps: (folder: string) => Map<string, PendingSwap> | undefined;
  hydrate: (folder: string) => void;
}

const nextFrame = (run: () => void) =>
  typeof requestAnimationFrame === "function"
    ? requestAnimationFrame(() => run())
    : setTimeout(run, 16);

export function findNode(nodes: FolderTreeNode[], path: string): FolderTreeNode | null {
  for (const node of nodes) {
    if (node.path === path) return node;
    const found = findNode(node.children ?? [], path);
    if (found) return found;
  }
  return null;
}

const sameFlags = (a: string[], b: string[]) =>
  a.length === b.length && a.every((flag) => b.includes(flag));

/** The body fields a moved message carries to its new UID. */
function mergeSwapBody(entry: MailEntry, body: Partial<MailEntry>): void {
  if (body.html !== undefined) entry.html = body.html;
  if (body.text !== undefined) entry.text = body.text;
  if (!entry.attachments?.length && body.attachments) entry.attachments = body.attachments;
  for (const key of [
    "headers",
    "messageId",
    "references",
    "smime",
    "iCalendarRequest",
    "syncRequest",
  ] as const) {
    if (body[key] !== undefined) Object.assign(entry, { [key]: body[key] });
  }
}

export function createLiveUpdates(access: LiveListAccess) {
  const queues = new Map<string, MailboxUpdate[]>();
  let scheduled = false;

  function applyCounters(folder: string, updates: MailboxUpdate[]): void {
    let messages: number | undefined;
    let unseen: number | undefined;
    for (const u of updates) {
      if (u.mode !== "counter") continue;
      if (u.messageCount !== undefined) messages = u.messageCount;
      if (u.unseenCount !== undefined) unseen = u.unseenCount;
    }
    if (messages === undefined && unseen === undefined) return;
    const node = findNode(access.tree(), folder);
    if (!node) return;
    if (messages !== undefined) node.messages = messages;
    if (unseen !== undefined) node.unseen = unseen;
    access.touchTree();
  }

  function applyToList(folder: string, updates: MailboxUpdate[]): void {
    let list = access.list();
    let changed = false;
    const swaps = access.swaps(folder);
    for (const u of updates) {
      if (u.mode !== "reset") continue;
      list = u.rows.slice();
      access.replace(list);
      access.hydrate(folder);
    }
    const removed = new Set<string>();
    const swapTargets = new Set<string>();
    swaps?.forEach((swap) => {
      if (swap.fromFolder === folder) swapTargets.add(swap.fromUID);
    });
    for (const u of updates) {
      if (u.mode === "removed" && !swapTargets.has(u.uid)) removed.add(u.uid);
    }
    if (removed.size > 0) {
      const kept = list.filter((e) => !removed.has(e.uid));
      if (kept.length !== list.length) {
        list.splice(0, list.length, ...kept);
        changed = true;
      }
    }
    const position = new Map(list.map((e, i) => [e.uid, i]));
    const top: MailEntry[] = [];
    const seen = new Set<string>();
    // A message added and removed again within one frame stays away.
    const lastRemoval = new Map<string, number>();
    updates.forEach((u, i) => {
      if (u.mode === "removed" && removed.has(u.uid)) lastRemoval.set(u.uid, i);
    });
    for (const [i, u] of updates.entries()) {
      if (u.mode !== "added" || seen.has(u.uid)) continue;
      if ((lastRemoval.get(u.uid) ?? -1) > i) continue;
      seen.add(u.uid);
      const swap = swaps?.get(u.uid);
      if (swap) {
        const entry = { ...u.email };
        if (swap.body) {
          mergeSwapBody(entry, swap.body);
          storeInBackground(folder, entry.uid, {
            htmlBody: entry.html ?? "",
            textBody: entry.text ?? "",
            attachments: entry.attachments ?? [],
          });
        }
        swaps!.delete(u.uid);
        const at = swap.fromFolder === folder ? position.get(swap.fromUID) : undefined;
        if (at !== undefined) {
          list[at] = entry;
          position.delete(swap.fromUID);
          position.set(entry.uid, at);
        } else if (!position.has(entry.uid)) top.push(entry);
        changed = true;
      } else if (!position.has(u.uid)) {
        top.push(u.email);
        position.set(u.uid, -1);
        changed = true;
      }
    }
    if (top.length > 0) list.unshift(...top.reverse());
    const at = new Map(list.map((e, i) => [e.uid, i]));
    for (const u of updates) {
      if (u.mode !== "updated") continue;
      const i = at.get(u.uid);
      if (i === undefined) continue;
      const entry = list[i];
      if (sameFlags(entry.flags, u.flags)) continue;
      list[i] = {
        ...entry,
        flags: u.flags,
        read: u.flags.includes("Seen"),
        flagged: u.flags.includes("Flagged"),
      };
      changed = true;
    }
    if (changed) access.commit();
  }

  function flush(): void {
    scheduled = false;
    const batch = Array.from(queues);
    queues.clear();
    for (const [folder, updates] of batch) {
      applyCounters(folder, updates);
      if (folder === access.listFolder()) applyToList(folder, updates);
    }
  }

  return {
    queue(folder: string, update: MailboxUpdate): void {
      const pending = queues.get(folder);
      if (pending) pending.push(update);
      else queues.set(folder, [update]);
      if (scheduled) return;
      scheduled = true;
      nextFrame(flush);
    },
    flush,
    clear(): void {
      queues.clear();
    },
  };
}
