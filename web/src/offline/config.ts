// The user's offline settings: kept in local storage, mirrored into the
// server preferences, and read by every part of the offline mode.
import { reactive, toRaw, watch } from "vue";
import { peekZENROClient } from "../core/client";
import { getErrorMessage } from "../core/errors";
import { escapeXmlText } from "../core/xml";

export interface OfflineConfig {
  enabled: boolean;
  writesEnabled: boolean;
  retentionDays: number;
  attachmentCapMB: number;
  storageQuotaMB: number;
  pinnedFolders: string[];
  verboseLog: boolean;
}

export const DEFAULT_OFFLINE_CONFIG: Readonly<OfflineConfig> = Object.freeze({
  enabled: false,
  writesEnabled: false,
  retentionDays: 36500,
  attachmentCapMB: 25,
  storageQuotaMB: 5000,
  pinnedFolders: [],
  verboseLog: false,
});

export const OFFLINE_CONFIG_KEY = "norva-offline-config";

// The server preference of each setting, in the order they are stored.
const PREFERENCES: ReadonlyArray<[keyof OfflineConfig, string]> = [
  ["enabled", "NorvaOfflineEnabled"],
  ["writesEnabled", "NorvaOfflineWritesEnabled"],
  ["retentionDays", "NorvaOfflineRetentionDays"],
  ["attachmentCapMB", "NorvaOfflineAttachmentCapMB"],
  ["storageQuotaMB", "NorvaOfflineStorageQuotaMB"],
  ["pinnedFolders", "NorvaOfflinePinnedFolders"],
  ["verboseLog", "NorvaOfflineVerboseLog"],
];
const FLAGS = ["enabled", "writesEnabled", "verboseLog"] as const;
const NUMBERS = ["retentionDays", "attachmentCapMB", "storageQuotaMB"] as const;

function defaults(): OfflineConfig {
  return { ...DEFAULT_OFFLINE_CONFIG, pinnedFolders: [] };
}

function loadStored(): Partial<OfflineConfig> {
  let stored: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(OFFLINE_CONFIG_KEY) ?? "{}");
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
      stored = parsed as Record<string, unknown>;
    }
  } catch {
    // unreadable: the defaults apply
  }
  // 90 was once the default; a stored 90 gives way to today's default.
  if (stored.retentionDays === 90) {
    delete stored.retentionDays;
    try {
      localStorage.setItem(OFFLINE_CONFIG_KEY, JSON.stringify(stored));
    } catch {
      // the in-memory value stays authoritative
    }
  }
  return stored;
}

export const config: OfflineConfig = reactive({ ...defaults(), ...loadStored() });

type ConfigListener = (config: OfflineConfig) => void;
const listeners = new Set<ConfigListener>();

export function onConfigChange(listener: ConfigListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

watch(
  config,
  () => {
    try {
      localStorage.setItem(OFFLINE_CONFIG_KEY, JSON.stringify(config));
    } catch {
      // the in-memory value stays authoritative
    }
    for (const listener of [...listeners]) {
      try {
        listener(config);
      } catch (err) {
        console.error("[offline] config listener threw:", err);
      }
    }
  },
  { deep: true },
);

export function logIfVerbose(...args: unknown[]): void {
  if (config.verboseLog) console.log("[offline]", ...args);
}

function preferenceText(value: OfflineConfig[keyof OfflineConfig]): string {
  return Array.isArray(value) ? JSON.stringify(value) : String(value);
}

async function pushToServer(): Promise<void> {
  const client = peekZENROClient();
  if (!client) return;
  const body = PREFERENCES.map(
    ([field, name]) => `<${name}>${escapeXmlText(preferenceText(config[field]))}</${name}>`,
  ).join("");
  try {
    await client.request("prefsStore", { body });
  } catch (err) {
    console.warn(
      "[offline] prefsStore push failed (kept local):",
      getErrorMessage(err, String(err)),
    );
  }
}

/** Applies a patch, then mirrors all seven settings to the server in the background. */
export function updateConfig(patch: Partial<OfflineConfig>): void {
  Object.assign(config, { ...defaults(), ...toRaw(config), ...patch });
  void pushToServer();
}

/** A preference that is a positive finite number, or its text ("30"). */
function positiveNumber(value: unknown): number | undefined {
  const n =
    typeof value === "number"
      ? value
      : typeof value === "string" && value.trim() !== ""
        ? Number(value)
        : NaN;
  return Number.isFinite(n) && n > 0 ? n : undefined;
}

/** Takes the offline settings found among the server preferences. */
export function hydrateFromPrefs(prefs: Record<string, unknown>): void {
  const names = Object.fromEntries(PREFERENCES);
  const fields: Partial<OfflineConfig> = {};
  for (const flag of FLAGS) {
    const value = prefs[names[flag]];
    if (value !== undefined && value !== null) fields[flag] = value === "true" || value === true;
  }
  for (const field of NUMBERS) {
    const n = positiveNumber(prefs[names[field]]);
    if (n !== undefined) fields[field] = n;
  }
  const pinned = prefs[names.pinnedFolders];
  if (typeof pinned === "string") {
    try {
      const list: unknown = JSON.parse(pinned);
      if (Array.isArray(list) && list.every((f) => typeof f === "string")) {
        fields.pinnedFolders = list;
      }
    } catch {
      // not JSON: ignored
    }
  }
  Object.assign(config, fields);
}

export { hydrateFromPrefs as offlineHydratePrefs };
