// The compose store: opens composers for a new message, a draft, a reply, a
// reply to all and a forward, and keeps the registry's windows in step with
// what their composer windows report.
import { defineStore } from "pinia";
import { computed, ref } from "vue";
import { registerCleanup } from "../../core/cleanup";
import {
  closeComposer as removeComposer,
  composers,
  createComposer,
  createReplyComposer,
  getComposer,
  resetComposers,
  type ComposerAttachment,
  type ComposerDraft,
  type ReplyContext,
} from "./registry";
import { addressList, type SourceMessage } from "./replyForward";

export interface ComposeOptions {
  to?: string;
  cc?: string;
  bcc?: string;
  subject?: string;
  body?: string;
  replyTo?: ReplyContext;
  draftUID?: string;
  draftMailbox?: string;
  draftAttachments?: ComposerAttachment[];
}

export const useComposeStore = defineStore("compose", () => {
  const all = ref(composers);
  const visible = computed(() => all.value.filter((c) => !c.isMinimized));
  const minimized = computed(() => all.value.filter((c) => c.isMinimized));

  function openComposer(options: ComposeOptions = {}): void {
    createComposer({
      title: options.draftUID ? "viewer.editDraft" : "compose.newMessage",
      draft: {
        to: addressList(options.to),
        cc: addressList(options.cc),
        bcc: addressList(options.bcc),
        subject: options.subject ?? "",
        body: options.body ?? "",
        replyTo: options.replyTo,
        draftUID: options.draftUID,
        draftMailbox: options.draftMailbox,
      },
      attachments: [...(options.draftAttachments ?? [])],
    });
  }

  const replyTo = (email: SourceMessage) => void createReplyComposer({ email, mode: "reply" });
  const replyAll = (email: SourceMessage) => void createReplyComposer({ email, mode: "replyAll" });
  const forwardEmail = (email: SourceMessage) =>
    void createReplyComposer({ email, mode: "forward" });

  /** Minimises the composer; its draft and attachments stay until it is restored. */
  function minimize(id: string): void {
    const composer = getComposer(id);
    if (composer) composer.isMinimized = true;
  }

  function toggleComposerFullScreen(id: string): void {
    const composer = getComposer(id);
    if (composer) composer.isFullScreen = !composer.isFullScreen;
  }

  function updateDraft(id: string, fields: Partial<ComposerDraft>): void {
    const composer = getComposer(id);
    if (composer) Object.assign(composer.draft, fields);
  }

  /** Closes the composer; without an id the first one that is not minimised. */
  function closeComposer(id?: string): void {
    const target = id ?? visible.value[0]?.id;
    if (target) removeComposer(target);
  }

  function $reset(): void {
    resetComposers();
  }

  return {
    all,
    visible,
    minimized,
    openComposer,
    replyTo,
    replyAll,
    forwardEmail,
    minimize,
    toggleComposerFullScreen,
    updateDraft,
    closeComposer,
    $reset,
  };
});

// The registry is module state: a sign-out empties it whether or not a store is active.
registerCleanup("composeStore", resetComposers);
