// Mounts the reader's frame, address chips and attachment menu on a bare page,
// with a recording bridge in place of the native host and hooks for the test.
import { createApp, defineComponent, h, ref } from "vue";
import { createPinia } from "pinia";
import { createMemoryHistory, createRouter } from "vue-router";
import "../../src/style.css";
import { loadAllTranslations } from "../../src/app/i18n";
import AddressChip from "../../src/mail/reading/AddressChip.vue";
import AttachmentContextMenu from "../../src/mail/reading/AttachmentContextMenu.vue";
import SandboxedEmailContent from "../../src/mail/reading/SandboxedEmailContent.vue";
import type { AddressSourceInfo } from "../../src/mail/compose/addressSource";
import {
  bareAddress,
  clearAutocompleteCache,
  getAutocompleteCache,
  makeEntry,
} from "../../src/mail/compose/completion";

loadAllTranslations();

const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
const images = new Map<string, { base64?: string; delayMs?: number }>();
const frameMessages: unknown[] = [];
let opened: string[] = [];

function installBridge(): void {
  window.__norvaIpc = {
    invoke: async (command: string, args: unknown = {}) => {
      calls.push({ command, args: args as Record<string, unknown> });
      if (command !== "proxy_fetch_base64") return null;
      const image = images.get(String((args as { url: string }).url));
      if (image?.delayMs) await new Promise((resolve) => setTimeout(resolve, image.delayMs));
      if (!image?.base64) throw new Error("HTTP 404");
      return image.base64;
    },
    dispatch: () => {},
    addListener: () => 0,
    removeListener: () => {},
  };
}

// Listener and observer book-keeping, to see that unmounting cleans up.
let messageListeners = 0;
let observersDisconnected = 0;
const addListener = window.addEventListener.bind(window);
const removeListener = window.removeEventListener.bind(window);
window.addEventListener = ((type: string, ...rest: [EventListener, unknown?]) => {
  if (type === "message") messageListeners++;
  addListener(type, ...(rest as [EventListener]));
}) as typeof window.addEventListener;
window.removeEventListener = ((type: string, ...rest: [EventListener, unknown?]) => {
  if (type === "message") messageListeners--;
  removeListener(type, ...(rest as [EventListener]));
}) as typeof window.removeEventListener;
const disconnect = Object.getOwnPropertyDescriptor(MutationObserver.prototype, "disconnect")!
  .value as (this: MutationObserver) => void;
MutationObserver.prototype.disconnect = function (this: MutationObserver) {
  observersDisconnected++;
  disconnect.call(this);
};
window.open = ((url: string) => {
  opened.push(url);
  return null;
}) as typeof window.open;
addListener("message", (event: MessageEvent) => {
  if ((event.data as { type?: string })?.type === "reach") frameMessages.push(event.data);
});

const frameProps = ref({ content: "", signed: false, padding: "16px" });
const frameShown = ref(true);
const chips = ref<Array<{ email: string; name?: string; size?: string }>>([]);
const menu = ref({ show: false, x: 0, y: 0, totalAttachments: 1, hasClipboardData: false });
const menuEvents: string[] = [];

const Root = defineComponent(
  () => () =>
    h("div", { class: "p-4 space-y-4" }, [
      h(
        "div",
        { id: "frame-box", style: "width:640px;height:320px;border:1px solid #ddd" },
        frameShown.value ? [h(SandboxedEmailContent, frameProps.value)] : [],
      ),
      h(
        "div",
        { id: "chips", class: "flex flex-wrap gap-2" },
        chips.value.map((chip) => h(AddressChip, chip)),
      ),
      h(AttachmentContextMenu, {
        ...menu.value,
        onClose: () => {
          menuEvents.push("close");
          menu.value = { ...menu.value, show: false };
        },
        onCopyOne: () => menuEvents.push("copyOne"),
        onCopyAll: () => menuEvents.push("copyAll"),
        onAddOne: () => menuEvents.push("addOne"),
      }),
    ]),
);

const router = createRouter({
  history: createMemoryHistory(),
  routes: [
    { path: "/", component: { render: () => null } },
    { path: "/calendar", component: { render: () => null } },
  ],
});
createApp(Root).use(createPinia()).use(router).mount("#app");

Object.assign(window, {
  reading: {
    calls,
    frameMessages,
    opened: () => opened,
    menuEvents,
    listeners: () => ({ messageListeners, observersDisconnected }),
    route: () => router.currentRoute.value.fullPath,
    async reset() {
      calls.length = 0;
      frameMessages.length = 0;
      menuEvents.length = 0;
      opened = [];
      images.clear();
      delete window.__norvaIpc;
      frameShown.value = true;
      frameProps.value = { content: "", signed: false, padding: "16px" };
      chips.value = [];
      menu.value = { ...menu.value, show: false };
      document.documentElement.classList.remove("dark");
      await router.replace("/");
    },
    desktop(serverAddress = "https://mail.example.test") {
      localStorage.setItem("zenro_server", serverAddress);
      installBridge();
    },
    image(url: string, base64?: string, delayMs?: number) {
      images.set(url, { base64, delayMs });
    },
    show(content: string, signed = false) {
      frameProps.value = { ...frameProps.value, content, signed };
    },
    dark(on: boolean) {
      document.documentElement.classList.toggle("dark", on);
    },
    unmount() {
      frameShown.value = false;
    },
    chips(list: typeof chips.value, known: Record<string, AddressSourceInfo>) {
      // The completion cache holds the known addresses, each in its source's list.
      clearAutocompleteCache();
      const cache = getAutocompleteCache();
      for (const [text, info] of Object.entries(known)) {
        const email = bareAddress(text);
        if (info.source === "group")
          cache.groups.push(makeEntry("group", info.name, "", { members: [text] }));
        else if (info.source === "contact")
          cache.contacts.push(makeEntry("contact", info.name, email));
        else if (info.source === "recent")
          cache.recentAddresses.push(makeEntry("recent", info.name, email));
        else if (info.source === "domain")
          cache.domainDirectory.push(makeEntry("domain", info.name, email));
      }
      chips.value = list;
    },
    menu(state: Partial<typeof menu.value>) {
      menu.value = { ...menu.value, ...state };
    },
  },
});
document.body.dataset.ready = "";
