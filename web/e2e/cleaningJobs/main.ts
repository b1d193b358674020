// The cleaning-jobs panel alone on a page, signed in to the test server for
// the stored job list: `cleaningPage.open(...)` mounts it over the program's
// IMAP commands, or over a fake account with the mailboxes and messages given.
import "../../src/style.css";
import { createApp, defineComponent, h, type App } from "vue";
import { createPinia } from "pinia";
import { loadAllTranslations } from "../../src/app/i18n";
import AppConfirmDialog from "../../src/app/widgets/AppConfirmDialog.vue";
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import { readPrefs } from "../../src/core/prefs";
import { imapApi } from "../../src/mail/imap/imapApi";
import type { ImapMailbox, MessageSummary } from "../../src/mail/imap/types";
import CleaningJobsPanel from "../../src/settings/cleaning/CleaningJobsPanel.vue";

interface Fake {
  mailboxes: Pick<ImapMailbox, "path" | "mailbox_type">[];
  messages: Record<string, MessageSummary[]>;
}

let app: App | null = null;
const calls: unknown[][] = [];

function fakeApi(fake: Fake): typeof imapApi {
  const account = { id: "acc-1", name: "Work IMAP", email: "ann@work.test" };
  return {
    ...imapApi,
    isBridgeRunning: async () => true,
    listAccounts: async () => [account],
    getMailboxes: async () =>
      fake.mailboxes.map((m) => ({
        ...m,
        name: m.path,
        total: 0,
        unseen: 0,
        children: [],
        attributes: [],
      })),
    searchMessages: async (_a: string, q: string, mailbox?: string | null) => {
      calls.push(["search", q, mailbox]);
      return fake.messages[mailbox ?? "INBOX"] ?? [];
    },
    moveMessagesBatch: async (a: string, mailbox: string, uids: string[], target: string) => {
      calls.push(["move", a, mailbox, uids, target]);
    },
  } as unknown as typeof imapApi;
}

async function open(server: string, user: string, password: string, fake?: Fake): Promise<void> {
  app?.unmount();
  loadAllTranslations();
  await initEngine();
  await initZENROClient({ baseUrl: server }).login(user, password);
  await readPrefs();
  const api = fake ? fakeApi(fake) : imapApi;
  const Page = defineComponent(() => () => [h(CleaningJobsPanel, { api }), h(AppConfirmDialog)]);
  app = createApp(Page).use(createPinia());
  app.mount("#app");
}

declare global {
  interface Window {
    cleaningPage: { open: typeof open; imapApi: typeof imapApi; calls: unknown[][] };
  }
}

window.cleaningPage = { open, imapApi, calls };
document.body.dataset.ready = "1";
