// Stand-in until the composer registry lands: the open composers and the
// operations the main layout's composer windows call.
import { defineStore } from "pinia";
import { ref } from "vue";

export interface DraftFields {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
  replyTo?: string;
  forwardAttachments?: unknown[];
  markSource?: unknown;
  draftUID?: string;
  draftMailbox?: string;
}

export interface ComposerEntry {
  id: string;
  title: string;
  isFullScreen: boolean;
  isMinimized: boolean;
  draft: DraftFields;
}

let nextId = 1;

export const useComposeStore = defineStore("compose", () => {
  const all = ref<ComposerEntry[]>([]);

  const find = (id: string) => all.value.find((c) => c.id === id);

  function openComposer(): void {
    all.value.push({
      id: `composer-${nextId++}`,
      title: "New Email",
      isFullScreen: false,
      isMinimized: false,
      draft: { to: "", cc: "", bcc: "", subject: "", body: "" },
    });
  }

  function closeComposer(id: string): void {
    all.value = all.value.filter((c) => c.id !== id);
  }

  function minimize(id: string): void {
    const composer = find(id);
    if (composer) composer.isMinimized = !composer.isMinimized;
  }

  function toggleComposerFullScreen(id: string): void {
    const composer = find(id);
    if (composer) composer.isFullScreen = !composer.isFullScreen;
  }

  function updateDraft(id: string, changes: Partial<DraftFields>): void {
    const composer = find(id);
    if (composer) Object.assign(composer.draft, changes);
  }

  return { all, openComposer, closeComposer, minimize, toggleComposerFullScreen, updateDraft };
});
