// The message list on its own page over the mail store, signed in to the
// test server, with hooks to fill the list, switch its layout and state, and
// read what a drag hands on.
import "../../src/style.css";
import { createApp, h } from "vue";
import { createPinia } from "pinia";
import { loadAllTranslations } from "../../src/app/i18n";
import { usePreferences } from "../../src/app/preferences/usePreferences";
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import { readPrefs } from "../../src/core/prefs";
import { getEmails } from "../../src/mail/api/mailApi";
import EmailList from "../../src/mail/list/EmailList.vue";
import { searchState } from "../../src/mail/search/searchState";
import { useMailStore, type MailEntry } from "../../src/mail/store";

loadAllTranslations();
const pinia = createPinia();
createApp({ render: () => h(EmailList, { folderName: "Inbox" }) })
  .use(pinia)
  .mount("#app");
const mail = useMailStore(pinia);

// Every drag image shown, by its text.
const dragImages: string[] = [];
const { setDragImage } = DataTransfer.prototype as {
  setDragImage: (this: DataTransfer, image: Element, x: number, y: number) => void;
};
DataTransfer.prototype.setDragImage = function (image: Element, x: number, y: number) {
  dragImages.push(image.textContent ?? "");
  setDragImage.call(this, image, x, y);
};

/** A message as the hooks take it: its date as text. */
type Row = Omit<Partial<MailEntry>, "date"> & { uid: string; date?: string; preview?: string };

const hooks = {
  async signIn(server: string, user: string, password: string) {
    await initEngine();
    await initZENROClient({ baseUrl: server }).login(user, password);
    await readPrefs();
  },
  /** The first `count` messages of a server folder, straight into the list. */
  async loadFolder(folder: string, count: number) {
    mail.currentFolder = folder;
    mail.emails = await getEmails(folder, { from: 0, till: count - 1 });
  },
  show(folder: string, rows: Row[]) {
    mail.currentFolder = folder;
    mail.emails = rows.map((row) => ({
      folder,
      from: "",
      to: "",
      toList: [],
      ccList: [],
      subject: "",
      size: 0,
      flags: [],
      hasAttachment: false,
      read: true,
      flagged: false,
      answered: false,
      forwarded: false,
      ...row,
      date: new Date(row.date ?? 0),
    }));
  },
  layout: (layout: string) => usePreferences().setPref("emailListLayout", layout, false),
  select: (uids: string[]) => mail.setSelected(uids),
  open: (uid: string | null) => mail.selectEmail(uid),
  hover: (uid: string | null) => (mail.hoveredEmailUid = uid),
  loading: (on: boolean) => (mail.loading = on),
  threads(threads: Array<Record<string, unknown>>) {
    mail.conversationMode = threads.length > 0;
    mail.conversationThreads = threads;
  },
  search(on: boolean) {
    searchState.active = on;
  },
  renderedUids: () =>
    [...document.querySelectorAll(".email-row")].map((el) => el.getAttribute("data-uid")),
  dragImages,
};

declare global {
  interface Window {
    listPage: typeof hooks;
  }
}
window.listPage = hooks;
