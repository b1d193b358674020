// The mail sidebar on a bare page for the browser test: the server tree (or
// the IMAP tree while an account is open), the open folder's messages as
// draggable rows, and the subscription dialog the tree opens.
import "../../src/style.css";
import { createApp, defineComponent, h, ref } from "vue";
import { createPinia } from "pinia";
import { loadAllTranslations } from "../../src/app/i18n";
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import { readPrefs } from "../../src/core/prefs";
import { ImapMailboxTree, MailboxTree, SubscribeDialog } from "../../src/mail/folders";
import { imapApi, useImapStore, type ImapAccount, type ImapMailbox } from "../../src/mail/imap";
import { useDragDrop } from "../../src/mail/labels";
import { useMailStore } from "../../src/mail/store";

const server = new URLSearchParams(location.search).get("server") ?? location.origin;
const subscribeOpen = ref(false);
const shared: string[] = [];
const events: string[] = [];

const Page = defineComponent(() => {
  const mail = useMailStore();
  const imap = useImapStore();
  const drag = useDragDrop();
  return () =>
    h("div", { class: "flex h-screen bg-white text-gray-900" }, [
      h("aside", { class: "w-60 shrink-0 overflow-auto border-r border-gray-200 bg-gray-50" }, [
        imap.isImapMode
          ? h(ImapMailboxTree)
          : h(MailboxTree, {
              onShare: (node: { path: string }) => shared.push(node.path),
              onSubscribe: () => (subscribeOpen.value = true),
            }),
      ]),
      h("main", { class: "flex-1 overflow-auto" }, [
        h("h1", { class: "border-b border-gray-200 px-4 py-2 font-semibold" }, mail.currentFolder),
        ...mail.emails.map((e) =>
          h(
            "div",
            {
              class: "mail-row cursor-grab border-b border-gray-100 px-4 py-2",
              draggable: "true",
              "data-uid": e.uid,
              onDragstart: (event: DragEvent) =>
                drag.startDrag(event, {
                  type: "message",
                  uids: [e.uid],
                  sourceFolder: e.folder ?? mail.currentFolder,
                }),
            },
            e.subject,
          ),
        ),
      ]),
      h(SubscribeDialog, {
        show: subscribeOpen.value,
        mailboxClass: "IPF.Note",
        itemType: "folder",
        onClose: () => (subscribeOpen.value = false),
        onSubscribed: (path: string) => events.push("subscribed " + path),
        onUnsubscribed: (path: string) => events.push("unsubscribed " + path),
      }),
    ]);
});

loadAllTranslations();
createApp(Page).use(createPinia()).mount("#app");

const hooks = {
  shared,
  events,
  async signIn(user: string, password: string) {
    await initEngine();
    await initZENROClient({ baseUrl: server }).login(user, password);
    await readPrefs();
    const mail = useMailStore();
    mail.registerAsyncHandlers();
    await mail.loadMailboxes();
    await mail.loadEmails("INBOX");
  },
  /**
   * The state an opened IMAP account leaves, without the store's own loading;
   * the account's delimiter is the one its server was found to use.
   */
  imapMode(
    account: Pick<ImapAccount, "id" | "name" | "email">,
    boxes: ImapMailbox[],
    active: string,
    delimiter = "/",
  ) {
    imapApi.getHierarchyDelimiter = () => Promise.resolve(delimiter);
    const imap = useImapStore();
    imap.accounts = [account as ImapAccount];
    imap.activeAccountId = account.id;
    imap.mailboxes = boxes;
    imap.activeMailbox = active;
    imap.isImapMode = true;
  },
};

declare global {
  interface Window {
    folders: typeof hooks;
  }
}
window.folders = hooks;
document.body.dataset.ready = "1";
