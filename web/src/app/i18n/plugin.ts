// Installs $t on every component and loads the language tables at start.

import type { App } from "vue";
import { flattenTranslations } from "./flatten";
import { availableLanguages } from "./languages";
import { detectLocale, loadTranslations, setLocale, t } from "./runtime";
import { translationSources } from "./tables";

declare module "vue" {
  interface ComponentCustomProperties {
    $t: typeof t;
  }
}

export function loadAllTranslations(): void {
  for (const { code } of availableLanguages) {
    loadTranslations(code, flattenTranslations(translationSources[code]));
  }
  setLocale(detectLocale());
}

export const i18nPlugin = {
  install(app: App): void {
    app.config.globalProperties.$t = t;
  },
};
