// Synchronising many folders: the warm ones (those with a sync position) in
// batches of 60 per round trip, everything else one folder after another.
import { getErrorMessage } from "../../core/errors";
import { batchOpenAndSyncFolders } from "../api/batchSync";
import { isEncryptionReady } from "../cache/cacheUser";
import { getFolderMeta, setFolderMeta } from "../cache/mailCache";
import { getClientID } from "./clientId";
import { applyDelta, readSyncReports } from "./delta";
import { isOfflineMode, NOT_INITIALIZED, PAGE, syncFolder } from "./folderSync";
import { beginRun, endRun, isCancelRequested, progress } from "./progress";
import { folderSetting, isSyncEnabled, timeframeCutoff } from "./settings";

export const BATCH_SIZE = 60;
export const BATCH_SYNC_KEY = "norva-batch-sync";

/** Syncs the warm folders in batches; answers the folders left for the sequential path. */
async function batchPhase(folders: string[]): Promise<string[]> {
  const done = new Set<string>();
  const sequential: string[] = [];
  try {
    const clientID = getClientID();
    const metas = new Map<string, { syncID: string; messageCount: number }>();
    for (const folder of folders) {
      const meta = await getFolderMeta(folder);
      if (meta?.syncID && meta.syncID !== "0")
        metas.set(folder, { syncID: meta.syncID, messageCount: meta.messageCount ?? 0 });
      else sequential.push(folder);
    }
    const warm = folders.filter((f) => metas.has(f));
    for (let start = 0; start < warm.length; start += BATCH_SIZE) {
      if (isCancelRequested()) {
        sequential.push(...warm.slice(start));
        break;
      }
      const chunk = warm.slice(start, start + BATCH_SIZE);
      const syncIds = Object.fromEntries(chunk.map((f) => [f, metas.get(f)!.syncID]));
      let results;
      try {
        results = await batchOpenAndSyncFolders(chunk, syncIds, clientID, PAGE);
      } catch (err) {
        console.warn("[CacheSync] batch failed — syncing its folders one by one:", err);
        sequential.push(...chunk);
        continue;
      }
      for (const result of results) {
        const { folder } = result;
        if (result.error !== undefined || result.hasMore) {
          sequential.push(folder);
          continue;
        }
        try {
          const cutoff = timeframeCutoff(folderSetting(folder).timeframe);
          const read = readSyncReports(folder, result.syncData, cutoff);
          await applyDelta(read.delta);
          const before = metas.get(folder)!;
          await setFolderMeta(folder, {
            uidValidity: result.uidValidity,
            messageCount: before.messageCount,
            lastSync: Date.now(),
            syncID: read.syncID || before.syncID || "0",
            clientID,
          });
          done.add(folder);
          progress.completedFolders += 1;
        } catch (err) {
          console.warn(`[CacheSync] ${folder}: applying the batch answer failed:`, err);
          sequential.push(folder);
        }
      }
    }
    return sequential;
  } catch (err) {
    console.warn("[CacheSync] batch phase failed — syncing every folder one by one:", err);
    return folders.filter((f) => !done.has(f));
  }
}

export async function startSync(folders: string[]): Promise<void> {
  if (!isEncryptionReady()) {
    progress.status = "error";
    progress.error = NOT_INITIALIZED;
    return;
  }
  if (!isSyncEnabled()) return;
  const chosen = folders.filter((f) => folderSetting(f).enabled);
  if (chosen.length === 0) return;
  beginRun({ totalFolders: chosen.length });
  const batched = localStorage.getItem(BATCH_SYNC_KEY) !== "0" && !isOfflineMode();
  const sequential = batched ? await batchPhase(chosen) : chosen;
  const errors: string[] = [];
  for (const folder of sequential) {
    if (isCancelRequested()) break;
    progress.currentFolder = folder;
    try {
      await syncFolder(folder, folderSetting(folder).timeframe);
    } catch (err) {
      errors.push(`${folder}: ${getErrorMessage(err, "Unknown error")}`);
    }
    progress.completedFolders += 1;
  }
  progress.currentFolder = "";
  const cancelled = isCancelRequested();
  endRun();
  if (cancelled) {
    progress.status = "idle";
    return;
  }
  progress.status = "complete";
  if (errors.length > 0) {
    console.warn("[CacheSync] folder errors:", errors);
    progress.error = `Completed with ${errors.length} folder errors`;
  }
}
