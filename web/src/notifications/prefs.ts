// The user's notification settings (kept in local storage) and the rules read
// from them: quiet hours, the mute and the per-folder switches.

export type MuteScope = "mail" | "chat" | "calendar";

export interface NotifyPrefs {
  enabled: boolean;
  sound: boolean;
  showPreview: boolean;
  quietFrom: string;
  quietTo: string;
  channels: { mail: boolean; chat: boolean; calendar: boolean };
  suppressOwnSent: boolean;
  suppressActive: boolean;
  closeToTray: boolean;
  startInTray: boolean;
  autostart: boolean;
  ovkEnabled: boolean;
  accountMail: Record<string, boolean>;
  accountFolderNotify: Record<string, Record<string, boolean>>;
  mutedUntil: number;
  muteAllowImportant: boolean;
  muteAllowChat: boolean;
  muteAllowCalendar: boolean;
}

export const PREFS_KEY = "norva-notify-prefs";

/** The account key of the Ostralink account in `accountFolderNotify`. */
export const OVK_KEY = "ovk";

/** Special-use folders that stay silent unless a rule says otherwise. */
const SILENT_FOLDERS: ReadonlySet<string> = new Set([
  "sent",
  "drafts",
  "trash",
  "junk",
  "archive",
  "all",
  "flagged",
  "important",
]);

export function defaultPrefs(): NotifyPrefs {
  return {
    enabled: true,
    sound: true,
    showPreview: true,
    quietFrom: "",
    quietTo: "",
    channels: { mail: true, chat: true, calendar: true },
    suppressOwnSent: true,
    suppressActive: true,
    closeToTray: true,
    startInTray: false,
    autostart: false,
    ovkEnabled: true,
    accountMail: {},
    accountFolderNotify: {},
    mutedUntil: 0,
    muteAllowImportant: true,
    muteAllowChat: false,
    muteAllowCalendar: true,
  };
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const booleansOf = (value: Record<string, unknown>): Record<string, boolean> =>
  Object.fromEntries(Object.entries(value).filter(([, v]) => typeof v === "boolean")) as Record<
    string,
    boolean
  >;

/**
 * Stored settings over the defaults; a field of the wrong type keeps its
 * default, and the three maps are merged one level deep.
 */
function mergePrefs(stored: unknown): NotifyPrefs {
  const prefs = defaultPrefs();
  if (!isRecord(stored)) return prefs;
  const target = prefs as unknown as Record<string, unknown>;
  for (const [key, fallback] of Object.entries(target)) {
    const value = stored[key];
    if (isRecord(fallback)) continue;
    if (typeof value === typeof fallback && (typeof value !== "number" || Number.isFinite(value)))
      target[key] = value;
  }
  if (isRecord(stored.channels))
    prefs.channels = { ...prefs.channels, ...booleansOf(stored.channels) };
  if (isRecord(stored.accountMail)) prefs.accountMail = booleansOf(stored.accountMail);
  if (isRecord(stored.accountFolderNotify))
    for (const [account, rules] of Object.entries(stored.accountFolderNotify))
      if (isRecord(rules)) prefs.accountFolderNotify[account] = booleansOf(rules);
  return prefs;
}

/** The stored settings; the defaults when nothing (or nothing readable) is stored. */
export function loadPrefs(): NotifyPrefs {
  let text: string | null;
  try {
    text = localStorage.getItem(PREFS_KEY);
  } catch {
    return defaultPrefs();
  }
  if (text === null) return defaultPrefs();
  try {
    return mergePrefs(JSON.parse(text));
  } catch (err) {
    console.warn("[notify] stored notification settings do not read, using the defaults:", err);
    return defaultPrefs();
  }
}

export function savePrefs(prefs: NotifyPrefs): void {
  localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
}

/** "HH:MM" as minutes of the day; null when it is not such a time. */
function minutesOfDay(text: string): number | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  return hours < 24 && minutes < 60 ? hours * 60 + minutes : null;
}

export function isQuietHour(prefs: NotifyPrefs, now: Date = new Date()): boolean {
  const from = minutesOfDay(prefs.quietFrom);
  const to = minutesOfDay(prefs.quietTo);
  if (from === null || to === null) return false;
  const current = now.getHours() * 60 + now.getMinutes();
  return from <= to ? from <= current && current < to : current >= from || current < to;
}

export function passesMute(
  prefs: NotifyPrefs,
  scope: MuteScope,
  { isFlagged = false }: { isFlagged?: boolean } = {},
  now: number = Date.now(),
): boolean {
  if (!(now < prefs.mutedUntil)) return true;
  if (scope === "chat") return prefs.muteAllowChat;
  if (scope === "calendar") return prefs.muteAllowCalendar;
  return prefs.muteAllowImportant && isFlagged;
}

export function explicitFolderRule(
  prefs: NotifyPrefs,
  accountKey: string,
  mailbox: string,
): boolean | undefined {
  return prefs.accountFolderNotify[accountKey]?.[mailbox];
}

export function shouldNotifyForFolder(
  prefs: NotifyPrefs,
  accountKey: string,
  mailbox: string,
  attributes: readonly string[] = [],
): boolean {
  const rule = explicitFolderRule(prefs, accountKey, mailbox);
  if (rule !== undefined) return rule;
  return !attributes.some((a) => SILENT_FOLDERS.has(a.replace(/^\\/, "").toLowerCase()));
}

/** A copy of the settings with the folder's rule set, or dropped for null. */
export function setFolderNotify(
  prefs: NotifyPrefs,
  accountKey: string,
  mailbox: string,
  value: boolean | null,
): NotifyPrefs {
  const rules = { ...(prefs.accountFolderNotify[accountKey] ?? {}) };
  if (value === null) delete rules[mailbox];
  else rules[mailbox] = value;
  const accountFolderNotify = { ...prefs.accountFolderNotify };
  if (Object.keys(rules).length === 0) delete accountFolderNotify[accountKey];
  else accountFolderNotify[accountKey] = rules;
  return { ...prefs, accountFolderNotify };
}
