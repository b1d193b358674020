// Puts the external accounts' store on the page for the browser test, with the
// program's native commands behind it (testing/native-harness), and shows the
// open mailbox's list as plain rows.
import { createPinia } from "pinia";
import { createApp, defineComponent, h } from "vue";
import { imapApi, useImapStore } from "../../src/mail/imap";

/** What the browser test drives of the store. */
interface ImapStoreHandle {
  accounts: Array<{ id: string }>;
  bridgeOnline: boolean;
  loading: boolean;
  init(): Promise<void>;
  selectAccount(id: string): Promise<void>;
}

declare global {
  interface Window {
    norvaImap: typeof imapApi;
    norvaImapStore: ImapStoreHandle;
  }
}

const MailboxList = defineComponent(() => {
  const imap = useImapStore();
  return () =>
    h("main", [
      h("h1", `${imap.activeAccount?.name ?? "No account"} — ${imap.activeMailbox ?? ""}`),
      h(
        "ul",
        imap.emails.map((e) =>
          h("li", { "data-uid": e.uid, class: e.read ? "" : "unread" }, `${e.from}: ${e.subject}`),
        ),
      ),
    ]);
});

createApp(MailboxList).use(createPinia()).mount("#app");
window.norvaImap = imapApi;
window.norvaImapStore = useImapStore();
