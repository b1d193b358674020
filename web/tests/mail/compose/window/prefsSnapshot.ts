import { clearPrefsCache, getPrefs } from "../../../../src/core/prefs";

/** Starts the page with these server preferences, as a stored snapshot reads them. */
export function usePrefs(map: Record<string, string>): void {
  clearPrefsCache();
  localStorage.setItem("norva-offline-prefs-last", JSON.stringify(map));
  getPrefs();
}
