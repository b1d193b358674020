// The connection gate: whether the server is reachable ("online"), reachable
// but failing ("degraded") or not reachable ("offline"), moved by the ZENRO
// client's network events and the browser's, and announced to the page as
// "norva-offline-gate" {from, to, reason}.
import { computed, reactive, ref, shallowRef } from "vue";
import { logIfVerbose } from "./config";

export type ConnectionState = "online" | "degraded" | "offline";

export interface GateTransition {
  from: ConnectionState;
  to: ConnectionState;
  reason: string;
}

export interface ReconnectCreds {
  server: string;
  username: string;
  password: string;
}

export const GATE_EVENT = "norva-offline-gate";

export const connectionState = ref<ConnectionState>("online");
export const lastReason = ref<string | null>(null);
export const lastTransitionAt = ref(Date.now());
/** Set by an offline cold start, cleared by a successful sign-in. */
export const offlineMode = ref(false);
export const isOnline = computed(() => connectionState.value !== "offline");
/** The sign-in to retry once the server answers again: in memory only, never stored. */
export const offlineReconnectCreds = shallowRef<ReconnectCreds | null>(null);

declare global {
  interface Window {
    __NORVA_OFFLINE_GATE__?: { offlineMode: boolean };
  }
}

// For code that cannot import this module; the flag is the same reactive one.
if (typeof window !== "undefined") window.__NORVA_OFFLINE_GATE__ = reactive({ offlineMode });

function transition(to: ConnectionState, reason: string): void {
  const from = connectionState.value;
  if (from === to) return;
  connectionState.value = to;
  lastReason.value = reason;
  lastTransitionAt.value = Date.now();
  logIfVerbose(`gate transition ${from} → ${to} (${reason})`);
  try {
    window.dispatchEvent(
      new CustomEvent<GateTransition>(GATE_EVENT, { detail: { from, to, reason } }),
    );
  } catch {
    // the gate's state is what counts
  }
}

export function markOnline(reason = "network recovered"): void {
  transition("online", reason);
}

/** A degraded report never lifts the gate out of offline. */
export function markDegraded(reason: string): void {
  if (connectionState.value !== "offline") transition("degraded", reason);
}

export function markOffline(reason: string): void {
  transition("offline", reason);
}

let installed = false;

/** Follows the client's and the browser's network events; once per page. */
export function installGateListeners(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  window.addEventListener("norva-zenro-network-error", (event) => {
    const message = (event as CustomEvent<{ message?: string } | null>).detail?.message;
    markDegraded("zenro network error: " + (message || "unknown"));
  });
  window.addEventListener("norva-zenro-network-recovered", () =>
    markOnline("zenro network recovered"),
  );
  window.addEventListener("norva-zenro-session-expired", () => markDegraded("session expired"));
  window.addEventListener("norva-zenro-session-recovered", () => markOnline("session recovered"));
  window.addEventListener("online", () => markOnline("navigator.online"));
  window.addEventListener("offline", () => markOffline("navigator.offline"));
  if (typeof navigator !== "undefined" && navigator.onLine === false) {
    markOffline("navigator.onLine=false at boot");
  }
}

/** The listeners stay for the page's lifetime. */
export function teardownGateListeners(): void {}
