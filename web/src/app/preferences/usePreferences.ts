// The user's interface preferences (pane sizes, layout, theme, reading
// behaviour), stored on the server as one JSON text, with a local snapshot so
// that the first frame is already laid out right.

import { reactive, ref } from "vue";
import { getZENROClient } from "../../core/client";
import { isDesktopMode } from "../../core/desktopBridge";
import { escapeXmlText } from "../../core/xml";

export interface UiPreferences {
  sidebarCollapsed: boolean;
  sidebarWidth: number;
  emailListWidth: number;
  readingPaneWidth: number;
  searchReadingPaneWidth: number;
  mailReadingPanePosition: string;
  readingPaneHeight: number;
  mailSidebarAgenda: boolean;
  sidebarAgendaHeight: number;
  emailListLayout: string;
  /** "system", "dark", or anything else for light. */
  theme: string;
  density: string;
  previewOnSelect: boolean;
  markReadDelay: number;
  desktopBiometricUnlock: boolean;
  /** Keys this version does not know are kept and saved as they came. */
  [key: string]: unknown;
}

export const DEFAULT_UI_PREFERENCES: Readonly<UiPreferences> = Object.freeze({
  sidebarCollapsed: false,
  sidebarWidth: 192,
  emailListWidth: 350,
  readingPaneWidth: 550,
  searchReadingPaneWidth: 550,
  mailReadingPanePosition: "right",
  readingPaneHeight: 320,
  mailSidebarAgenda: false,
  sidebarAgendaHeight: 220,
  emailListLayout: "comfortable",
  theme: "system",
  density: "comfortable",
  previewOnSelect: true,
  markReadDelay: 1000,
  desktopBiometricUnlock: false,
});

const SNAPSHOT_PREFIX = "norva-ui-prefs-";
const SNAPSHOT_LAST = "norva-ui-prefs-last";
const SAVE_DELAY_MS = 1000;

function tabUser(): string {
  return sessionStorage.getItem("norva-wopi-u") ?? "";
}

/** A JSON object, or null for anything else (unparsable text included). */
function parseObject(text: string): Record<string, unknown> | null {
  const value: unknown = JSON.parse(text);
  return value && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

function readSnapshot(): Record<string, unknown> | null {
  try {
    const user = tabUser() || localStorage.getItem("norva-offline-last-user") || "";
    const key = user ? SNAPSHOT_PREFIX + user : SNAPSHOT_LAST;
    const text = localStorage.getItem(key) || localStorage.getItem(SNAPSHOT_LAST);
    return text ? parseObject(text) : null;
  } catch {
    return null;
  }
}

const prefs = reactive<UiPreferences>({ ...DEFAULT_UI_PREFERENCES, ...readSnapshot() });
const loaded = ref(false);
const saving = ref(false);
let saveTimer: ReturnType<typeof setTimeout> | null = null;

const elementName = (): string => (isDesktopMode() ? "NorvaDesktop" : "Norva");

function writeLocalSnapshot(): void {
  try {
    const json = JSON.stringify(prefs);
    const user = tabUser();
    if (user) localStorage.setItem(SNAPSHOT_PREFIX + user, json);
    localStorage.setItem(SNAPSHOT_LAST, json);
  } catch {
    // A full or disabled storage only costs the early first frame.
  }
}

function replaceAll(next: Record<string, unknown>): void {
  for (const key of Object.keys(prefs)) delete prefs[key];
  Object.assign(prefs, DEFAULT_UI_PREFERENCES, next);
}

async function loadPreferences(): Promise<UiPreferences> {
  try {
    const { data } = await getZENROClient().request("prefsRead");
    const name = elementName();
    const stored = data[0]?._children?.find((c) => c._tagName === name && c._text);
    if (stored?._text) {
      try {
        const parsed = parseObject(stored._text);
        if (!parsed) throw new Error("not a JSON object");
        replaceAll(parsed);
        writeLocalSnapshot();
      } catch (err) {
        console.error("[Prefs] Failed to parse:", err);
      }
    }
  } catch (err) {
    console.error("[Prefs] Failed to load:", err);
  }
  loaded.value = true;
  return prefs;
}

async function savePreferences(): Promise<void> {
  if (saving.value) return;
  saving.value = true;
  try {
    const name = elementName();
    const body = `<${name}>${escapeXmlText(JSON.stringify(prefs))}</${name}>`;
    await getZENROClient().request("prefsStore", { body });
    writeLocalSnapshot();
  } catch (err) {
    console.error("[Prefs] Failed to save:", err);
  } finally {
    saving.value = false;
  }
}

function savePreferencesDebounced(): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    void savePreferences();
  }, SAVE_DELAY_MS);
}

function setPref<K extends keyof UiPreferences>(
  key: K,
  value: UiPreferences[K],
  save = true,
): void {
  prefs[key] = value;
  writeLocalSnapshot();
  if (save) savePreferencesDebounced();
}

export function usePreferences() {
  return {
    prefs,
    loaded,
    saving,
    loadPreferences,
    savePreferences,
    savePreferencesDebounced,
    setPref,
  };
}
