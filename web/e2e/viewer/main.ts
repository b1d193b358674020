// The reading pane beside a bare list of a server folder, signed in to the
// test server with the program's native commands behind it, with hooks to
// open messages, go offline and read what the page did.
import "../../src/style.css";
import { createApp, defineComponent, h, ref } from "vue";
import { createPinia } from "pinia";
import { loadAllTranslations } from "../../src/app/i18n";
import { usePreferences } from "../../src/app/preferences/usePreferences";
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import * as native from "../../src/core/native";
import { readPrefs, updateCachedPref } from "../../src/core/prefs";
import { composers } from "../../src/mail/compose/registry";
import { getEmails } from "../../src/mail/api/mailApi";
import EmailViewer from "../../src/mail/reading/EmailViewer.vue";
import FullScreenEmailViewer from "../../src/mail/reading/FullScreenEmailViewer.vue";
import { useMailStore } from "../../src/mail/store";
import { config } from "../../src/offline/config";
import { markOffline, markOnline, offlineMode } from "../../src/offline/gate";

loadAllTranslations();
const pinia = createPinia();
const fullScreen = ref(false);

const Page = defineComponent(() => {
  const mail = useMailStore();
  return () => [
    h(
      "ul",
      {
        class: "test-list",
        style: "width:220px;margin:0;padding:8px;list-style:none;border-right:1px solid #ddd",
      },
      mail.emails.map((e) =>
        h(
          "li",
          {
            "data-uid": e.uid,
            class: e.read ? "read" : "unread",
            style: `padding:4px;cursor:pointer;font-weight:${e.read ? 400 : 700}`,
            onClick: () => mail.selectEmail(e.uid, e.folder),
          },
          e.subject,
        ),
      ),
    ),
    h("div", { style: "flex:1;min-width:0" }, h(EmailViewer)),
    h(FullScreenEmailViewer, {
      modelValue: fullScreen.value,
      "onUpdate:modelValue": (v: boolean) => (fullScreen.value = v),
    }),
  ];
});

createApp(Page).use(pinia).mount("#app");
const mail = useMailStore(pinia);

const hooks = {
  native,
  async signIn(server: string, user: string, password: string) {
    await native.invoke("offline_set_current_user", { username: user });
    await initEngine();
    await initZENROClient({ baseUrl: server }).login(user, password);
    await readPrefs();
  },
  pref: (key: string, value: string) => updateCachedPref(key, value),
  markReadDelay: (ms: number) => (usePreferences().prefs.markReadDelay = ms),
  async openFolder(folder: string) {
    mail.currentFolder = folder;
    mail.emails = await getEmails(folder, { from: 0, till: 49 });
  },
  select: (uid: string | null, folder?: string) => mail.selectEmail(uid, folder),
  /** Messages whose content is already loaded, straight into the list. */
  showCached(folder: string, rows: Array<{ uid: string; subject: string; html: string }>) {
    mail.currentFolder = folder;
    mail.emails = rows.map((row) => ({
      folder,
      from: "News <news@example.test>",
      to: "ann@example.test",
      toList: [],
      ccList: [],
      date: new Date(0),
      size: row.html.length,
      flags: ["Seen"],
      hasAttachment: false,
      read: true,
      flagged: false,
      answered: false,
      forwarded: false,
      ...row,
    }));
  },
  uidOf: (subject: string) => mail.emails.find((e) => e.subject === subject)?.uid ?? null,
  entry: (uid: string) => {
    const e = mail.emails.find((m) => m.uid === uid);
    return e ? { read: e.read, flags: e.flags, hasBody: !!(e.html || e.text) } : null;
  },
  goOffline(on: boolean) {
    config.enabled = true;
    offlineMode.value = on;
    if (on) markOffline("test");
    else markOnline("test");
  },
  fullScreen: (on: boolean) => (fullScreen.value = on),
  composers: () =>
    composers.map((c) => ({
      subject: c.draft.subject,
      to: c.draft.to,
      draftUID: c.draft.draftUID,
      attachments: c.attachments.map((a) => ({ name: a.name, partId: a.partId })),
    })),
};

declare global {
  interface Window {
    viewerPage: typeof hooks;
  }
}
window.viewerPage = hooks;
