// Per-tab session data kept for a reload, tab ownership of a session and the
// closing bye a browser tab sends when it goes away.

import { isShellApp } from "./desktopBridge";

export const RESUME_USERNAME_KEY = "norva-resume-username";
export const RESUME_URLID_KEY = "norva-resume-urlid";
export const RESUME_HTTP_SID_KEY = "norva-resume-http-sid";
export const TAB_BYE_SENT_KEY = "norva-tab-bye-sent";
export const TAB_LOGGED_IN_KEY = "norva-tab-logged-in";
const TAB_CHANNEL = "norva-tab-session";
const OWNER_ANSWER_MS = 250;

/** True in a plain browser tab, false inside the window shell. */
export function isWebTab(): boolean {
  return !isShellApp();
}

function resumeStore(): Storage {
  return isWebTab() ? sessionStorage : localStorage;
}

function quietly(action: () => void): void {
  try {
    action();
  } catch {
    // storage unavailable: nothing to keep
  }
}

export function getResume(key: string): string | null {
  try {
    return resumeStore().getItem(key);
  } catch {
    return null;
  }
}

export function setResume(key: string, value: string): void {
  quietly(() => resumeStore().setItem(key, value));
}

export function removeResume(key: string): void {
  quietly(() => sessionStorage.removeItem(key));
  quietly(() => localStorage.removeItem(key));
}

export function purgeLegacySharedTokens(): void {
  if (!isWebTab()) return;
  quietly(() => localStorage.removeItem(RESUME_URLID_KEY));
  quietly(() => localStorage.removeItem(RESUME_HTTP_SID_KEY));
}

export function clearTabLoggedIn(): void {
  quietly(() => sessionStorage.removeItem(TAB_BYE_SENT_KEY));
  quietly(() => sessionStorage.removeItem(TAB_LOGGED_IN_KEY));
}

// ---- tab ownership (browser tabs only)

let ownedUrlID: string | null = null;
let channel: BroadcastChannel | null = null;

interface TabQuestion {
  q?: string;
  a?: string;
  urlID?: string;
}

export function claimTab(urlID: string): void {
  if (!isWebTab()) return;
  ownedUrlID = urlID;
  if (channel || typeof BroadcastChannel === "undefined") return;
  channel = new BroadcastChannel(TAB_CHANNEL);
  channel.onmessage = (event: MessageEvent<TabQuestion>) => {
    const message = event.data;
    if (message?.q === "who" && ownedUrlID && message.urlID === ownedUrlID) {
      channel?.postMessage({ a: "mine", urlID: ownedUrlID });
    }
  };
}

export function releaseTab(): void {
  ownedUrlID = null;
}

/** Asks the other tabs whether one of them owns the session. */
export function anotherTabOwns(urlID: string): Promise<boolean> {
  if (!isWebTab() || typeof BroadcastChannel === "undefined") return Promise.resolve(false);
  return new Promise((resolve) => {
    const asker = new BroadcastChannel(TAB_CHANNEL);
    const finish = (owned: boolean) => {
      clearTimeout(timer);
      asker.close();
      resolve(owned);
    };
    const timer = setTimeout(() => finish(false), OWNER_ANSWER_MS);
    asker.onmessage = (event: MessageEvent<TabQuestion>) => {
      if (event.data?.a === "mine" && event.data.urlID === urlID) finish(true);
    };
    asker.postMessage({ q: "who", urlID });
  });
}

// ---- closing bye

export interface ByeTarget {
  baseUrl: string;
  urlID: string;
  httpSessionId: string;
}

let byeTarget: (() => ByeTarget | null) | null = null;
let byeListenerInstalled = false;

function sendClosingBye(): void {
  const target = byeTarget?.();
  if (!target || !target.urlID) return;
  const doc = '<ZENRO><bye id="tabclose"/></ZENRO>';
  navigator.sendBeacon(
    `${target.baseUrl}/Session/${target.urlID}/sync`,
    new Blob([doc], { type: "text/xml" }),
  );
  if (target.httpSessionId) {
    navigator.sendBeacon(`${target.baseUrl}/Session/${target.httpSessionId}/Bye.vusk`);
  }
  quietly(() => sessionStorage.setItem(TAB_BYE_SENT_KEY, target.urlID));
}

/** Arms the bye sent at page hide; `target` is read when the page goes away. */
export function armClosingBye(target: () => ByeTarget | null): void {
  if (!isWebTab() || typeof navigator.sendBeacon !== "function") return;
  byeTarget = target;
  if (byeListenerInstalled) return;
  byeListenerInstalled = true;
  window.addEventListener("pagehide", sendClosingBye);
}

export function disarmClosingBye(): void {
  byeTarget = null;
}
