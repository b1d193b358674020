// The composer windows of the main layout on a page of their own, with the
// external IMAP accounts the program's native commands know, for the browser
// test that sends from such an account.
import { createPinia } from "pinia";
import { createApp, defineComponent, h } from "vue";
import { createMemoryHistory, createRouter } from "vue-router";
import "../../src/style.css";
import { loadAllTranslations } from "../../src/app/i18n";
import ComposerWindows from "../../src/app/layout/ComposerWindows.vue";
import { initEngine } from "../../src/core/engine";
import { getComposer } from "../../src/mail/compose/registry";
import { useComposeStore } from "../../src/mail/compose/store";
import { imapApi, useImapStore } from "../../src/mail/imap";
import type { ImapAccountConfig } from "../../src/mail/imap/types";

loadAllTranslations();
const pinia = createPinia();
const router = createRouter({
  history: createMemoryHistory(),
  routes: [{ path: "/", component: { render: () => null } }],
});
createApp(defineComponent(() => () => h(ComposerWindows)))
  .use(pinia)
  .use(router)
  .mount("#app");

const hooks = {
  async addAccount(config: ImapAccountConfig): Promise<string> {
    const id = await imapApi.addAccount(config);
    useImapStore(pinia).accounts = await imapApi.listAccounts();
    return id;
  },
  /** Opens a composer whose sender is the IMAP account. */
  open(accountId: string, options: { to: string; subject: string }): void {
    const compose = useComposeStore(pinia);
    compose.openComposer(options);
    getComposer(compose.all.at(-1)!.id)!.fromEmail = `imap:${accountId}`;
  },
  count: () => useComposeStore(pinia).all.length,
};

declare global {
  interface Window {
    composerImapPage: typeof hooks;
  }
}

void initEngine().then(() => (window.composerImapPage = hooks));
