// The mover and its two dialogs on a bare page for the browser test: a
// server session, the program's native commands behind the IMAP API
// (testing/native-harness), and hooks to open the dialogs and read what they
// emit.
import "../../src/style.css";
import { createApp, defineComponent, h, ref, shallowRef } from "vue";
import { createPinia } from "pinia";
import { initZENROClient } from "../../src/core/client";
import { setPasswordMode, storeCredentials } from "../../src/core/credentials";
import type { FolderTreeNode } from "../../src/mail/api/folderTree";
import { imapApi, useImapStore, type ImapAccount } from "../../src/mail/imap";
import {
  dispatchMove,
  MoveProgressDialog,
  MoveToFolderDialog,
  type CrossMoveHandle,
  type MoveProgress,
  type MoveSource,
  type MoveTarget,
} from "../../src/mail/move";
import { useMailStore } from "../../src/mail/store";

type Operation = "move" | "copy";
const picker = ref<{
  open: boolean;
  sourceFolders: string[];
  mailCount: number;
  operation: Operation;
}>({ open: false, sourceFolders: [], mailCount: 0, operation: "move" });
const progress = ref<{ open: boolean; label: string; operation: Operation }>({
  open: false,
  label: "",
  operation: "move",
});
const handle = shallowRef<CrossMoveHandle | null>(null);
const picks: Array<{ target: MoveTarget; label: string }> = [];
const finals: MoveProgress[] = [];
const mailboxLoads: string[] = [];
const moved: Array<{ folder: string; uid: string }> = [];

window.addEventListener("norva:cross-system-mail-moved", (e) =>
  moved.push((e as CustomEvent<{ folder: string; uid: string }>).detail),
);

// Counts the folder loads of the picker.
const getMailboxes = imapApi.getMailboxes;
imapApi.getMailboxes = (id: string) => {
  mailboxLoads.push(id);
  return getMailboxes(id);
};

const Root = defineComponent(() => () => [
  h(MoveToFolderDialog, {
    modelValue: picker.value.open,
    sourceFolders: picker.value.sourceFolders,
    mailCount: picker.value.mailCount,
    operation: picker.value.operation,
    "onUpdate:modelValue": (open: boolean) => (picker.value.open = open),
    onPick: (target: MoveTarget, label: string) => picks.push({ target, label }),
  }),
  h(MoveProgressDialog, {
    modelValue: progress.value.open,
    handle: handle.value,
    targetLabel: progress.value.label,
    operation: progress.value.operation,
    "onUpdate:modelValue": (open: boolean) => (progress.value.open = open),
    onDone: (final: MoveProgress) => finals.push(final),
  }),
]);

const pinia = createPinia();
createApp(Root).use(pinia).mount("#app");

/** A handle the test drives by hand, for the dialog's states. */
function scriptedHandle(total: number) {
  let current: MoveProgress = {
    total,
    processed: 0,
    succeeded: 0,
    skipped: 0,
    failed: 0,
    cancelled: false,
    errors: [],
  };
  const listeners = new Set<(p: MoveProgress) => void>();
  let finish: (p: MoveProgress) => void = () => {};
  let cancels = 0;
  const scriptedOne: CrossMoveHandle = {
    cancel: () => void cancels++,
    subscribe(listener) {
      listeners.add(listener);
      listener(current);
      return () => listeners.delete(listener);
    },
    result: new Promise<MoveProgress>((resolve) => (finish = resolve)),
  };
  return {
    handle: scriptedOne,
    cancels: () => cancels,
    push(p: Partial<MoveProgress>) {
      current = { ...current, ...p };
      listeners.forEach((l) => l(current));
    },
    finish(p: Partial<MoveProgress>) {
      current = { ...current, ...p };
      delete current.currentMail;
      finish(current);
    },
  };
}

const hooks = {
  imapApi,
  picks,
  finals,
  mailboxLoads,
  moved,
  async signIn(server: string, user: string, password: string, storePassword: boolean) {
    await initZENROClient({ baseUrl: server }).login(user, password);
    if (storePassword) {
      setPasswordMode("session");
      storeCredentials(server, user, password);
    }
  },
  move(messages: MoveSource[], target: MoveTarget, operation: "move" | "copy" = "move") {
    const result = dispatchMove(messages, target, { operation });
    return result.done.then(() => result.mode);
  },
  /** The server tree and the accounts (only the fields the picker reads). */
  setFolders(
    tree: FolderTreeNode[],
    accounts: Array<Pick<ImapAccount, "id" | "name" | "email" | "imap_host">>,
  ) {
    useMailStore().mailboxes = tree;
    useImapStore().accounts = accounts as ImapAccount[];
  },

  openPicker(sourceFolders: string[], mailCount: number, operation: "move" | "copy") {
    picker.value = { open: true, sourceFolders, mailCount, operation };
  },
  pickerOpen: () => picker.value.open,
  scripted: null as ReturnType<typeof scriptedHandle> | null,
  showScripted(total: number, label: string, operation: "move" | "copy") {
    hooks.scripted = scriptedHandle(total);
    handle.value = hooks.scripted.handle;
    progress.value = { open: true, label, operation };
  },
  /** Runs a real cross move with the progress dialog; resolves when it is done. */
  showMove(messages: MoveSource[], target: MoveTarget, label: string) {
    const result = dispatchMove(messages, target, { concurrency: 2 });
    handle.value = result.handle ?? null;
    progress.value = { open: true, label, operation: "move" };
    return result.done;
  },
  progressOpen: () => progress.value.open,
};

declare global {
  interface Window {
    moves: typeof hooks;
  }
}
window.moves = hooks;
document.body.dataset.ready = "1";
