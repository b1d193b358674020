// Where avatars show: per area "on", "off" or "personalized" (only users with
// a photo), falling back to the mail list's setting, then "on".
import { getPrefs } from "../../core/prefs";
import { useSettingsStore } from "../../settings/store";
import { useAvatarsStore } from "./avatars";

const AREA_PREFERENCES = {
  mail: "NorvaAvatarsMail",
  mailHeader: "NorvaAvatarsMailHeader",
  composer: "NorvaAvatarsComposer",
  contacts: "NorvaAvatarsContacts",
  chat: "NorvaAvatarsChat",
  header: "NorvaAvatarsHeader",
} as const;

export type AvatarArea = keyof typeof AREA_PREFERENCES;
export type AvatarMode = "on" | "off" | "personalized";

const isMode = (value: unknown): value is AvatarMode =>
  value === "on" || value === "off" || value === "personalized";

export function useAvatarVisibility(area?: AvatarArea) {
  const settings = useSettingsStore();
  const avatars = useAvatarsStore();

  // The settings views' value wins over the cached server preferences.
  function mode(key: string): AvatarMode | null {
    const local = settings.prefs?.[key];
    const value = typeof local === "string" && local !== "" ? local : getPrefs()[key];
    return isMode(value) ? value : null;
  }

  function getMode(which: AvatarArea | undefined = area): AvatarMode {
    return (which && mode(AREA_PREFERENCES[which])) || mode("NorvaMailListAvatars") || "on";
  }

  function shouldShow(id?: string, which?: AvatarArea): boolean {
    const current = getMode(which ?? area);
    if (current === "personalized") return !!id && avatars.getPhoto(id) !== "";
    return current === "on";
  }

  return { getMode, shouldShow };
}
