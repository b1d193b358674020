// Keeps folders current after sign-in and whenever the server reports a
// changed mailbox, and asks the notify-hub mirror for their search content.
// Loaded as its own chunk.
import { registerCleanup } from "../../core/cleanup";
import { peekZENROClient } from "../../core/client";
import { cacheGetEmailCount } from "../../core/engine";
import { clearNoopSyncCache, syncSingleFolder } from "./folderSync";
import { isServerFolder } from "./requests";
import { folderSetting, isSyncEnabled, loadSyncSettings } from "./settings";

const MAX_PARALLEL = 6;

/** Folders synced in this session; skipped by later sweeps until logout. */
const kicked = new Set<string>();
const inFlight = new Map<string, Promise<void>>();
const rerun = new Set<string>();
let sweepActive = false;
const droppedDuringSweep = new Set<string>();
let subscribedClient: object | null = null;

const log = (what: string, err: unknown) => console.warn(`[LiveEnrichment] ${what}:`, err);

/** One header sync per folder at a time; a request meanwhile gets exactly one re-run. */
function syncFolderOnce(folder: string): Promise<void> {
  const current = inFlight.get(folder);
  if (current) {
    rerun.add(folder);
    return current;
  }
  const run = (async () => {
    try {
      do {
        if (rerun.delete(folder)) clearNoopSyncCache(folder);
        try {
          await syncSingleFolder(folder);
        } catch (err) {
          log(`syncing ${folder} failed`, err);
        }
      } while (rerun.has(folder));
    } finally {
      inFlight.delete(folder);
    }
  })();
  inFlight.set(folder, run);
  return run;
}

/** Asks the mirror for the folder's search content; an empty cache would get stale rows. */
async function requestMirrorFill(folder: string): Promise<void> {
  if (!folderSetting(folder).liveEnrichment) return;
  if (cacheGetEmailCount(folder) === 0) return;
  (await import("../mirror/mailMirror")).requestMailSyncForFolder(folder);
}

export async function queueInitialEnrichmentForFolder(folder: string): Promise<void> {
  if (!isServerFolder(folder)) return;
  await syncFolderOnce(folder);
  await requestMirrorFill(folder);
}

export async function runInitialEnrichmentForAll(
  folders?: string[],
): Promise<{ ok: number; skipped: number; failed: number }> {
  const counts = { ok: 0, skipped: 0, failed: 0 };
  const settings = loadSyncSettings();
  if (!settings.enabled) return counts;
  subscribeToMailboxChanges();
  const eligible = (folders ?? settings.folders.map((f) => f.folder)).filter(
    (f) => isServerFolder(f) && folderSetting(f).enabled,
  );
  const fresh = eligible.filter((f) => !kicked.has(f));
  counts.skipped = eligible.length - fresh.length;
  fresh.forEach((f) => kicked.add(f));
  let next = 0;
  const worker = async () => {
    while (next < fresh.length) {
      const folder = fresh[next++];
      try {
        await queueInitialEnrichmentForFolder(folder);
        counts.ok += 1;
      } catch (err) {
        counts.failed += 1;
        log(`initial enrichment of ${folder} failed`, err);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(MAX_PARALLEL, fresh.length) }, worker));
  console.log(
    `[LiveEnrichment] initial run: ${counts.ok} ok, ${counts.skipped} skipped, ${counts.failed} failed`,
  );
  return counts;
}

/** The reaction to a changed mailbox the server reported. */
export function onMailboxModified(folder: string): void {
  if (!isServerFolder(folder) || !isSyncEnabled() || !folderSetting(folder).enabled) return;
  if (sweepActive) {
    droppedDuringSweep.add(folder);
    return;
  }
  kicked.add(folder);
  queueInitialEnrichmentForFolder(folder).catch((err) => log(`syncing ${folder} failed`, err));
}

/** Follows the server's mailbox change reports of the current client (once per client). */
function subscribeToMailboxChanges(): void {
  const client = peekZENROClient();
  if (!client || subscribedClient === client) return;
  subscribedClient = client;
  client.onAsync("mailboxModified", (el) => {
    const folder = el.mailbox ?? el.folder;
    if (typeof folder === "string") onMailboxModified(folder);
  });
}

export function beginLoginSweep(): void {
  sweepActive = true;
  droppedDuringSweep.clear();
}

/** Ends the sweep; answers how many changed folders it covered instead of a re-sync. */
export function endLoginSweep(): number {
  sweepActive = false;
  const dropped = droppedDuringSweep.size;
  droppedDuringSweep.clear();
  return dropped;
}

export function isLoginSweepActive(): boolean {
  return sweepActive;
}

export function markSessionKicked(folder: string): void {
  kicked.add(folder);
}

export function resetLiveEnrichmentTracking(): void {
  kicked.clear();
  rerun.clear();
  droppedDuringSweep.clear();
  sweepActive = false;
}

registerCleanup("liveEnrichment", resetLiveEnrichmentTracking);
