// The access-rights tab alone on a page, after a sign-in against the test
// server: `accessRights.open(server, user, password)` mounts it.
import "../../src/style.css";
import { createApp, type App } from "vue";
import { createPinia } from "pinia";
import { loadAllTranslations } from "../../src/app/i18n";
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import { readPrefs } from "../../src/core/prefs";
import AccessRightsTab from "../../src/settings/accessRights/AccessRightsTab.vue";

let app: App | null = null;

async function open(server: string, user: string, password: string): Promise<void> {
  app?.unmount();
  loadAllTranslations();
  await initEngine();
  await initZENROClient({ baseUrl: server }).login(user, password);
  await readPrefs();
  app = createApp(AccessRightsTab).use(createPinia());
  app.mount("#app");
}

declare global {
  interface Window {
    accessRights: { open: typeof open };
  }
}

window.accessRights = { open };
document.body.dataset.ready = "1";
