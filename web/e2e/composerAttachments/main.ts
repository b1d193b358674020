// The composer's attachment chips and pickers on a page of their own, signed
// in to the test server, with the attachment module within the browser
// test's reach.
import { createApp, defineComponent, h, ref, shallowRef } from "vue";
import { loadAllTranslations } from "../../src/app/i18n";
import "../../src/style.css";
import { runCleanups } from "../../src/core/cleanup";
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import * as native from "../../src/core/native";
import * as attachments from "../../src/mail/compose/attachments";
import AttachmentItem from "../../src/mail/compose/attachments/AttachmentItem.vue";
import EmailPickerModal from "../../src/mail/compose/attachments/EmailPickerModal.vue";
import FileStoragePicker from "../../src/mail/compose/attachments/FileStoragePicker.vue";
import type { ComposerAttachment } from "../../src/mail/compose/registry";
import { imapApi } from "../../src/mail/imap";

type View = "none" | "chips" | "files" | "folders" | "emails";

const view = ref<View>("none");
const chips = shallowRef<ComposerAttachment[]>([]);
const picked = shallowRef<unknown[] | null>(null);

const done = (items: unknown[] | null) => {
  picked.value = items;
  view.value = "none";
};

const Host = defineComponent(() => () => {
  switch (view.value) {
    case "chips":
      return h(
        "div",
        { class: "flex w-[34rem] flex-col items-start gap-2 p-4" },
        chips.value.map((attachment, i) =>
          h(AttachmentItem, { key: i, attachment, compact: i % 2 === 1 }),
        ),
      );
    case "files":
    case "folders":
      return h(FileStoragePicker, {
        mode: view.value,
        multiple: true,
        onSelect: (items: unknown[]) => done(items),
        onCancel: () => done(null),
      });
    case "emails":
      return h(EmailPickerModal, {
        onSelect: (items: unknown[]) => done(items),
        onCancel: () => done(null),
      });
    default:
      return h("p", { id: "idle" }, "idle");
  }
});

loadAllTranslations();
createApp(Host).mount("#app");

const page = {
  native,
  imapApi,
  attachments,
  runCleanups,
  async signIn(user: string, password: string) {
    await initEngine();
    await initZENROClient({ baseUrl: location.origin }).login(user, password);
  },
  show(next: View, entries: ComposerAttachment[] = []) {
    picked.value = null;
    chips.value = entries;
    view.value = next;
  },
  picked: () => picked.value,
  setDesktopSettings(settings: unknown) {
    localStorage.setItem("norva-desktop-settings", JSON.stringify(settings));
  },
  async stagingDatabaseExists() {
    return (await indexedDB.databases()).some((d) => d.name === "norvaClipboard");
  },
};

declare global {
  interface Window {
    composerPage: typeof page;
  }
}

window.composerPage = page;
