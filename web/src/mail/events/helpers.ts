// Small answers the mail store asks for beside the folder events.
import { ref } from "vue";
import { isLocalIndexReady } from "../localindex";
import { getClientID } from "../sync/clientId";

/** How long "load more" waits before it asks for the next page. */
export const LOAD_MORE_DELAY_MS = 300;

/** Whether the server-built local index is ready for searches. */
export const isMmindexAvailable = (): boolean => isLocalIndexReady.value;

/** The sync client id the server keys its sync positions by. */
export const generateClientID = getClientID;

/** The browser reports no network; the boot keeps it current. */
export const browserOffline = ref(typeof navigator !== "undefined" && navigator.onLine === false);
