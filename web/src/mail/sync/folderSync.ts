// Synchronising one folder: a first fill by browsing, then the server's
// delta reports until it has no more; one sync per folder at a time.
import { getZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { offlineMode } from "../../offline/gate";
import { getEmails } from "../api/messageOps";
import { openFolderWithMeta } from "../api/folders";
import type { Email } from "../api/summary";
import { isEncryptionReady } from "../cache/cacheUser";
import { getFolderMeta, setFolderMeta } from "../cache/mailCache";
import { getClientID } from "./clientId";
import { applyDelta, readSyncReports, storeSummaries } from "./delta";
import { beginRun, checkpoint, endRun, noteProgress, progress } from "./progress";
import { loadSyncSettings, timeframeCutoff } from "./settings";

export const PAGE = 500;
export const NOT_INITIALIZED = "Encryption not initialized. Please log in again.";
const UNKNOWN_SYNC_ID = "unknown mailbox sync ID";
const QUIET_MS = 3000;
const STEP_PAUSE_MS = 10;

const running = new Map<string, Promise<void>>();
const finishedAt = new Map<string, number>();

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export const isOfflineMode = (): boolean => offlineMode.value;

function countCached(cached: Set<string>, emails: Email[]): void {
  const before = cached.size;
  emails.forEach((e) => cached.add(e.uid));
  noteProgress(cached.size, cached.size - before);
}

/** Browses newest first until a page is short, empty or wholly older than the cut-off. */
async function firstFill(folder: string, cutoff: number, cached: Set<string>): Promise<void> {
  for (let from = 0; ; from += PAGE) {
    await checkpoint();
    let page;
    try {
      page = await getEmails(folder, { from, till: from + PAGE - 1 });
    } catch (err) {
      console.warn(
        `[CacheSync] ${folder}: first fill stopped at ${from}:`,
        getErrorMessage(err, ""),
      );
      return;
    }
    if (page.length === 0) return;
    const kept = cutoff > 0 ? page.filter((e) => e.date.getTime() >= cutoff) : page;
    await storeSummaries(folder, kept);
    countCached(cached, kept);
    if (kept.length === 0 || page.length < PAGE) return;
  }
}

/** Syncs one folder; answers the number of summaries cached. */
export async function syncFolder(folder: string, timeframe: string): Promise<number> {
  if (isOfflineMode()) {
    console.log(`[CacheSync] ${folder}: skipped (offline — cache is source of truth)`);
    return 0;
  }
  const cutoff = timeframeCutoff(timeframe);
  const info = await openFolderWithMeta(folder);
  const meta = await getFolderMeta(folder);
  const clientID = getClientID();
  progress.currentFolderTotal = info.messageCount;
  progress.totalEmails += info.messageCount;
  let syncID = meta?.syncID || "0";
  // Counted by UID: a delta from position 0 may report what the first fill stored.
  const cached = new Set<string>();
  if (syncID === "0") await firstFill(folder, cutoff, cached);
  let more = true;
  while (more) {
    await checkpoint();
    progress.status = "syncing";
    let data;
    try {
      ({ data } = await getZENROClient().request("mailboxSync", {
        folder: info.handle,
        syncID,
        clientID,
        limit: PAGE,
      }));
    } catch (err) {
      if (syncID === "0" || !getErrorMessage(err, "").includes(UNKNOWN_SYNC_ID)) throw err;
      console.warn(`[CacheSync] ${folder}: the server forgot sync ID ${syncID} — refilling`);
      await setFolderMeta(folder, {
        uidValidity: info.uidValidity,
        messageCount: meta?.messageCount ?? 0,
        lastSync: Date.now(),
        syncID: "0",
        clientID,
      });
      syncID = "0";
      cached.clear();
      continue;
    }
    const read = readSyncReports(folder, data, cutoff);
    more = read.more;
    await applyDelta(read.delta);
    countCached(cached, read.delta.added);
    if (read.syncID !== undefined) syncID = read.syncID;
    await sleep(STEP_PAUSE_MS);
  }
  if (syncID === "0") console.warn(`[CacheSync] ${folder}: the server gave no sync ID`);
  await setFolderMeta(folder, {
    uidValidity: info.uidValidity,
    messageCount: cached.size,
    lastSync: Date.now(),
    syncID,
    clientID,
  });
  return cached.size;
}

async function runSingle(folder: string, timeframe?: string): Promise<void> {
  if (!isEncryptionReady()) {
    progress.status = "error";
    progress.error = NOT_INITIALIZED;
    return;
  }
  beginRun({ currentFolder: folder, totalFolders: 1 });
  try {
    await syncFolder(folder, timeframe ?? loadSyncSettings().defaultTimeframe);
    progress.status = "complete";
    progress.completedFolders = 1;
  } catch (err) {
    progress.status = "error";
    progress.error = getErrorMessage(err, "Unknown error");
  } finally {
    endRun();
  }
}

/** Syncs one folder unless it finished less than 3 s ago or is running (then waits for it). */
export async function syncSingleFolder(folder: string, timeframe?: string): Promise<void> {
  const last = finishedAt.get(folder);
  if (last !== undefined && Date.now() - last < QUIET_MS) return;
  const current = running.get(folder);
  if (current) return current;
  // Registered before it starts: a run that ends at once must not outlive its entry.
  const run = Promise.resolve()
    .then(() => runSingle(folder, timeframe))
    .finally(() => {
      finishedAt.set(folder, Date.now());
      running.delete(folder);
    });
  running.set(folder, run);
  return run;
}

/** Forgets when a folder (or every folder) last finished, so it may sync at once. */
export function clearNoopSyncCache(folder?: string): void {
  if (folder === undefined) finishedAt.clear();
  else finishedAt.delete(folder);
}
