// Stand-in until the presence store lands: the user's own presence as the
// sidebar shows and sets it.
import { defineStore } from "pinia";
import { computed, ref } from "vue";
import { t } from "../app/i18n";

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

const NAME_KEYS: Record<PresenceState, string> = {
  online: "presence.online",
  away: "presence.away",
  "be-back": "presence.beRightBack",
  busy: "presence.busy",
  "in-meeting": "presence.inMeeting",
  "on-phone": "presence.onThePhone",
  "out-lunch": "presence.outToLunch",
  offline: "presence.offline",
};

export const usePresenceStore = defineStore("presence", () => {
  const currentPresence = ref<PresenceState>("online");
  const presenceName = computed(() => t(NAME_KEYS[currentPresence.value]));

  function getPresenceName(state: PresenceState): string {
    return t(NAME_KEYS[state]);
  }

  async function setPresence(state: PresenceState): Promise<void> {
    currentPresence.value = state;
  }

  async function initialize(): Promise<void> {}

  return { currentPresence, presenceName, getPresenceName, setPresence, initialize };
});
