// The session state the interface observes, loss recovery (revive the old
// session id, else one silent re-login), the heartbeat, and the connection
// notices of the notification centre.

import { ref } from "vue";
import { isShellApp, shellInvoke } from "./desktopBridge";
import { isBulkActive } from "./requestGate";
import { clientServices, type NotifyItem } from "./services";
import { isNotFoundHtml, SESSION_RECOVERED_TEXT } from "./sessionLoss";
import type { ZENROResult, ZENROSession } from "./sessionTypes";
import { getErrorMessage } from "./errors";

export type SessionStateName = "disconnected" | "active" | "error" | "expired";

export interface SessionEvent {
  type: "stateChange";
  state: SessionStateName;
  reason: string;
}

/** What the recovery and the heartbeat need of the ZENRO client. */
export interface RecoveryClient {
  readonly lastRequestSuccessAt: number;
  readonly intentionalLogout: boolean;
  getBaseUrl(): string;
  getSessionId(): string;
  login(userName: string, password: string): Promise<ZENROSession>;
  request(op: string): Promise<ZENROResult>;
  isAsyncPollStuck(): boolean;
  kickAsyncPoll(): void;
}

export interface UserIdentity {
  email?: string;
  accountName?: string;
  canChangePassword?: boolean;
}

const HEARTBEAT_MS = 10000;
const RECENT_SUCCESS_MS = 30000;
const NOOP_TIMEOUT_MS = 45000;
const RECOVERY_TIMEOUT_MS = 60000;
const TIER1_TIMEOUT_MS = 10000;
const LOST_NOTICE_ID = "connection::ovk::lost";
const RECONNECTED_NOTICE_ID = "connection::ovk::reconnected";

let state: SessionStateName = "disconnected";
export const sessionStateRef = ref<SessionStateName>("disconnected");
const subscribers = new Set<(event: SessionEvent) => void>();

let heartbeatTimer: ReturnType<typeof setTimeout> | null = null;
let heartbeatStopped = false;
let beatInFlight = false;
let announcedConnected = true;
let identity: UserIdentity | null = null;
let recovery: Promise<boolean> | null = null;
let watched: RecoveryClient | null = null;

/** The client whose session this module watches; each new client attaches itself. */
export function attachSessionClient(client: RecoveryClient | null): void {
  watched = client;
}

export function getSessionState(): SessionStateName {
  return state;
}

export function isSessionActive(): boolean {
  return state === "active";
}

export function getUserIdentity(): UserIdentity | null {
  return identity;
}

export function onSessionEvent(handler: (event: SessionEvent) => void): () => void {
  subscribers.add(handler);
  return () => subscribers.delete(handler);
}

function setSessionState(next: SessionStateName, reason: string): void {
  const previous = state;
  state = next;
  sessionStateRef.value = next;
  if (previous === next) return;
  if (next === "active") window.dispatchEvent(new Event("norva-zenro-session-recovered"));
  else if (next === "expired" && previous === "active") {
    window.dispatchEvent(new Event("norva-zenro-session-expired"));
  }
  const event: SessionEvent = { type: "stateChange", state: next, reason };
  for (const subscriber of Array.from(subscribers)) {
    try {
      subscriber(event);
    } catch (err) {
      console.error("[Session] subscriber failed:", err);
    }
  }
}

// ---- connection notices

function noticeLabel(): string {
  return identity?.email || identity?.accountName || "OVK";
}

export async function notifyConnectionTransition(
  connected: boolean,
  reason?: string,
): Promise<void> {
  if (announcedConnected === connected) return;
  announcedConnected = connected;
  if (isShellApp()) {
    shellInvoke("notify_center_dismiss", {
      id: connected ? LOST_NOTICE_ID : RECONNECTED_NOTICE_ID,
    }).catch(() => undefined);
  }
  const label = noticeLabel();
  const item: NotifyItem = connected
    ? {
        id: RECONNECTED_NOTICE_ID,
        kind: "system",
        title: label + " reconnected",
        body: "Server connection restored.",
        meta: "OVK",
        persistent: false,
        auto_dismiss_ms: 6000,
        actions: [],
      }
    : {
        id: LOST_NOTICE_ID,
        kind: "system",
        title: label + " disconnected",
        body: reason ? `Reconnecting… (${reason})` : "Reconnecting…",
        meta: "OVK",
        persistent: true,
        actions: [],
      };
  try {
    await clientServices().pushNotifyItem(item);
  } catch (err) {
    console.warn("[Session] could not push the connection notice:", err);
  }
}

// ---- recovery

async function reviveOldSession(client: RecoveryClient): Promise<boolean> {
  const urlID = client.getSessionId();
  const baseUrl = client.getBaseUrl();
  if (!baseUrl || !urlID) return false;
  const url = `${baseUrl}/Session/${urlID}/sync`;
  const body = '<ZENRO><noop id="recover"/></ZENRO>';
  if (isShellApp()) {
    const reply = await shellInvoke<{ status: number; body: string }>("proxy_fetch_status", {
      url,
      method: "POST",
      body,
      contentType: "text/xml",
      cookie: null,
    });
    return reply.status >= 200 && reply.status < 300 && revivalReplyOk(reply.body);
  }
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TIER1_TIMEOUT_MS);
  try {
    const response = await fetch(url, {
      method: "POST",
      headers: { "Content-Type": "text/xml" },
      body,
      signal: controller.signal,
    });
    if (!response.ok) return false;
    return revivalReplyOk(await response.text());
  } finally {
    clearTimeout(timer);
  }
}

/**
 * The server's not-found page also answers 200 without an errorText; taking
 * it for a revived session would report every later loss as repaired.
 */
function revivalReplyOk(text: string): boolean {
  return !text.includes("errorText") && !text.includes("<bye") && !isNotFoundHtml(text);
}

async function reopenAfterRecovery(
  client: RecoveryClient,
  mailboxes: string[],
  reason: string,
): Promise<void> {
  setSessionState("active", reason);
  client.kickAsyncPoll();
  const services = clientServices();
  services.clearFolderCache();
  for (const mailbox of mailboxes) {
    if (mailbox.startsWith("__imap__/") || mailbox.startsWith("__local__/")) continue;
    services.requestCacheSync(mailbox);
  }
  try {
    const im = services.imStore();
    const presence = services.presenceStore();
    await im.reset();
    await presence.reset();
    await im.initialize();
    await presence.initialize();
  } catch (err) {
    console.warn("[Session] restarting messaging failed:", err);
  }
}

async function attemptRecovery(client: RecoveryClient): Promise<boolean> {
  const mailboxes = Array.from(clientServices().getOpenFolders());
  let revived = false;
  try {
    revived = await reviveOldSession(client);
  } catch (err) {
    console.warn("[Session] reviving the old session failed:", getErrorMessage(err));
  }
  if (revived) {
    await reopenAfterRecovery(client, mailboxes, "session recovered (urlID resume)");
    return true;
  }
  // A sign-out that began meanwhile must not be undone by a new sign-in.
  if (client.intentionalLogout) return false;
  const credentials = clientServices().getStoredCredentials();
  if (!credentials?.password) {
    console.log("[Session] no stored password; silent re-login skipped");
    return false;
  }
  try {
    const session = await client.login(credentials.username, credentials.password);
    if (!session.urlID) return false;
  } catch (err) {
    console.warn("[Session] silent re-login failed:", getErrorMessage(err));
    return false;
  }
  await reopenAfterRecovery(client, mailboxes, "session recovered (relogin)");
  return true;
}

export function tryRecoverSession(): Promise<boolean> {
  if (recovery) return recovery;
  const client = watched;
  if (!client) return Promise.resolve(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const hung = new Promise<boolean>((resolve) => {
    timer = setTimeout(() => {
      console.error("[Session] recovery hung; giving up after 60 s");
      resolve(false);
    }, RECOVERY_TIMEOUT_MS);
  });
  const attempt = attemptRecovery(client).finally(() => clearTimeout(timer));
  recovery = Promise.race([attempt, hung]).finally(() => {
    recovery = null;
  });
  return recovery;
}

export async function triggerSessionExpired(reason = "Session expired"): Promise<boolean> {
  if (await tryRecoverSession()) {
    void notifyConnectionTransition(true);
    return true;
  }
  setSessionState("expired", reason);
  void notifyConnectionTransition(false, reason);
  return false;
}

// ---- heartbeat

function armBeat(delay: number): void {
  if (heartbeatStopped) return;
  if (heartbeatTimer) clearTimeout(heartbeatTimer);
  heartbeatTimer = setTimeout(() => {
    heartbeatTimer = null;
    void noop().finally(() => armBeat(HEARTBEAT_MS));
  }, delay);
}

export function startHeartbeat(firstDelay = HEARTBEAT_MS): void {
  if (heartbeatTimer) clearTimeout(heartbeatTimer);
  heartbeatTimer = null;
  heartbeatStopped = false;
  setSessionState("active", "heartbeat started");
  void notifyConnectionTransition(true);
  armBeat(firstDelay);
}

export function stopHeartbeat(): void {
  heartbeatStopped = true;
  if (heartbeatTimer) clearTimeout(heartbeatTimer);
  heartbeatTimer = null;
}

export function kickHeartbeat(reason?: string): void {
  if (heartbeatStopped || beatInFlight) return;
  if (reason) console.log("[Session] heartbeat kicked:", reason);
  armBeat(0);
}

export async function noop(): Promise<boolean> {
  if (beatInFlight) return state === "active";
  const client = watched;
  if (client && state === "active" && Date.now() - client.lastRequestSuccessAt < RECENT_SUCCESS_MS)
    return true;
  beatInFlight = true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    if (!client) throw new Error("ZENRO client not initialized");
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error("noop wall-clock timeout")), NOOP_TIMEOUT_MS);
    });
    await Promise.race([client.request("noop"), timeout]);
    if (state !== "active") setSessionState("active", "heartbeat success");
    void notifyConnectionTransition(true);
    if (client.isAsyncPollStuck()) client.kickAsyncPoll();
    return true;
  } catch (err) {
    const message = getErrorMessage(err);
    if (message === SESSION_RECOVERED_TEXT) {
      if (state !== "active") {
        setSessionState("active", "heartbeat recovered via request path");
        void notifyConnectionTransition(true);
      }
      return true;
    }
    console.warn("[Session] heartbeat failed:", message);
    setSessionState("error", message);
    void notifyConnectionTransition(false, message);
    return false;
  } finally {
    clearTimeout(timer);
    beatInFlight = false;
  }
}

export function initializeSession(): void {
  startHeartbeat();
}

export function checkSession(): Promise<boolean> {
  return noop();
}

export function cleanupSession(): void {
  stopHeartbeat();
  identity = null;
  beatInFlight = false;
  clientServices().resetHelperStatus();
  setSessionState("disconnected", "logout");
}

// ---- transport events, wired once per page

window.addEventListener("norva-zenro-network-error", (event) => {
  const message = (event as CustomEvent<{ message?: string }>).detail?.message || "network error";
  if (isBulkActive()) {
    console.log("[Session] network error during a bulk operation:", message);
    return;
  }
  if (state !== "expired" && state !== "disconnected") setSessionState("error", message);
  void notifyConnectionTransition(false, message);
  kickHeartbeat("network error");
});

window.addEventListener("norva-zenro-network-recovered", () => {
  if (state !== "active") setSessionState("active", "async-poll recovered");
  void notifyConnectionTransition(true);
  kickHeartbeat("network recovered");
});
