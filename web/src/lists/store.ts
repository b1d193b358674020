// Stand-in until the mailing-lists store lands: the lists the user
// administers, which add the sidebar's "lists" entry.
import { defineStore } from "pinia";
import { ref } from "vue";

export interface MailingList {
  name: string;
}

export const useMailingListsStore = defineStore("mailingLists", () => {
  const lists = ref<MailingList[]>([]);
  async function loadLists(): Promise<void> {}
  return { lists, loadLists };
});
