// The notifications panel alone on a page, with the program's native
// commands behind it (testing/native-harness), and the policy's item
// builders. The test's init script records every native call and its answer
// in window.notificationsCalls.
import "../../src/style.css";
import { createApp, h } from "vue";
import { createPinia } from "pinia";
import AppConfirmDialog from "../../src/app/widgets/AppConfirmDialog.vue";
import type { NotifyItem } from "../../src/core/services";
import { imapApi } from "../../src/mail/imap/imapApi";
import { useMailStore } from "../../src/mail/store";
import { flashItem, rollupItem, type MailNotifyEvent } from "../../src/notifications/items";
import NotificationsPanel from "../../src/notifications/NotificationsPanel.vue";
import { notifyCleaningResult, type CleaningResult } from "../../src/notifications/policy";
import { reminderItem } from "../../src/notifications/reminders";

/** A native call as the page posted it, with its answer (recorded by the test's init script). */
interface Call {
  command: string;
  args: unknown;
  ok?: boolean;
  answer?: string;
}

const bridge = window.__norvaIpc!;

const pinia = createPinia();
const app = createApp({ render: () => [h(NotificationsPanel), h(AppConfirmDialog)] }).use(pinia);
useMailStore(pinia).mailboxes = [
  {
    name: "Inbox",
    path: "INBOX",
    type: "inbox",
    messages: 0,
    unseen: 0,
    children: [
      {
        name: "Reports",
        path: "INBOX/Reports",
        type: "folder",
        messages: 0,
        unseen: 0,
        children: [],
      },
    ],
  },
  { name: "Sent", path: "Sent", type: "sent", messages: 0, unseen: 0, children: [] },
  { name: "Junk", path: "Junk", type: "junk", messages: 0, unseen: 0, children: [] },
  {
    name: "Shared",
    path: "~bob",
    type: "shared-root",
    isSharedRoot: true,
    messages: 0,
    unseen: 0,
    children: [
      { name: "Bob's", path: "~bob/INBOX", type: "inbox", messages: 0, unseen: 0, children: [] },
    ],
  },
];

const event: MailNotifyEvent = {
  source: { kind: "imap", accountId: "acc-1" },
  mailbox: "INBOX/Entw&APw-rfe",
  uid: "42",
  subject: "Hello",
  fromName: "Bob",
  fromEmail: "bob@example.test",
};

declare global {
  interface Window {
    notificationsCalls: Call[];
    notificationsPage: {
      mount(): void;
      addAccount: typeof imapApi.addAccount;
      /** One item of each kind the policy builds. */
      items(): NotifyItem[];
      push(item: unknown): Promise<string>;
      cleaning(result: CleaningResult): Promise<void>;
    };
  }
}

window.notificationsPage = {
  mount: () => void app.mount("#app"),
  addAccount: (config) => imapApi.addAccount(config),
  items: () => [
    flashItem("imap::acc-1::INBOX", event),
    rollupItem("imap::acc-1::INBOX", 3, event),
    reminderItem(
      {
        uid: "u1",
        summary: "Planning",
        location: "https://meet.example/p",
        dtStart: "20261217T100000Z",
      },
      Date.UTC(2026, 11, 17, 10),
      Date.UTC(2026, 11, 17, 9, 45),
    ),
  ],
  push: (item) =>
    bridge.invoke("notify_center_push", { item }).then(
      () => "accepted",
      (err: unknown) => String(err instanceof Error ? err.message : err),
    ),
  cleaning: notifyCleaningResult,
};
document.body.dataset.ready = "1";
