import { createApp } from "vue";
import { createPinia } from "pinia";
import App from "./App.vue";
import { initEngine } from "./core/engine";
import { i18nPlugin, loadAllTranslations } from "./app/i18n";
import router, { installSchedulerGuard } from "./app/router";
import "./mail/cache";
import "./mail/sync";
import "./style.css";

loadAllTranslations();
const app = createApp(App).use(createPinia()).use(router).use(i18nPlugin);
// Signing in reads the preferences through the engine: it loads first.
void initEngine()
  .catch(() => undefined)
  .then(() => app.mount("#app"));
void installSchedulerGuard(router, () => import("./app/standins/scheduler"));
