// Stand-in for the mail caches and their synchronisation settings until the
// mail data layer lands: the calls the sign-in and sign-out make, with the
// results the callers rely on.
import { getZENROClient } from "../../core/client";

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

export function setCacheUsername(user: string): void {
  void user;
}

export async function initCacheEncryption(user: string): Promise<void> {
  void user;
}

export function clearCacheEncryption(): void {}

export async function openCacheDB(): Promise<void> {}

export async function initDesktopCache(user: string): Promise<boolean> {
  void user;
  return true;
}

export async function closeDesktopCache(): Promise<void> {}

/** Closes the folder handles an earlier page life may have left open on the server. */
export async function closeStaleSessionHandles(mailboxes: string[]): Promise<void> {
  const client = getZENROClient();
  for (const mailbox of mailboxes) await client.request("folderClose", { mailbox });
}
