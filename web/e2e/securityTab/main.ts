// The password form or the "securemail" tab alone on a page, after a sign-in
// against the test server: `securityTab.open(server, user, password, view)`
// mounts it, `securityTab.close()` unmounts it (leaving the tab), and
// `securityTab.signOut()` runs what the sign-out runs before the goodbye;
// `securityTab.pref(name)` reads the page's copy of a preference.
import "../../src/style.css";
import { createApp, type App } from "vue";
import { createPinia } from "pinia";
import { loadAllTranslations } from "../../src/app/i18n";
import { getZENROClient, initZENROClient, peekZENROClient } from "../../src/core/client";
import { runBeforeSignOut } from "../../src/core/cleanup";
import { initEngine } from "../../src/core/engine";
import { getPrefs, readPrefs } from "../../src/core/prefs";
import PasswordForm from "../../src/settings/security/PasswordForm.vue";
import SecureMailTab from "../../src/settings/security/SecureMailTab.vue";

let app: App | null = null;

function close(): void {
  app?.unmount();
  app = null;
}

async function open(
  server: string,
  user: string,
  password: string,
  view: "password" | "securemail",
): Promise<void> {
  close();
  // An earlier sign-in's long poll would hold one of the browser's few connections.
  await peekZENROClient()
    ?.logout()
    .catch(() => undefined);
  loadAllTranslations();
  await initEngine();
  await initZENROClient({ baseUrl: server }).login(user, password);
  await readPrefs();
  app = createApp(view === "password" ? PasswordForm : SecureMailTab).use(createPinia());
  app.mount("#app");
}

async function signOut(): Promise<void> {
  await runBeforeSignOut();
  await getZENROClient().logout();
  close();
}

const pref = (name: string): unknown => getPrefs()[name];

declare global {
  interface Window {
    securityTab: {
      open: typeof open;
      close: typeof close;
      signOut: typeof signOut;
      pref: typeof pref;
    };
  }
}

window.securityTab = { open, close, signOut, pref };
document.body.dataset.ready = "1";
