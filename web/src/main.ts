import { createApp } from "vue";
import { createPinia } from "pinia";
import App from "./App.vue";
import { i18nPlugin, loadAllTranslations } from "./app/i18n";
import router, { installSchedulerGuard } from "./app/router";
import "./style.css";

loadAllTranslations();
createApp(App).use(createPinia()).use(router).use(i18nPlugin).mount("#app");
void installSchedulerGuard(router, () => import("./app/standins/scheduler"));
