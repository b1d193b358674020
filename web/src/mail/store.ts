// Stand-in until the mail store lands: what the main layout and its status
// centre read of it, with the same names and shapes.
import { defineStore } from "pinia";
import { ref } from "vue";

export interface MailboxRef {
  name?: string;
  path?: string;
}

export const useMailStore = defineStore("mail", () => {
  /** "syncing" while folders synchronise, "error" after a failed sync. */
  const syncStatus = ref("");
  const currentMailbox = ref<MailboxRef | null>(null);
  const currentFolder = ref("INBOX");

  async function loadMailboxes(): Promise<void> {}

  return { syncStatus, currentMailbox, currentFolder, loadMailboxes };
});
