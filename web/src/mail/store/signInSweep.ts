// The sign-in sweep that brings the folders the user sees first up to date,
// and the full delta sync a search runs before it trusts the local copies.
import { cacheGetStats } from "../../core/engine";
import { getErrorMessage } from "../../core/errors";
import type { FolderTreeNode } from "../api/folderTree";
import { indexEmails, updateIndexFlags } from "../cache/engineIndex";
import {
  isCacheReady,
  markFolderSyncedThisSession,
  removeCachedEmail,
  setFolderMeta,
} from "../cache/mailCache";
import type { CachedEmail } from "../cache/types";
import { removeFromLocalIndexBatch, updateFlagsInLocalIndex } from "../localindex";
import { loadLiveEnrichment, loadMailMirror } from "../sync";
import { loadSyncSettings } from "../sync/settings";
import { storePosition, syncPosition, syncStep } from "./syncStep";
import type { MailEntry } from "./types";

export const SWEEP_WORKERS = 8;
const SESSION_RECOVERED = "Session recovered — retry request";
const UNKNOWN_SYNC_ID = "unknown mailbox sync ID";
const LIST_TOP_FOLDERS = new Set(["INBOX", "Outgoing"]);

export interface SweepContext {
  tree: () => FolderTreeNode[];
  currentFolder: () => string;
  listFolder: () => string;
  list: () => MailEntry[];
  commit: () => void;
  setStatus: (status: "syncing" | "done" | "error") => void;
  /** Runs the folder again through the background sync. */
  rerun: (folder: string) => Promise<void>;
  drop: (folder: string, uids: string[]) => void;
}

let running: Promise<void> | null = null;

function treePaths(nodes: FolderTreeNode[]): string[] {
  return nodes.flatMap((node) => [
    ...(node.isSharedRoot || node.type === "shared-root" ? [] : [node.path]),
    ...treePaths(node.children ?? []),
  ]);
}

function engineFolders(): Set<string> {
  try {
    return new Set((cacheGetStats() as { folders?: string[] }).folders ?? []);
  } catch {
    return new Set();
  }
}

/** Feeds removals and flag changes to the engine and the local index. */
function applyChanges(
  folder: string,
  removed: string[],
  flagUpdates: Array<{ uid: string; flags: string[] }>,
  drop: (folder: string, uids: string[]) => void,
): void {
  for (const { uid, flags } of flagUpdates) {
    updateIndexFlags(folder, uid, flags);
    updateFlagsInLocalIndex(folder, uid, flags);
  }
  if (removed.length === 0) return;
  drop(folder, removed);
  removeFromLocalIndexBatch(folder, removed);
}

async function sweepFolder(folder: string, ctx: SweepContext, known: Set<string>): Promise<void> {
  const position = await syncPosition(folder, !known.has(folder));
  const read = await syncStep(folder, position);
  const { added, removed, flagUpdates } = read.delta;
  indexEmails(folder, added as unknown as CachedEmail[]);
  if (LIST_TOP_FOLDERS.has(folder) && ctx.listFolder() === folder) {
    const list = ctx.list();
    const listed = new Set(list.map((e) => e.uid));
    const fresh = (added as MailEntry[]).filter(
      (e) => read.addedUids.has(e.uid) && !listed.has(e.uid),
    );
    if (fresh.length > 0) {
      list.unshift(...fresh);
      ctx.commit();
    }
  }
  applyChanges(folder, removed, flagUpdates, ctx.drop);
  for (const uid of removed) await removeCachedEmail(folder, uid).catch(() => undefined);
  const mirror = await loadMailMirror();
  if (removed.length > 0) await mirror.deleteUids(folder, removed);
  (await loadLiveEnrichment()).markSessionKicked(folder);
  mirror.requestMailSyncForFolder(folder);
  await storePosition(folder, position, read.syncID ?? position.syncID);
}

async function sweepOne(folder: string, ctx: SweepContext, known: Set<string>): Promise<void> {
  try {
    await sweepFolder(folder, ctx, known);
  } catch (err) {
    const text = getErrorMessage(err, "");
    if (text.includes(UNKNOWN_SYNC_ID)) {
      await setFolderMeta(folder, { lastSync: 0, syncID: "0" }).catch(() => undefined);
    } else if (!text.includes(SESSION_RECOVERED)) {
      console.warn(`[Mail Store] sign-in sync of ${folder} failed:`, err);
      return;
    }
    setTimeout(() => void ctx.rerun(folder), 0);
  }
}

async function sweep(ctx: SweepContext): Promise<void> {
  ctx.setStatus("syncing");
  const enrichment = await loadLiveEnrichment();
  enrichment.beginLoginSweep();
  try {
    const current = ctx.currentFolder();
    const liveEnriched = new Set(
      loadSyncSettings()
        .folders.filter((f) => f.liveEnrichment)
        .map((f) => f.folder),
    );
    const folders = treePaths(ctx.tree()).filter(
      (path) => path !== current && (path === "INBOX" || liveEnriched.has(path)),
    );
    const known = engineFolders();
    let next = 0;
    const worker = async () => {
      while (next < folders.length) await sweepOne(folders[next++], ctx, known);
    };
    await Promise.all(Array.from({ length: SWEEP_WORKERS }, worker));
    ctx.setStatus("done");
  } catch (err) {
    console.error("[Mail Store] sign-in sweep failed:", err);
    ctx.setStatus("error");
  } finally {
    enrichment.endLoginSweep();
  }
}

/** Runs the sweep once at a time, and only with the cache ready. */
export function runSignInSweep(ctx: SweepContext): Promise<void> {
  if (running) return running;
  if (!isCacheReady()) return Promise.resolve();
  running = sweep(ctx).finally(() => {
    running = null;
  });
  return running;
}

/** Syncs a folder to the server's latest position; false after logging a failure. */
export async function syncFolderForSearchRun(
  folder: string,
  drop: (folder: string, uids: string[]) => void,
): Promise<boolean> {
  if (!isCacheReady()) return false;
  try {
    const position = await syncPosition(folder);
    for (;;) {
      const read = await syncStep(folder, position);
      indexEmails(folder, read.delta.added as unknown as CachedEmail[]);
      applyChanges(folder, read.delta.removed, read.delta.flagUpdates, drop);
      if (read.syncID !== undefined) position.syncID = read.syncID;
      if (!read.more) break;
    }
    await storePosition(folder, position, position.syncID, position.info.messageCount);
    markFolderSyncedThisSession(folder);
    return true;
  } catch (err) {
    console.warn(`[Mail Store] sync of ${folder} for search failed:`, err);
    return false;
  }
}
