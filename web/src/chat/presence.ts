// The user's own presence: restored at sign-in from the server preferences,
// published to the server, and kept in step with the user's other clients,
// which announce their changes through the preferences.
import { defineStore } from "pinia";
import { computed, ref } from "vue";
import { registerCleanup } from "../core/cleanup";
import { getZENROClient } from "../core/client";
import { readPrefs, type PrefsMap } from "../core/prefs";
import { provideClientServices } from "../core/services";
import { presenceSet } from "./presenceRequests";

export const PRESENCE_STATES = [
  "online",
  "away",
  "be-back",
  "busy",
  "in-meeting",
  "on-phone",
  "out-lunch",
  "offline",
] as const;

export type PresenceState = (typeof PRESENCE_STATES)[number];

export const PRESENCE_NAMES: Readonly<Record<PresenceState, string>> = {
  online: "Online",
  away: "Away",
  "be-back": "Be Right Back",
  busy: "Busy",
  "in-meeting": "In a Meeting",
  "on-phone": "On the Phone",
  "out-lunch": "Out to Lunch",
  offline: "Invisible",
};

const NETWORK_RECOVERED = "norva-zenro-network-recovered";

function isState(value: unknown): value is PresenceState {
  return (PRESENCE_STATES as readonly unknown[]).includes(value);
}

/** The state other clients wrote, else the one this user chose, else none. */
function storedState(prefs: PrefsMap): PresenceState | null {
  if (isState(prefs.CanonicalPresence)) return prefs.CanonicalPresence;
  if (isState(prefs.NorvaPresence)) return prefs.NorvaPresence;
  return null;
}

export function getPresenceName(state: string): string {
  return isState(state) ? PRESENCE_NAMES[state] : state;
}

export const usePresenceStore = defineStore("presence", () => {
  const currentPresence = ref<string>("offline");
  const statusText = ref("");
  const loading = ref(false);
  const presenceName = computed(() => getPresenceName(currentPresence.value));

  let initialized = false;
  let starting: Promise<void> | null = null;
  let detachHandlers: (() => void) | null = null;
  // Counts resets: work begun before one must not touch the state after it.
  let generation = 0;

  // The IM store publishes the presence again once it has bound anew.
  function onNetworkRecovered(): void {
    console.log("[Presence] network recovered");
  }

  async function setPresence(state: string, text?: string): Promise<void> {
    const begun = generation;
    loading.value = true;
    try {
      await presenceSet(state, { statusText: text ?? statusText.value });
      if (begun !== generation) return;
      currentPresence.value = state;
      if (text !== undefined) statusText.value = text;
    } catch (err) {
      console.error("[Presence] setting the presence failed:", err);
      throw err;
    } finally {
      loading.value = false;
    }
  }

  /** Takes over a state found in the preferences, publishing it without storing it again. */
  async function adopt(state: PresenceState, begun: number): Promise<void> {
    if (begun !== generation) return;
    await presenceSet(state, { statusText: statusText.value, persist: false });
    if (begun === generation) currentPresence.value = state;
  }

  async function onPrefsModified(): Promise<void> {
    const begun = generation;
    const state = storedState(await readPrefs());
    if (state && state !== currentPresence.value) await adopt(state, begun);
  }

  function detach(): void {
    detachHandlers?.();
    detachHandlers = null;
  }

  function attach(): void {
    detach();
    const unsubscribe = getZENROClient().onAsync("prefsModified", () => {
      onPrefsModified().catch((err) =>
        console.error("[Presence] following a preferences change failed:", err),
      );
    });
    window.addEventListener(NETWORK_RECOVERED, onNetworkRecovered);
    detachHandlers = () => {
      unsubscribe();
      window.removeEventListener(NETWORK_RECOVERED, onNetworkRecovered);
    };
  }

  async function start(begun: number): Promise<void> {
    attach();
    try {
      await adopt(storedState(await readPrefs()) ?? "online", begun);
      if (begun === generation) initialized = true;
    } catch (err) {
      // A later call starts over.
      if (begun === generation) detach();
      throw err;
    }
  }

  /** Once per store life (a failure lets it run again). */
  function initialize(): Promise<void> {
    if (initialized) return Promise.resolve();
    if (!starting) {
      const begun = generation;
      starting = start(begun).finally(() => {
        if (begun === generation) starting = null;
      });
    }
    return starting;
  }

  function reset(): void {
    generation += 1;
    starting = null;
    detach();
    initialized = false;
    currentPresence.value = "offline";
    statusText.value = "";
    loading.value = false;
  }

  return {
    currentPresence,
    statusText,
    loading,
    presenceName,
    PRESENCE_STATES,
    getPresenceName,
    setPresence,
    initialize,
    reset,
  };
});

registerCleanup("presenceStore", () => usePresenceStore().reset());
provideClientServices({ presenceStore: () => usePresenceStore() });
