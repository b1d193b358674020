// Cache synchronisation: settings, progress, folder syncs and deferred
// requests. Loading it plugs the sync requests and the notify-hub mail
// mirror (its own chunk) into the client core.
import { provideClientServices } from "../../core/services";
import { getEncryptedUsername } from "../cache/cacheUser";
import { getCacheStats } from "../cache/webCache";
import { requestCacheSync } from "./requests";

const SUMMARY_BYTES = 2048;
const BODY_BYTES = 10240;

/** The mirror of the notify hub's search content. */
export const loadMailMirror = () => import("../mirror/mailMirror");
/** The chunk that syncs folders after sign-in and on the server's change reports. */
export const loadLiveEnrichment = () => import("./liveEnrichment");

export async function getCacheSizeEstimate(): Promise<{ emails: number; sizeBytes: number }> {
  if (getEncryptedUsername() === null) return { emails: 0, sizeBytes: 0 };
  try {
    const stats = await getCacheStats();
    return {
      emails: stats.emails,
      sizeBytes: stats.emails * SUMMARY_BYTES + stats.emailContent * BODY_BYTES,
    };
  } catch {
    return { emails: 0, sizeBytes: 0 };
  }
}

provideClientServices({
  requestCacheSync,
  loadMailMirror,
  requestMailSync: async (hubCall, account, sessionId, mailbox) =>
    (await loadMailMirror()).requestMailSync(hubCall, account, sessionId, mailbox),
});

export * from "./settings";
export {
  cancelSync,
  pauseSync,
  resetSyncProgress,
  resumeSync,
  useSyncProgress,
  type SyncProgress,
  type SyncStatus,
} from "./progress";
export { getClientID } from "./clientId";
export type { CacheDelta, FlagUpdate } from "./delta";
export { clearNoopSyncCache, syncFolder, syncSingleFolder } from "./folderSync";
export { startSync } from "./startSync";
export {
  beginBulkOperation,
  endBulkOperation,
  isBulkOperationActive,
  requestCacheSync,
} from "./requests";
