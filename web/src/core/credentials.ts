// Desktop settings (which program opens downloaded files) and the stored
// credentials that let the desktop program sign in again by itself: server
// and user name in local storage, the password in memory or, in the
// persistent mode, in the desktop's secret store. Inside the window shell the
// password never touches web storage.

import { isDesktopMode, isShellApp, shellInvoke } from "./desktopBridge";
import { provideClientServices, type StoredCredentials } from "./services";

export type { StoredCredentials };
export type FileHandler = "system" | "chrome" | "edge" | "firefox" | "custom";
export type PasswordMode = "none" | "session" | "persistent";

export interface FileTypeOverride {
  extension: string;
  program: FileHandler;
  customPath: string;
}

export interface DesktopSettings {
  defaultFileHandler: FileHandler;
  customDefaultPath: string;
  fileTypeOverrides: FileTypeOverride[];
}

export interface InstalledProgram {
  [key: string]: unknown;
}

const SETTINGS_KEY = "norva-desktop-settings";
const CREDENTIALS_KEY = "norva-desktop-credentials";
const MODE_KEY = "norva-pw-mode";
const PROTECTED_PW_KEY = "norva-desktop-pw";
const SECRET_KEY = "norva-password";
const MODES: readonly PasswordMode[] = ["none", "session", "persistent"];

let password: string | null = null;
let installedPrograms: InstalledProgram[] | null = null;

// ---- desktop settings

export function getDefaultDesktopSettings(): DesktopSettings {
  return { defaultFileHandler: "system", customDefaultPath: "", fileTypeOverrides: [] };
}

export function loadDesktopSettings(): DesktopSettings {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? "null");
    if (stored && typeof stored === "object" && !Array.isArray(stored)) {
      return { ...getDefaultDesktopSettings(), ...(stored as Partial<DesktopSettings>) };
    }
  } catch (err) {
    console.error("[Desktop Settings] Failed to load settings:", err);
  }
  return getDefaultDesktopSettings();
}

export function saveDesktopSettings(settings: DesktopSettings): void {
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  } catch (err) {
    console.error("[Desktop Settings] Failed to save settings:", err);
  }
}

/** The program name the desktop side runs for a handler. */
export function getProgramPath(handler: string): string {
  if (handler === "chrome") return "chrome";
  if (handler === "edge") return "msedge";
  if (handler === "firefox") return "firefox";
  return "system";
}

/** The program (a name or a path) that opens a file of this name. */
export function getFileOpenProgram(fileName: string): string {
  const settings = loadDesktopSettings();
  const dot = fileName.lastIndexOf(".");
  const extension = (dot >= 0 ? fileName.slice(dot + 1) : fileName).toLowerCase();
  const override = (settings.fileTypeOverrides ?? []).find(
    (o) => String(o?.extension ?? "").toLowerCase() === extension,
  );
  if (override) {
    if (override.program === "custom" && override.customPath) return override.customPath;
    return getProgramPath(override.program);
  }
  if (settings.defaultFileHandler === "custom" && settings.customDefaultPath) {
    return settings.customDefaultPath;
  }
  return getProgramPath(settings.defaultFileHandler);
}

export async function listInstalledPrograms(refresh = false): Promise<InstalledProgram[]> {
  if (!isShellApp()) return [];
  if (refresh) installedPrograms = null;
  if (installedPrograms) return installedPrograms;
  try {
    installedPrograms = await shellInvoke<InstalledProgram[]>("list_installed_programs", {
      refresh,
    });
    return installedPrograms;
  } catch (err) {
    console.error("[Desktop Settings] Listing the installed programs failed:", err);
    installedPrograms = null;
    return [];
  }
}

export async function browseForProgram(): Promise<string> {
  if (!isShellApp()) return "";
  try {
    return (await shellInvoke<string | null>("browse_for_program")) ?? "";
  } catch (err) {
    console.error("[Desktop Settings] Choosing a program failed:", err);
    return "";
  }
}

// ---- credentials

const inDesktop = (): boolean => isShellApp() || isDesktopMode();

function deleteSecret(): void {
  if (!isShellApp()) return;
  shellInvoke("delete_credential", { key: SECRET_KEY }).catch((err: unknown) => {
    console.warn("[Desktop] Deleting the stored password failed:", err);
  });
}

export function getPasswordMode(): PasswordMode {
  if (!inDesktop()) return "none";
  const stored = localStorage.getItem(MODE_KEY) as PasswordMode | null;
  if (stored && MODES.includes(stored)) return stored;
  return isShellApp() ? "persistent" : "session";
}

export function setPasswordMode(mode: PasswordMode): void {
  localStorage.setItem(MODE_KEY, mode);
  if (mode !== "persistent") {
    localStorage.removeItem(PROTECTED_PW_KEY);
    deleteSecret();
  }
  if (mode !== "session") password = null;
}

/** Remembers a successful sign-in as the password mode says. */
export function storeCredentials(server: string, username: string, pw: string): void {
  if (!inDesktop()) return;
  try {
    localStorage.setItem(CREDENTIALS_KEY, JSON.stringify({ server, username }));
    const mode = getPasswordMode();
    if (mode === "persistent") {
      password = pw;
      if (isShellApp()) {
        shellInvoke("store_credential", { key: SECRET_KEY, value: pw }).catch((err: unknown) => {
          console.error("[Desktop] Failed to store the password in the secret store:", err);
        });
      } else {
        // Only the other desktop host can protect a password for web storage.
        console.warn("[Desktop] No protected password storage here; the session mode applies");
      }
      return;
    }
    password = mode === "session" ? pw : null;
    localStorage.removeItem(PROTECTED_PW_KEY);
    deleteSecret();
  } catch (err) {
    console.error("[Desktop] Failed to store credentials:", err);
  }
}

function presenceCheckEnabled(): boolean {
  const read = (key: string): unknown => {
    const raw = localStorage.getItem(key);
    if (!raw) return null;
    try {
      return JSON.parse(raw);
    } catch {
      return null;
    }
  };
  const user = sessionStorage.getItem("norva-wopi-u");
  const prefs = (user ? read("norva-ui-prefs-" + user) : null) ?? read("norva-ui-prefs-last");
  return (
    prefs !== null &&
    typeof prefs === "object" &&
    (prefs as { desktopBiometricUnlock?: unknown }).desktopBiometricUnlock === true
  );
}

/** At start, inside the shell: reads the persistent password (after the presence check, when enabled). */
export async function preloadCredentials(): Promise<void> {
  if (!isShellApp() || password !== null || getPasswordMode() !== "persistent") return;
  if (presenceCheckEnabled()) {
    try {
      const present = await shellInvoke<boolean>("verify_user_presence", {
        reason: "Unlock norva",
      });
      if (!present) {
        console.log("[Desktop] Presence not confirmed; the stored password stays locked");
        return;
      }
    } catch (err) {
      console.warn("[Desktop] Presence check failed:", err);
      return;
    }
  }
  try {
    const stored = await shellInvoke<string | null>("get_credential", { key: SECRET_KEY });
    if (stored) password = stored;
  } catch (err) {
    console.warn("[Desktop] Reading the stored password failed:", err);
  }
}

export function getStoredLogin(): { server: string; username: string } | null {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(CREDENTIALS_KEY) ?? "null");
    const { server, username } = (stored ?? {}) as { server?: unknown; username?: unknown };
    if (typeof server === "string" && server && typeof username === "string" && username) {
      return { server, username };
    }
  } catch (err) {
    console.warn("[Desktop] Stored login unreadable:", err);
  }
  return null;
}

export function getStoredCredentials(): StoredCredentials | null {
  if (!inDesktop()) return null;
  const login = getStoredLogin();
  if (!login) return null;
  const mode = getPasswordMode();
  if (mode !== "session" && mode !== "persistent") return null;
  return password ? { ...login, password } : null;
}

export function canAutoRelogin(): boolean {
  return inDesktop() && getStoredCredentials() !== null;
}

/** At logout: a persistent password stays in the secret store for the next start. */
export function clearStoredCredentials(): void {
  password = null;
  if (getPasswordMode() !== "persistent") {
    localStorage.removeItem(PROTECTED_PW_KEY);
    deleteSecret();
  }
}

export function clearAllCredentials(): void {
  password = null;
  localStorage.removeItem(CREDENTIALS_KEY);
  localStorage.removeItem(PROTECTED_PW_KEY);
  deleteSecret();
}

provideClientServices({ getStoredCredentials });
