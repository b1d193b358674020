// The recipient fields, the single-address field and the address book on
// their own page, signed in to the test server, with hooks that read what
// the fields hold and emit.
import "../../src/style.css";
import { createApp, defineComponent, h, ref } from "vue";
import { createPinia } from "pinia";
import { loadAllTranslations } from "../../src/app/i18n";
import { initZENROClient } from "../../src/core/client";
import { initEngine } from "../../src/core/engine";
import { readPrefs } from "../../src/core/prefs";
import AddressBookModal from "../../src/mail/compose/AddressBookModal.vue";
import AddressInput from "../../src/mail/compose/AddressInput.vue";
import type { DroppedRecipient } from "../../src/mail/compose/addressSource";
import EmailAutocomplete from "../../src/mail/compose/EmailAutocomplete.vue";
import { clearAutocompleteCache } from "../../src/mail/compose/completion";

const fields = { to: ref<string[]>([]), cc: ref<string[]>([]), bcc: ref<string[]>([]) };
const signedIn = ref(false);
const generation = ref(0);
const keepValue = ref(false);
const book = ref<{ multiple: boolean } | null>(null);
const drops: Array<{ field: string; data: DroppedRecipient }> = [];
const selected: string[] = [];
const bookResults: Array<string[] | "cancel"> = [];
const inputs: Record<string, { removeRecipientByEmail(a: string): void; commitPending(): void }> =
  {};

const Host = defineComponent(() => () => {
  if (!signedIn.value) return h("p", "signing in");
  const field = (id: "to" | "cc" | "bcc", label: string) =>
    h(AddressInput, {
      key: `${id}${generation.value}`,
      ref: (el: unknown) => (inputs[id] = el as (typeof inputs)[string]),
      modelValue: fields[id].value,
      "onUpdate:modelValue": (value: string[]) => (fields[id].value = value),
      // The composer takes a dropped address out of the field it came from.
      onDropRecipient: (data: DroppedRecipient) => {
        drops.push({ field: id, data });
        inputs[data.fromField]?.removeRecipientByEmail(data.email);
      },
      label,
      fieldId: id,
      placeholder: "Recipients",
    });
  return h("div", { style: "width: 640px; padding: 12px; min-height: 520px" }, [
    h("div", { id: "fields", style: "border: 1px solid #e2e8f0; border-radius: 6px" }, [
      field("to", "To"),
      field("cc", "Cc"),
      field("bcc", "Bcc"),
    ]),
    h("div", { id: "single", style: "margin-top: 16px; width: 320px" }, [
      h(EmailAutocomplete, {
        key: `single${generation.value}${keepValue.value}`,
        keepValue: keepValue.value,
        onSelect: (address: string) => selected.push(address),
      }),
    ]),
    book.value
      ? h(AddressBookModal, {
          key: `book${generation.value}`,
          multiple: book.value.multiple,
          onSelect: (list: string[]) => {
            bookResults.push(list);
            book.value = null;
          },
          onCancel: () => {
            bookResults.push("cancel");
            book.value = null;
          },
        })
      : null,
  ]);
});

loadAllTranslations();
createApp(Host).use(createPinia()).mount("#app");

const hooks = {
  async signIn(server: string, user: string, password: string) {
    await initEngine();
    await initZENROClient({ baseUrl: server }).login(user, password);
    await readPrefs();
    signedIn.value = true;
  },
  /** Empty fields and a fresh cache: the next mount loads it again. */
  reset(options: { keepValue?: boolean } = {}) {
    clearAutocompleteCache();
    for (const list of Object.values(fields)) list.value = [];
    drops.length = 0;
    selected.length = 0;
    bookResults.length = 0;
    book.value = null;
    keepValue.value = options.keepValue ?? false;
    generation.value++;
  },
  set(field: "to" | "cc" | "bcc", list: string[]) {
    fields[field].value = list;
  },
  openBook(multiple: boolean) {
    book.value = { multiple };
  },
  commit(field: string) {
    inputs[field].commitPending();
  },
  state: () => ({
    to: fields.to.value,
    cc: fields.cc.value,
    bcc: fields.bcc.value,
    drops,
    selected,
    bookResults,
  }),
};

declare global {
  interface Window {
    completionPage: typeof hooks;
  }
}
window.completionPage = hooks;
