// The signed-in state of the front end: the protocol login with its second
// factor, everything that must be ready before the main layout shows
// (preferences, language, skin, mail cache, heartbeat, saved credentials),
// taking over an earlier session, and signing out in a fixed order.

import { defineStore } from "pinia";
import { computed, ref } from "vue";
import { getZENROClient, initZENROClient, type ZENROSession } from "../../core/client";
import { runBeforeSignOut, runCleanups } from "../../core/cleanup";
import {
  clearStoredCredentials,
  getStoredCredentials,
  storeCredentials,
} from "../../core/credentials";
import { isDesktopMode } from "../../core/desktopBridge";
import { getErrorMessage } from "../../core/errors";
import { httpCall } from "../../core/httpCall";
import { getPrefs, readPrefs, type PrefsMap } from "../../core/prefs";
import {
  clearTabLoggedIn,
  isWebTab,
  TAB_BYE_SENT_KEY,
  TAB_LOGGED_IN_KEY,
} from "../../core/resumeStore";
import { clientServices } from "../../core/services";
import { initializeSession } from "../../core/sessionState";
import { applyLocaleFromPrefs } from "../i18n";
import {
  clearCacheEncryption,
  closeDesktopCache,
  closeStaleSessionHandles,
  initCacheEncryption,
  initDesktopCache,
  initSyncSettingsFromPrefs,
  loadSyncSettings,
  openCacheDB,
  setCacheUsername,
} from "../standins/mailCache";
import { markOnline, offlineMode, offlineReconnectCreds } from "../../offline/gate";
import {
  clearWopiRegistration,
  setWopiCredentials,
  wopiRegistration,
} from "../../files/documentEditing";
import { getDefaultServerUrl, SERVER_KEY, storeServer } from "./serverUrl";
import { recallTabCredentials, rememberTabCredentials } from "./tabCredentials";

export { alignSchemeToPage, getDefaultServerUrl } from "./serverUrl";

export type X2AuthStep = "select" | "code" | "totp-setup";

export const WOPI_USER_KEY = "norva-wopi-u";
const LOGOUT_LOCAL_KEYS = [
  "norva-ui-prefs-last",
  "norva-offline-prefs-last",
  "norva-notify-center-items",
  "norva-notify-center-has-items",
];
const TOTP_NOT_INITIALISED = "TOTP is not initialized yet";

function quietly(action: () => void): void {
  try {
    action();
  } catch {
    // storage unavailable: nothing to keep or remove
  }
}

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

async function signOutClient(): Promise<void> {
  try {
    await getZENROClient().logout();
  } catch {
    // no client yet, or the server is gone
  }
}

function newClient(server: string) {
  return initZENROClient({ baseUrl: server, onDisconnect() {}, onAsyncMessage() {} });
}

function text(prefs: PrefsMap, key: string): string {
  const value = prefs[key];
  return typeof value === "string" ? value : "";
}

/** Language and skin: what the user sees first. */
function applyLookPrefs(prefs: PrefsMap): void {
  if (prefs.Language) applyLocaleFromPrefs(prefs.Language);
  if (prefs.SkinName) getZENROClient().setSkinFromPrefs(prefs.SkinName);
}

function startSyncAndHeartbeat(prefs: PrefsMap): void {
  initSyncSettingsFromPrefs(prefs.CacheSettings);
  initializeSession();
}

/**
 * A desktop cache close still saving after a sign-out; the next user's cache
 * waits for it, or the old close would shut the new cache down.
 */
let pendingCacheClose: Promise<void> | null = null;

function closeCacheInBackground(): void {
  const closing = closeDesktopCache()
    .catch((err: unknown) => console.warn("[auth] Desktop cache close failed:", err))
    .finally(() => {
      if (pendingCacheClose === closing) pendingCacheClose = null;
    });
  pendingCacheClose = closing;
}

/** Prepares the mail cache of `user`; answers what `initDesktopCache` answered in desktop mode. */
async function prepareCache(user: string, browserEncryption: boolean): Promise<boolean> {
  const desktop = isDesktopMode();
  if (desktop || !browserEncryption) setCacheUsername(user);
  else await initCacheEncryption(user);
  let ready = true;
  if (desktop) {
    await pendingCacheClose;
    ready = await initDesktopCache(user);
  }
  if (loadSyncSettings().enabled) await openCacheDB();
  return ready;
}

function logCacheError(label: string, err: unknown): void {
  const stack = err instanceof Error ? (err.stack ?? "") : "";
  console.error(label, messageOf(err) + "\n" + stack);
}

export const useAuthStore = defineStore("auth", () => {
  const session = ref<ZENROSession | null>(null);
  const serverUrl = ref(getDefaultServerUrl());
  const loading = ref(false);
  const error = ref<string | null>(null);
  const x2authRequired = ref(false);
  const x2authStep = ref<X2AuthStep | null>(null);
  const x2authError = ref<string | null>(null);
  const x2authTotpQr = ref<string | null>(null);

  // Never reactive, never stored.
  let pendingLogin: { user: string; password: string } | null = null;
  let totpSecret: string | null = null;
  let verifying = false;

  const isLoggedIn = computed(() => session.value !== null && !x2authRequired.value);
  const userName = computed(() => session.value?.userName ?? "");
  const realName = computed(() => session.value?.realName || userName.value);

  function handOver(user: string, password: string): void {
    setWopiCredentials(user, password);
    quietly(() => sessionStorage.setItem(WOPI_USER_KEY, user));
  }

  async function login(server: string, user: string, password: string): Promise<boolean> {
    loading.value = true;
    error.value = null;
    try {
      await signOutClient();
      session.value = null;
      const client = newClient(server);
      clientServices().clearFolderCache();
      const opened = await client.login(user, password);
      session.value = opened;

      if (opened.x2authRequired) {
        x2authRequired.value = true;
        x2authStep.value = "select";
        x2authError.value = null;
        serverUrl.value = server;
        storeServer(server);
        pendingLogin = { user, password };
        return true;
      }

      handOver(user, password);
      if (isWebTab()) {
        quietly(() => {
          sessionStorage.setItem(TAB_LOGGED_IN_KEY, "1");
          sessionStorage.removeItem(TAB_BYE_SENT_KEY);
        });
        void rememberTabCredentials(user, password);
      }
      await readPrefs();
      const prefs = getPrefs();
      applyLookPrefs(prefs);
      startSyncAndHeartbeat(prefs);
      try {
        const ready = await prepareCache(user, true);
        if (!ready) console.warn("[auth] Desktop cache initialization failed, will use IndexedDB");
      } catch (err) {
        logCacheError("[auth] Cache initialization error:", err);
      }
      serverUrl.value = server;
      storeServer(server);
      storeCredentials(server, user, password);
      return true;
    } catch (err) {
      error.value = getErrorMessage(err, "Login failed");
      return false;
    } finally {
      loading.value = false;
    }
  }

  function clearSecondFactor(): void {
    x2authRequired.value = false;
    x2authStep.value = null;
    x2authError.value = null;
    x2authTotpQr.value = null;
    totpSecret = null;
    pendingLogin = null;
    verifying = false;
  }

  async function finishX2Auth(): Promise<void> {
    const client = getZENROClient();
    await client.completeLogin();
    const { user, password } = pendingLogin ?? { user: "", password: "" };
    handOver(user, password);
    await readPrefs();
    const prefs = getPrefs();
    applyLookPrefs(prefs);
    startSyncAndHeartbeat(prefs);
    try {
      await prepareCache(user, true);
    } catch (err) {
      logCacheError("[auth] Cache init error (post-x2auth):", err);
    }
    storeCredentials(serverUrl.value, user, password);
    clearSecondFactor();
  }

  async function startTotpEnrolment(): Promise<void> {
    x2authError.value = null;
    try {
      const { secret, qrBase64 } = await getZENROClient().totpGenerateSecret();
      totpSecret = secret;
      x2authTotpQr.value = qrBase64 ? "data:image/png;base64," + qrBase64 : null;
      x2authStep.value = "totp-setup";
    } catch (err) {
      x2authError.value = getErrorMessage(err, "Failed to generate TOTP secret");
    }
  }

  async function x2AuthStart(method: string, index?: number): Promise<void> {
    x2authError.value = null;
    try {
      const answer = await getZENROClient().x2AuthStart(method, index);
      if (answer.user || answer.background) x2authStep.value = "code";
    } catch (err) {
      const message = messageOf(err);
      if (message === TOTP_NOT_INITIALISED) await startTotpEnrolment();
      else x2authError.value = message;
    }
  }

  async function x2AuthTotpInit(code: string): Promise<void> {
    x2authError.value = null;
    try {
      await getZENROClient().totpSetSecret(totpSecret ?? "", code);
      await finishX2Auth();
    } catch (err) {
      x2authError.value = getErrorMessage(err, "Invalid TOTP code");
    }
  }

  async function x2AuthVerify(code: string): Promise<void> {
    if (verifying) return;
    verifying = true;
    x2authError.value = null;
    try {
      await getZENROClient().x2AuthComplete(code);
      await finishX2Auth();
    } catch (err) {
      verifying = false;
      x2authError.value = getErrorMessage(err, "Invalid verification code");
    }
  }

  async function x2AuthCancel(): Promise<void> {
    clearSecondFactor();
    await signOutClient();
    session.value = null;
  }

  /** After a reload of a signed-in browser tab whose session could not be taken over. */
  async function reloginThisTab(server: string): Promise<boolean> {
    if (!isWebTab()) return false;
    let marked = false;
    quietly(() => (marked = sessionStorage.getItem(TAB_LOGGED_IN_KEY) === "1"));
    if (!marked) return false;
    const credentials = await recallTabCredentials();
    if (!credentials) return false;
    console.log("[auth] reload of a logged-in tab — fresh login for", credentials.user);
    const ok = await login(server, credentials.user, credentials.password);
    return ok && !x2authRequired.value;
  }

  async function tryResumeSession(): Promise<boolean> {
    let user: string | null = null;
    let stored: string | null = null;
    quietly(() => {
      user = localStorage.getItem("norva-resume-username");
      stored = localStorage.getItem(SERVER_KEY);
    });
    const server = stored ?? getDefaultServerUrl();
    if (!user) return reloginThisTab(server);

    loading.value = true;
    error.value = null;
    try {
      const resumed = await newClient(server).resumeSession();
      if (!resumed) {
        loading.value = false;
        return await reloginThisTab(server);
      }
      session.value = resumed;
      const credentials = getStoredCredentials();
      if (credentials?.username && credentials.password) {
        setWopiCredentials(credentials.username, credentials.password);
      }
      await readPrefs();
      const prefs = getPrefs();
      applyLookPrefs(prefs);
      try {
        await closeStaleSessionHandles([
          "INBOX",
          text(prefs, "DraftsBox") || "Drafts",
          text(prefs, "SentBox") || "Sent Items",
          text(prefs, "TrashBox") || "Trash",
          text(prefs, "JunkBox") || "Junk",
        ]);
      } catch (err) {
        console.warn("[auth] closeStaleSessionHandles error (non-fatal):", err);
      }
      startSyncAndHeartbeat(prefs);
      try {
        await prepareCache(user, false);
      } catch (err) {
        console.error("[auth] Cache initialization error (resumed):", messageOf(err));
      }
      serverUrl.value = server;
      return true;
    } catch (err) {
      console.warn("[auth] resume failed:", messageOf(err));
      return false;
    } finally {
      loading.value = false;
    }
  }

  async function unregisterWopiBridge(): Promise<void> {
    const registration = wopiRegistration();
    try {
      if (registration?.token && registration.bridgeUrl) {
        await httpCall(registration.bridgeUrl + "/unregister", {
          method: "POST",
          body: JSON.stringify({ token: registration.token }),
          contentType: "application",
          contentSubtype: "json",
          timeout: 1,
        });
        console.log("Unregistered from WOPI bridge");
      }
    } catch {
      // the bridge forgets stale tokens by itself
    } finally {
      clearWopiRegistration();
    }
  }

  async function logout(): Promise<void> {
    const steps: Array<() => unknown> = [
      // The bridge and the modules hear of the sign-out while the session can still reach them.
      runBeforeSignOut,
      unregisterWopiBridge,
      signOutClient,
      () => window.dispatchEvent(new CustomEvent("norva-zenro-logout")),
      () => sessionStorage.removeItem(WOPI_USER_KEY),
      clearTabLoggedIn,
      () => (session.value = null),
      () => {
        offlineMode.value = false;
        markOnline("logout");
        offlineReconnectCreds.value = null;
      },
      clearStoredCredentials,
      () => (isDesktopMode() ? closeCacheInBackground() : clearCacheEncryption()),
      runCleanups,
      () => LOGOUT_LOCAL_KEYS.forEach((key) => localStorage.removeItem(key)),
      () => {
        if (!isDesktopMode()) localStorage.removeItem(SERVER_KEY);
      },
    ];
    for (const step of steps) {
      try {
        await step();
      } catch (err) {
        console.warn("[auth] logout step failed:", err);
      }
    }
  }

  return {
    session,
    serverUrl,
    loading,
    error,
    isLoggedIn,
    userName,
    realName,
    x2authRequired,
    x2authStep,
    x2authError,
    x2authTotpQr,
    login,
    logout,
    tryResumeSession,
    x2AuthStart,
    x2AuthTotpInit,
    x2AuthVerify,
    x2AuthCancel,
  };
});
