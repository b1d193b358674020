// The boot of the main window and the reduced one of the notification-centre
// window.
import { createApp, type App as VueApp } from "vue";
import { createPinia } from "pinia";
import { preloadCredentials } from "../../core/credentials";
import { initEngine } from "../../core/engine";
import { getCurrentWindow } from "../../core/native";
import App from "../App.vue";
import { i18nPlugin } from "../i18n";
import router from "../router";
import { installCaldavIntegrations } from "../../calendar/caldav/install";
import { initNotifications } from "../../notifications/init";
import { tryOfflineBoot } from "../../offline/offlineBoot";
import { killColdStartSession } from "./coldStart";
import { registerCloseToTray } from "./closeToTray";

declare global {
  interface Window {
    /** "notify_center" in the notification-centre window, set by the host. */
    __norvaWindowKind?: string;
  }
}

const NOTIFY_CENTER_HASH = "#/notify-center";

/** The application with its stores, `beforeRouter` run before the router goes in. */
function createRoot(beforeRouter: () => void = () => {}): VueApp {
  const app = createApp(App).use(createPinia());
  beforeRouter();
  return app.use(router).use(i18nPlugin);
}

export function bootStandalone(): void {
  // Before the router reads the location: a bare page would start on mail.
  if (location.hash === "" || location.hash === "#/") location.hash = NOTIFY_CENTER_HASH;
  createRoot().mount("#app");
}

export async function boot(trace: (name: string) => void): Promise<void> {
  trace("boot() entered");
  if (window.__norvaWindowKind === "notify_center") {
    bootStandalone();
    return;
  }
  await initEngine();
  trace("WASM engine ready");
  await preloadCredentials();
  trace("Credentials pre-loaded");
  killColdStartSession();

  const app = createRoot(installCaldavIntegrations);

  try {
    if (await tryOfflineBoot()) {
      console.info("[Main] Entered offline mode — skipping normal login flow");
    }
  } catch (err) {
    console.warn("[Main] tryOfflineBoot threw (non-fatal):", err);
  }

  trace("app.mount start");
  app.mount("#app");
  trace("app.mount complete");

  initNotifications(router);
  await registerCloseToTray(getCurrentWindow);
}
