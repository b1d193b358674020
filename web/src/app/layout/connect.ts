// The status bar's Connect: leaves the offline mode by the road the sign-in
// state allows. One attempt at a time; a second click joins the running one.
import type { Router } from "vue-router";
import { markOnline, offlineMode, offlineReconnectCreds } from "../../offline/gate";

export interface ConnectAuth {
  readonly isLoggedIn: boolean;
  readonly x2authRequired: boolean;
  login(server: string, username: string, password: string): Promise<boolean>;
}

let running: Promise<void> | null = null;

async function reconnect(auth: ConnectAuth, router: Router): Promise<void> {
  if (auth.isLoggedIn) {
    offlineMode.value = false;
    markOnline("user reconnect");
    window.dispatchEvent(new CustomEvent("norva-zenro-network-recovered"));
    return;
  }
  const creds = offlineReconnectCreds.value;
  if (creds?.username && creds.password) {
    let ok: boolean;
    try {
      ok = await auth.login(creds.server, creds.username, creds.password);
    } catch (err) {
      console.warn("[StatusBar] reconnect login failed (still offline?):", err);
      return;
    }
    if (auth.x2authRequired) {
      offlineMode.value = false;
      await router.push("/login");
    } else if (ok) {
      offlineMode.value = false;
      markOnline("reconnected");
      offlineReconnectCreds.value = null;
    } else {
      console.warn("[StatusBar] reconnect unsuccessful — staying offline");
    }
    return;
  }
  offlineMode.value = false;
  markOnline("reconnect needs login");
  await router.push("/login");
}

export function connect(auth: ConnectAuth, router: Router): Promise<void> {
  running ??= reconnect(auth, router)
    .catch((err: unknown) => console.error("[StatusBar] connect failed:", err))
    .finally(() => {
      running = null;
    });
  return running;
}
