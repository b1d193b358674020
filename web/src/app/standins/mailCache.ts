// The mail caches the sign-in and sign-out open and close are the real ones;
// their synchronisation settings and the closing of stale folder handles stay
// stand-ins until the mail data layer lands.
import { getZENROClient } from "../../core/client";
import { setSyncEnabledSource } from "../../mail/cache/mailCache";

export {
  clearCacheEncryption,
  initCacheEncryption,
  setCacheUsername,
} from "../../mail/cache/cacheUser";
export { openCacheDB } from "../../mail/cache/database";
export { closeDesktopCache, initDesktopCache } from "../../mail/cache/desktopCache";

export interface SyncSettings {
  enabled: boolean;
  folders: string[];
  defaultTimeframe: string;
  includeAttachments: boolean;
  maxCacheSize: number;
}

let syncSettings: SyncSettings = defaultSyncSettings();

function defaultSyncSettings(): SyncSettings {
  return {
    enabled: false,
    folders: [],
    defaultTimeframe: "3months",
    includeAttachments: false,
    maxCacheSize: 500,
  };
}

export function initSyncSettingsFromPrefs(cacheSettings: unknown): void {
  syncSettings = defaultSyncSettings();
  if (typeof cacheSettings !== "string" || !cacheSettings) return;
  try {
    syncSettings = { ...syncSettings, ...(JSON.parse(cacheSettings) as Partial<SyncSettings>) };
  } catch {
    // unreadable settings: the defaults apply
  }
}

export function loadSyncSettings(): SyncSettings {
  return syncSettings;
}

setSyncEnabledSource(() => syncSettings.enabled);

/** Closes the folder handles an earlier page life may have left open on the server. */
export async function closeStaleSessionHandles(mailboxes: string[]): Promise<void> {
  const client = getZENROClient();
  // A handle that is not open any more is refused; the others still close.
  for (const mailbox of mailboxes) {
    await client.request("folderClose", { mailbox }).catch(() => undefined);
  }
}
