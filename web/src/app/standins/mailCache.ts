// The mail caches the sign-in and sign-out open and close, and their
// synchronisation settings, are the real ones; the closing of stale folder
// handles stays a stand-in until the mail data layer lands.
import { getZENROClient } from "../../core/client";

export {
  clearCacheEncryption,
  initCacheEncryption,
  setCacheUsername,
} from "../../mail/cache/cacheUser";
export { openCacheDB } from "../../mail/cache/database";
export { closeDesktopCache, initDesktopCache } from "../../mail/cache/desktopCache";
export { initSyncSettingsFromPrefs, loadSyncSettings, type SyncSettings } from "../../mail/sync";

/** Closes the folder handles an earlier page life may have left open on the server. */
export async function closeStaleSessionHandles(mailboxes: string[]): Promise<void> {
  const client = getZENROClient();
  // A handle that is not open any more is refused; the others still close.
  for (const mailbox of mailboxes) {
    await client.request("folderClose", { mailbox }).catch(() => undefined);
  }
}
