// The sync client id the server keys its sync positions by: one per mode,
// created once and kept in local storage.
import { isDesktopMode } from "../../core/desktopBridge";

const KEY_PREFIX = "norva-sync-clientID-";

export function getClientID(): string {
  const mode = isDesktopMode() ? "desktop" : "web";
  const key = KEY_PREFIX + mode;
  const stored = localStorage.getItem(key);
  if (stored) return stored;
  const random = Math.random().toString(36).slice(2, 15);
  const id = `${mode}-${random}${Date.now().toString(36)}`;
  localStorage.setItem(key, id);
  return id;
}
