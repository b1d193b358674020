// The planners: which message bodies, server files and module lists to
// queue for the prefetch, and with which priority.
import { isDesktopMode } from "../core/desktopBridge";
import type { FolderTreeNode } from "../mail/api/folderTree";
import type { CachedEmail } from "../mail/cache/types";
import { config, logIfVerbose } from "./config";
import { accountIdForFolder, isImapFolder, OVK_ACCOUNT } from "./folderKeys";
import { mtimeOf } from "./contentPrefetch";
import { enqueueJob } from "./scheduler";
import { bodyMissingUids, fileHas, getBackfillStamp, setBackfillStamp } from "./store";

const DAY_MS = 86_400_000;
const MIB = 1_048_576;
const CHUNK = 500;
const ALL = Number.MAX_SAFE_INTEGER;
export const PREFETCH_FILES_KEY = "norva-prefetch-files";

const NON_MAIL_CLASSES = new Set([
  "IPF.Contact",
  "IPF.Appointment",
  "IPF.Task",
  "IPF.StickyNote",
  "IPF.Appointment.MeetingPlanner",
]);
const NON_MAIL_NAMES = ["Calendar", "Contacts", "Notes", "Tasks", "Journal"];

export interface BackfillResult {
  enqueued: number;
  scanned: number;
}

const isNonMailName = (path: string): boolean =>
  NON_MAIL_NAMES.some((name) => path === name || path.startsWith(name + "/"));

/** The server folders of the tree that hold mail. */
export function mailFolderPaths(tree: FolderTreeNode[]): Set<string> {
  const paths = new Set<string>();
  const walk = (nodes: FolderTreeNode[]) => {
    for (const node of nodes) {
      const path = node.path ?? "";
      const skipped =
        isImapFolder(path) ||
        path.startsWith("~") ||
        NON_MAIL_CLASSES.has(node.mailboxClass ?? "") ||
        isNonMailName(path);
      if (!skipped) paths.add(path);
      walk(node.children ?? []);
    }
  };
  walk(tree);
  return paths;
}

/** INBOX, the pinned folders and the current folder, where they hold mail. */
async function scopedFolders(): Promise<string[]> {
  try {
    const { useMailStore } = await import("../mail/store");
    const store = useMailStore();
    const candidates = ["INBOX", ...config.pinnedFolders];
    const current = store.currentFolder;
    if (current && !current.startsWith("__local__/")) candidates.push(current);
    const known = mailFolderPaths(store.mailboxes);
    return [...new Set(candidates)].filter((f) => f === "INBOX" || isImapFolder(f) || known.has(f));
  } catch {
    return ["INBOX"];
  }
}

interface Summary {
  uid: string;
  time: number;
}

const timeOf = (date: unknown): number => {
  if (date instanceof Date) return date.getTime();
  if (typeof date === "number") return date;
  if (typeof date === "string") return Date.parse(date);
  return NaN;
};

async function cachedSummaries(folder: string): Promise<CachedEmail[]> {
  if (isDesktopMode()) {
    const desktop = await import("../mail/cache/desktopCache");
    if (desktop.isDesktopCacheReady()) {
      const entries = desktop.getDesktopCachedEmails(folder);
      if (entries.length > 0) return entries;
    }
  }
  const web = await import("../mail/cache/webCache");
  return web.getCachedEmails(folder, ALL);
}

/** The folder's summaries within retention (pinned folders keep all), newest first. */
async function summariesInRetention(
  folder: string,
  pinned: boolean,
  now: number,
): Promise<Summary[]> {
  const oldest = now - config.retentionDays * DAY_MS;
  return (await cachedSummaries(folder))
    .map((e) => ({ uid: String(e.uid), time: timeOf(e.date) }))
    .filter((s) => pinned || s.time >= oldest)
    .sort((a, b) => (b.time || 0) - (a.time || 0));
}

/** 100, up to 500 more for recent mail (one less per day), +100 pinned, +300 INBOX. */
export function bodyPriority(time: number, folder: string, pinned: boolean, now: number): number {
  const age = Math.max(0, Math.floor((now - time) / DAY_MS));
  const recency = Number.isFinite(age) ? Math.max(0, 500 - age) : 0;
  return 100 + recency + (pinned ? 100 : 0) + (folder === "INBOX" ? 300 : 0);
}

async function syncIdOf(folder: string): Promise<string | null> {
  const { getFolderMeta } = await import("../mail/cache/mailCache");
  const syncID = (await getFolderMeta(folder))?.syncID;
  return syncID && syncID !== "0" ? syncID : null;
}

/** Queues the missing bodies of the folders in scope. */
export async function computeBackfillPlan(): Promise<BackfillResult> {
  if (!config.enabled) return { enqueued: 0, scanned: 0 };
  const folders = await scopedFolders();
  const pinnedSet = new Set(config.pinnedFolders);
  const now = Date.now();
  let enqueued = 0;
  let scanned = 0;
  let warm = 0;
  for (const folder of folders) {
    const server = !isImapFolder(folder);
    const syncId = server ? await syncIdOf(folder) : null;
    if (syncId && (await getBackfillStamp(OVK_ACCOUNT, folder)) === syncId) {
      warm += 1;
      continue;
    }
    const pinned = pinnedSet.has(folder);
    const summaries = await summariesInRetention(folder, pinned, now);
    scanned += summaries.length;
    const times = new Map(summaries.map((s) => [s.uid, s.time]));
    const account = accountIdForFolder(folder);
    let queuedHere = 0;
    for (let i = 0; i < summaries.length; i += CHUNK) {
      const chunk = summaries.slice(i, i + CHUNK).map((s) => s.uid);
      for (const uid of await bodyMissingUids(account, folder, chunk)) {
        const queued = enqueueJob({
          kind: "mail_body",
          target: `${folder}:${uid}`,
          priority: bodyPriority(times.get(uid) ?? NaN, folder, pinned, now),
          payload: { folder, uid },
        });
        if (queued) queuedHere += 1;
      }
    }
    enqueued += queuedHere;
    if (syncId && queuedHere === 0) await setBackfillStamp(OVK_ACCOUNT, folder, syncId);
  }
  logIfVerbose(
    `mail-prefetch: enqueued ${enqueued} bodies, scanned ${scanned} uids across ` +
      `${folders.length} scoped folders, skipped ${warm} warm (stamp==cursor)`,
  );
  return { enqueued, scanned };
}

const underPinned = (path: string, pinned: string[]): boolean =>
  pinned.some((p) => path === p || path.startsWith(p + "/"));

/** Queues the server files of the files index that are not stored yet. */
export async function computeFilesPlan(): Promise<{ enqueued: number }> {
  if (localStorage.getItem(PREFETCH_FILES_KEY) !== "1") return { enqueued: 0 };
  const index = await import("../files/filesIndex");
  if (!index.isFilesIndexReady.value && !(await index.initFilesIndex())) return { enqueued: 0 };
  const cap = config.attachmentCapMB * MIB;
  const pinned = config.pinnedFolders;
  let enqueued = 0;
  for (const row of index.getAllFiles()) {
    if (row.isDirectory) continue;
    if (pinned.length > 0 && !underPinned(row.path, pinned)) continue;
    const size = row.size ?? 0;
    if (size > cap || (await fileHas(row.path))) continue;
    const queued = enqueueJob({
      kind: "file_content",
      target: row.path,
      priority: 90,
      payload: {
        path: row.path,
        size,
        isDirectory: false,
        mtime: mtimeOf({ mtime: row.dateModified }) ?? undefined,
      },
    });
    if (queued) enqueued += 1;
  }
  return { enqueued };
}

export function scheduleModuleFullSync(module: string): void {
  enqueueJob({
    kind: "module_full",
    target: `${module}:${OVK_ACCOUNT}`,
    priority: 150,
    payload: { module },
  });
}

export function scheduleActiveCalendarPrefetch(): void {
  enqueueJob({
    kind: "calendar_active",
    target: `calendar_active:${OVK_ACCOUNT}`,
    priority: 140,
    payload: {},
  });
}
