// The search panel on its own page, signed in to the test server, with hooks
// that let the browser test open it, switch the sources it finds ready and
// read the shared search state.
import { createApp, defineComponent, h, ref, watch } from "vue";
import { createPinia } from "pinia";
import { loadAllTranslations } from "../../src/app/i18n";
import { initZENROClient } from "../../src/core/client";
import { imapApi, useImapStore } from "../../src/mail/imap";
import type { ImapAccount, ImapMailbox } from "../../src/mail/imap/types";
import { isLocalIndexReady } from "../../src/mail/localindex";
import SearchPanel from "../../src/mail/search/SearchPanel.vue";
import { ftsTruncation, searchProgressText, searchState } from "../../src/mail/search/searchState";

const server = new URLSearchParams(location.search).get("server") ?? location.origin;
const MAILBOXES = [
  { name: "Inbox", path: "INBOX", owner: "" },
  { name: "Archive", path: "Archive", owner: "" },
  { name: "All mail", path: "$AllMail", owner: "" },
];

const open = ref(false);
const mailboxes = ref(MAILBOXES);
// Every time the panel opens it is a new one, as when the list shows it again.
const generation = ref(0);

const Host = defineComponent(
  () => () =>
    open.value
      ? h(SearchPanel, {
          key: generation.value,
          mailboxes: mailboxes.value,
          onClose: () => (open.value = false),
        })
      : h("p", { id: "closed" }, "closed"),
);

loadAllTranslations();
const app = createApp(Host);
app.use(createPinia());
app.mount("#app");

const progressSeen: string[] = [];
// Every native call the roads make, with its arguments, as the page's bridge
// posts it to the native-command harness.
const nativeCalls: Array<{ command: string; args: Record<string, unknown> }> = [];
type Post = (message: { cmd: string; args?: string }) => Promise<unknown>;
const harnessPost = (globalThis as { __norvaHarnessPost?: Post }).__norvaHarnessPost;
if (harnessPost) {
  (globalThis as { __norvaHarnessPost?: Post }).__norvaHarnessPost = (message) => {
    const args = JSON.parse(message.args ?? "{}") as Record<string, unknown>;
    nativeCalls.push({ command: message.cmd, args });
    return harnessPost(message);
  };
}

const hooks = {
  async signIn(user: string, password: string) {
    await initZENROClient({ baseUrl: server }).login(user, password);
  },
  open(options: { localIndex?: boolean; known?: "none" | "default" } = {}) {
    isLocalIndexReady.value = options.localIndex ?? false;
    mailboxes.value = options.known === "none" ? [] : MAILBOXES;
    generation.value += 1;
    open.value = true;
  },
  imapMode(accountId: string, name: string, boxes: ImapMailbox[], active = "INBOX") {
    // The state an opened account leaves, without the store's own loading.
    const imap = useImapStore();
    imap.accounts = [{ id: accountId, name } as ImapAccount];
    imap.activeAccountId = accountId;
    imap.isImapMode = true;
    imap.mailboxes = boxes;
    imap.activeMailbox = active;
  },
  serverMode() {
    useImapStore().exitImapMode();
  },
  state: () => ({
    active: searchState.active,
    finished: searchState.finished,
    results: searchState.results.map((r) => ({ ...r, date: r.date?.toISOString() })),
    isAttachmentSearch: searchState.isAttachmentSearch,
    contentMatches: searchState.attachmentContentMatches,
    truncation: ftsTruncation.value,
    progress: searchProgressText.value,
  }),
  progressSeen,
  nativeCalls,
  imapApi,
  invoke: (command: string, args: Record<string, unknown>) =>
    window.__norvaIpc!.invoke(command, args),
};

// Every progress text shown, in order, for the tests to read afterwards.
watch(
  searchProgressText,
  (text) => {
    progressSeen.push(text);
  },
  { flush: "sync" },
);

declare global {
  interface Window {
    searchPage: typeof hooks;
  }
}
window.searchPage = hooks;
