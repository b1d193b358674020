// Stand-in until the external IMAP accounts store lands: the accounts, the
// mode switch and the open account's tree and mailbox, with the same names
// and shapes.
import { defineStore } from "pinia";
import { computed, ref } from "vue";
import type { ImapMailbox } from "./imap/types";

export interface ImapAccount {
  id: string;
  name: string;
  email: string;
  imap_host: string;
}

export const useImapStore = defineStore("imap", () => {
  const accounts = ref<ImapAccount[]>([]);
  const isImapMode = ref(false);
  const activeAccountId = ref<string | null>(null);
  const activeMailbox = ref<string | null>(null);
  const mailboxes = ref<ImapMailbox[]>([]);
  const activeAccount = computed(
    () => accounts.value.find((account) => account.id === activeAccountId.value) ?? null,
  );

  async function init(): Promise<void> {}

  function selectAccount(id: string): void {
    activeAccountId.value = id;
    isImapMode.value = true;
  }

  function exitImapMode(): void {
    isImapMode.value = false;
  }

  return {
    accounts,
    isImapMode,
    activeAccountId,
    activeAccount,
    activeMailbox,
    mailboxes,
    init,
    selectAccount,
    exitImapMode,
  };
});
