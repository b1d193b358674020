// Mounts the shared dialogs and pop-ups on a bare page, with hooks that let
// the browser test fill the stores and watch what the widgets call.
import { createApp, defineComponent, h, ref } from "vue";
import { createPinia } from "pinia";
import { createMemoryHistory, createRouter } from "vue-router";
import { loadAllTranslations } from "../../src/app/i18n";
import SessionLostDialog from "../../src/app/preferences/SessionLostDialog.vue";
import AppConfirmDialog from "../../src/app/widgets/AppConfirmDialog.vue";
import ChatNotificationPopup from "../../src/app/widgets/ChatNotificationPopup.vue";
import TaskNotificationPopup from "../../src/app/widgets/TaskNotificationPopup.vue";
import UserAvatar from "../../src/app/widgets/UserAvatar.vue";
import { useAvatarsStore } from "../../src/app/widgets/avatars";
import { appConfirm, settle, type ConfirmOptions } from "../../src/app/widgets/confirm";
import { useIMStore, type Buddy } from "../../src/chat/store";
import { useTasksStore, type TaskAnswer, type TaskNotification } from "../../src/tasks/store";

loadAllTranslations();

const sessionLost = ref<{ show: boolean; reason: string }>({ show: false, reason: "" });
const dismissals = ref(0);
const avatars = ref<Array<Record<string, string>>>([]);

const Root = defineComponent(() => () => [
  h("div", { id: "avatars", style: "display:flex;gap:8px;padding:16px;align-items:end" }, [
    ...avatars.value.map((props) => h(UserAvatar, props)),
  ]),
  h(SessionLostDialog, { ...sessionLost.value, onDismiss: () => dismissals.value++ }),
  h(AppConfirmDialog),
  h(ChatNotificationPopup),
  h(TaskNotificationPopup),
]);

const router = createRouter({
  history: createMemoryHistory(),
  routes: [
    { path: "/", component: { render: () => null } },
    { path: "/chat", component: { render: () => h("p", { id: "chat-view" }, "Chat") } },
  ],
});
const pinia = createPinia();
createApp(Root).use(pinia).use(router).mount("#app");

const im = useIMStore();
const tasks = useTasksStore();
const calls: unknown[][] = [];
let finishAnswer: (() => void) | null = null;

im.sendMessage = async (peer: string, text: string) => {
  calls.push(["sendMessage", peer, text]);
  const at = new Date();
  return {
    ...{ id: "msg-" + at.getTime(), from: "me", to: peer, body: text, timestamp: at },
    ...{ incoming: false, pending: false, delivered: true, read: true, type: "text" as const },
  };
};
const startChat = im.startChat;
im.startChat = (buddy: Buddy) => {
  calls.push(["startChat", buddy.jid]);
  return startChat(buddy);
};
tasks.handleNotificationResponse = (item: TaskNotification, answer: TaskAnswer) => {
  calls.push(["answer", item.iCalUid, answer]);
  return new Promise<void>((resolve) => (finishAnswer = resolve));
};

const hooks = {
  /** Back to an empty page between tests. */
  async reset() {
    settle(false);
    hooks.answers.length = 0;
    calls.length = 0;
    sessionLost.value = { show: false, reason: "" };
    dismissals.value = 0;
    avatars.value = [];
    Object.assign(im, { chatNotifications: [], buddies: [], chats: {}, activeChat: null });
    Object.assign(tasks, { taskNotifications: [], dismissedNotificationUids: new Set() });
    await router.replace("/");
  },
  answers: [] as boolean[],
  calls,
  confirm(message: string, options: ConfirmOptions = {}) {
    void appConfirm(message, options).then((answer) => hooks.answers.push(answer));
  },
  showSessionLost(reason = "") {
    sessionLost.value = { show: true, reason };
  },
  dismissals: () => dismissals.value,
  showAvatars(list: Array<Record<string, string>>, photos: Record<string, string> = {}) {
    for (const [id, photo] of Object.entries(photos)) useAvatarsStore().set(id, photo);
    avatars.value = list;
  },
  chat(
    notifications: Array<{ peer: string; name: string; body: string }>,
    buddies: Array<Pick<Buddy, "jid">>,
  ) {
    im.buddies = buddies.map((b) => ({
      ...{ name: b.jid.split("@")[0], groups: [], presence: "online", statusText: "" },
      ...{ subscription: "both", ...b },
    }));
    im.chatNotifications = notifications.map((n, i) => ({
      ...n,
      timestamp: new Date(Date.UTC(2026, 0, 5, 10, 0, i)),
    }));
  },
  chatState: () => ({
    route: router.currentRoute.value.path,
    toasts: im.chatNotifications.map((n) => n.peer),
    active: im.activeChat && { peer: im.activeChat.peer, unread: im.activeChat.unread },
  }),
  tasks(list: TaskNotification[]) {
    tasks.taskNotifications = list;
  },
  finishAnswer() {
    finishAnswer?.();
  },
};

(window as unknown as { widgets: typeof hooks }).widgets = hooks;
document.body.dataset.ready = "1";
