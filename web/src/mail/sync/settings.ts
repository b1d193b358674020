// The cache synchronisation settings: kept in memory after sign-in (from the
// server preference "CacheSettings", JSON text) and written back on change.
import { getZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { escapeXmlText } from "../../core/xml";
import { setSyncEnabledSource } from "../cache/mailCache";

export interface FolderSyncSetting {
  folder: string;
  enabled: boolean;
  timeframe: string;
  liveEnrichment: boolean;
}

export interface SyncSettings {
  enabled: boolean;
  folders: FolderSyncSetting[];
  defaultTimeframe: string;
  includeAttachments: boolean;
  maxCacheSize: number;
}

const DAY_MS = 86_400_000;
const TIMEFRAME_DAYS: Record<string, number> = {
  "1week": 7,
  "1month": 30,
  "3months": 90,
  "6months": 180,
  "1year": 365,
};

export function getDefaultSyncSettings(): SyncSettings {
  return {
    enabled: false,
    folders: [],
    defaultTimeframe: "3months",
    includeAttachments: false,
    maxCacheSize: 500,
  };
}

let settings: SyncSettings = getDefaultSyncSettings();

export function initSyncSettingsFromPrefs(cacheSettings?: unknown): void {
  settings = getDefaultSyncSettings();
  if (typeof cacheSettings !== "string" || cacheSettings === "") return;
  try {
    const parsed = JSON.parse(cacheSettings) as Partial<SyncSettings>;
    settings = { ...settings, ...parsed };
    if (!Array.isArray(settings.folders)) settings.folders = [];
  } catch (err) {
    console.warn("[CacheSync] CacheSettings unreadable — using the defaults:", err);
  }
}

export function loadSyncSettings(): SyncSettings {
  return structuredClone(settings);
}

export function isSyncEnabled(): boolean {
  return settings.enabled;
}

/** The setting of one folder; a folder without an entry takes the defaults. */
export function folderSetting(folder: string): FolderSyncSetting {
  return (
    settings.folders.find((f) => f.folder === folder) ?? {
      folder,
      enabled: true,
      timeframe: settings.defaultTimeframe,
      liveEnrichment: false,
    }
  );
}

/** The oldest date a time frame keeps, in ms; 0 keeps everything. */
export function timeframeCutoff(timeframe: string, now = Date.now()): number {
  const days = TIMEFRAME_DAYS[timeframe];
  return days === undefined ? 0 : now - days * DAY_MS;
}

/** Keeps the settings and stores them on the server without waiting. */
export function saveSyncSettings(next: SyncSettings): void {
  settings = structuredClone(next);
  const body = `<CacheSettings>${escapeXmlText(JSON.stringify(settings))}</CacheSettings>`;
  try {
    getZENROClient()
      .request("prefsStore", { body })
      .catch((err) =>
        console.error("[CacheSync] storing CacheSettings failed:", getErrorMessage(err, "")),
      );
  } catch (err) {
    console.error("[CacheSync] storing CacheSettings failed:", getErrorMessage(err, ""));
  }
}

setSyncEnabledSource(isSyncEnabled);
