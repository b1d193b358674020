// Stand-in until the settings store lands: the preference values the
// settings views have loaded, which win over the cached server preferences.
import { defineStore } from "pinia";
import { ref } from "vue";

export const useSettingsStore = defineStore("settings", () => {
  const prefs = ref<Record<string, unknown>>({});
  return { prefs };
});
