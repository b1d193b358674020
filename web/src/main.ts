import { createApp } from "vue";
import { createPinia } from "pinia";
import App from "./App.vue";
import "./mail/cache";

createApp(App).use(createPinia()).mount("#app");
