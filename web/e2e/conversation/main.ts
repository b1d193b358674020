// The conversation viewer and the attached-message viewer on a bare page over
// the mail and compose stores, signed in to the test server, with hooks that
// pick threads, fire the ribbon's signals and record what the viewers hand on.
import "../../src/style.css";
import { createApp, h, ref, shallowRef } from "vue";
import { createPinia } from "pinia";
import { loadAllTranslations } from "../../src/app/i18n";
import { useRibbonStore } from "../../src/app/ribbon/store";
import { clipboardItems } from "../../src/mail/compose/attachments/clipboard";
import { initZENROClient } from "../../src/core/client";
import { buildThreads, initEngine } from "../../src/core/engine";
import { readPrefs } from "../../src/core/prefs";
import type { MailAttachment } from "../../src/mail/api/fullEmail";
import { getEmail } from "../../src/mail/api/getEmail";
import { getEmails } from "../../src/mail/api/mailApi";
import { useComposeStore } from "../../src/mail/compose/store";
import ConversationViewer from "../../src/mail/reading/ConversationViewer.vue";
import EmlViewerModal from "../../src/mail/reading/EmlViewerModal.vue";
import { useMailStore, type MailEntry } from "../../src/mail/store";
import { editorState } from "./documentEditing";

loadAllTranslations();

const modal = shallowRef<{ attachment: MailAttachment; folder: string; uid: string } | null>(null);
const events = ref<Array<[string, string]>>([]);

const Root = {
  render: () => [
    h(ConversationViewer),
    modal.value &&
      h(EmlViewerModal, {
        ...modal.value,
        onClose: () => {
          events.value.push(["close", ""]);
          modal.value = null;
        },
        onDownloadInnerAttachment: (a: MailAttachment) => events.value.push(["download", a.partId]),
        onViewInnerAttachment: (a: MailAttachment) => events.value.push(["view", a.partId]),
        onEditInnerAttachment: (a: MailAttachment) => events.value.push(["edit", a.partId]),
      }),
  ],
};

const pinia = createPinia();
createApp(Root).use(pinia).mount("#app");
const mail = useMailStore(pinia);
const compose = useComposeStore(pinia);
const ribbon = useRibbonStore(pinia);

// What the viewers hand the compose store.
const composed: Array<{ action: string; message: Record<string, unknown> }> = [];
for (const action of ["replyTo", "replyAll", "forwardEmail"] as const) {
  compose[action] = (message) => {
    composed.push({ action, message: JSON.parse(JSON.stringify(message)) });
  };
}

// The page's key listeners, so that the test sees the viewer's go away.
const keyListeners = new Set<unknown>();
const add = window.addEventListener.bind(window);
const remove = window.removeEventListener.bind(window);
window.addEventListener = ((type: string, listener: EventListener, options?: unknown) => {
  if (type === "keydown") keyListeners.add(listener);
  add(type, listener, options as AddEventListenerOptions);
}) as typeof window.addEventListener;
window.removeEventListener = ((type: string, listener: EventListener, options?: unknown) => {
  if (type === "keydown") keyListeners.delete(listener);
  remove(type, listener, options as EventListenerOptions);
}) as typeof window.removeEventListener;

/** A message as the hooks take it: its date as text. */
type Row = Omit<Partial<MailEntry>, "date"> & { uid: string; folder: string; date: string };

/** Threads the messages and selects the one with the most of them. */
function showThreads(all: MailEntry[]): { id: string; count: number } {
  mail.conversationMode = true;
  mail.threadEmailContents = {};
  mail.conversationThreads = buildThreads<Array<Record<string, unknown>>>(all);
  const threads = mail.conversationThreads as Array<{ id: string; emails: unknown[] }>;
  const thread = threads.reduce((a, b) => (b.emails.length > a.emails.length ? b : a));
  mail.selectThread(thread.id);
  return { id: thread.id, count: thread.emails.length };
}

const hooks = {
  async signIn(server: string, user: string, password: string) {
    await initEngine();
    await initZENROClient({ baseUrl: server }).login(user, password);
    await readPrefs();
  },
  /** The messages of the server folders threaded; the first thread selected. */
  async threadOf(folders: string[]) {
    const all: MailEntry[] = [];
    for (const folder of folders) all.push(...(await getEmails(folder, { from: 0, till: 999 })));
    return showThreads(all);
  },
  /** Listed messages of the hooks' own, with contents already loaded by key. */
  rows(rows: Row[], contents: Record<string, Partial<MailEntry>> = {}) {
    const entries = rows.map((row) => ({
      from: "",
      to: "",
      toList: [],
      ccList: [],
      subject: "Rows",
      size: 0,
      flags: [],
      hasAttachment: false,
      read: true,
      flagged: false,
      answered: false,
      forwarded: false,
      ...row,
      date: new Date(row.date),
    })) as MailEntry[];
    const shown = showThreads(entries);
    mail.threadEmailContents = { ...contents };
    return shown;
  },
  clearThread: () => (mail.selectedThreadId = null),
  selectedThread: () => mail.selectedThreadId,
  contentKeys: () => Object.keys(mail.threadEmailContents).sort(),
  fire: (signal: string) => ribbon.fireSignal(signal),
  /** Milliseconds from "Expand all" until every content is loaded and every card shows its body frame. */
  async expandAllTimed() {
    const start = performance.now();
    ribbon.fireSignal("mailConvoExpandAll");
    const total = document.querySelectorAll(".conversation-card").length;
    let loaded = 0;
    while (document.querySelectorAll(".conversation-card iframe").length < total) {
      if (!loaded && Object.keys(mail.threadEmailContents).length === total)
        loaded = performance.now() - start;
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    return { loaded: loaded || performance.now() - start, shown: performance.now() - start };
  },
  composed: () => composed.splice(0),
  /** The attached message of a server message in the viewer. */
  async openAttached(folder: string, uid: string, editing: boolean) {
    const email = await getEmail(folder, uid);
    const attachment = email.attachments.find((a) => a.type === "message/rfc822")!;
    editorState.enabled = editing;
    modal.value = { attachment, folder, uid };
    return attachment;
  },
  openAttachment(attachment: MailAttachment, folder: string, uid: string, editing = false) {
    editorState.enabled = editing;
    modal.value = { attachment, folder, uid };
  },
  modalOpen: () => modal.value !== null,
  events: () => events.value.splice(0),
  keyListenerCount: () => keyListeners.size,
  clipboard: () => JSON.parse(JSON.stringify(clipboardItems.value)) as unknown[],
};

declare global {
  interface Window {
    conversationPage: typeof hooks;
  }
}
window.conversationPage = hooks;
