// The card display preferences of the contacts view, kept as JSON in the
// server preference "NorvaContactsCardPrefs". Changes made before the
// preference was read back (and for a moment after) are not written, so a
// view setting its defaults cannot overwrite what the server holds.
import { ref } from "vue";
import { getZENROClient } from "../../core/client";
import { getPrefs, updateCachedPref } from "../../core/prefs";
import { escapeXmlText } from "../../core/xml";
import { defaultCardPrefs, type CardDisplayPrefs } from "../types";

export const PREF_NAME = "NorvaContactsCardPrefs";
export const RELOAD_GUARD_MS = 100;
export const SAVE_DELAY_MS = 2000;

function read(): CardDisplayPrefs {
  const text = getPrefs()[PREF_NAME];
  try {
    const stored: unknown = typeof text === "string" && text ? JSON.parse(text) : {};
    return { ...defaultCardPrefs, ...(stored && typeof stored === "object" ? stored : {}) };
  } catch {
    return { ...defaultCardPrefs };
  }
}

export function cardPrefsStore() {
  const prefs = ref<CardDisplayPrefs>({ ...defaultCardPrefs });
  let writableFrom = Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  async function save(): Promise<void> {
    const json = JSON.stringify(prefs.value);
    updateCachedPref(PREF_NAME, json);
    try {
      await getZENROClient().request("prefsStore", {
        body: `<${PREF_NAME}>${escapeXmlText(json)}</${PREF_NAME}>`,
      });
    } catch (err) {
      console.error("[Contacts] Saving the card preferences failed:", err);
    }
  }

  return {
    prefs,
    reload(): void {
      prefs.value = read();
      writableFrom = Date.now() + RELOAD_GUARD_MS;
    },
    set<K extends keyof CardDisplayPrefs>(key: K, value: CardDisplayPrefs[K]): void {
      prefs.value = { ...prefs.value, [key]: value };
      if (Date.now() < writableFrom) return;
      cancel();
      timer = setTimeout(() => {
        timer = null;
        void save();
      }, SAVE_DELAY_MS);
    },
    reset(): void {
      cancel();
      writableFrom = Infinity;
      prefs.value = { ...defaultCardPrefs };
    },
  };
}
