// The mail store over the test server, the real engine and a fresh
// IndexedDB cache, with a pinia of its own per test.
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach } from "vitest";
import { cacheInit } from "../../../src/core/engine";
import { offlineMode } from "../../../src/offline/gate";
import { clearCacheEncryption, initCacheEncryption } from "../../../src/mail/cache/cacheUser";
import { closeCacheDB } from "../../../src/mail/cache/database";
import { clearSessionSyncTracking } from "../../../src/mail/cache/sessionTracking";
import { resetSearchState } from "../../../src/mail/search";
import {
  clearNoopSyncCache,
  initSyncSettingsFromPrefs,
  resetSyncProgress,
  useSyncProgress,
} from "../../../src/mail/sync";
import { useMailStore } from "../../../src/mail/store";
import { useEngine } from "../../helpers/engineFiles";
import { freshIndexedDB } from "../../helpers/fakeIndexedDB";
import { sentOps, signInMail } from "../../helpers/mailSession";
import { useZenroServer, waitFor } from "../../helpers/zenroServer";

export function useMailStoreSession() {
  const { server } = useZenroServer();
  useEngine();
  beforeEach(() => {
    freshIndexedDB();
    setActivePinia(createPinia());
  });
  afterEach(async () => {
    // Background syncs the test started end before the next test's sign-in.
    await new Promise((resolve) => setTimeout(resolve, 20));
    await waitFor(() => useSyncProgress().status !== "syncing", "background syncs");
    closeCacheDB();
    clearCacheEncryption();
    resetSyncProgress();
    clearNoopSyncCache();
    clearSessionSyncTracking();
    resetSearchState();
    offlineMode.value = false;
  });

  const mail = () => server().mail;
  const folderOf = (path: string, user = "ann") => mail().account(user).folders.get(path)!;

  /** Signs in with the cache on (or off); answers the store with its handlers installed. */
  async function signIn({
    user = "ann",
    password = `${user}-pass`,
    cache = true,
    prefs = {},
  }: { user?: string; password?: string; cache?: boolean; prefs?: Record<string, string> } = {}) {
    await signInMail(server(), { user, password, prefs });
    if (cache) {
      await initCacheEncryption(user);
      cacheInit(user);
      initSyncSettingsFromPrefs(JSON.stringify({ enabled: true }));
    }
    const store = useMailStore();
    store.registerAsyncHandlers();
    return store;
  }

  /** The mail ops sent since the last reset of the log, the hub's pulls left out. */
  const mailOps = () => sentOps(server()).filter((op) => op !== "getSessionData");

  /** Waits for the next animation frame's flush. */
  const frame = () => new Promise((resolve) => setTimeout(resolve, 40));

  return { server, mail, folderOf, signIn, mailOps, frame, waitFor };
}
