// Stand-in until the external IMAP accounts store lands: the accounts and the
// mode switch the main layout uses, with the same names and shapes.
import { defineStore } from "pinia";
import { ref } from "vue";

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

  async function init(): Promise<void> {}

  function selectAccount(id: string): void {
    activeAccountId.value = id;
    isImapMode.value = true;
  }

  function exitImapMode(): void {
    isImapMode.value = false;
  }

  return { accounts, isImapMode, activeAccountId, init, selectAccount, exitImapMode };
});
