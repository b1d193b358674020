// Stand-in until the contacts store lands: the loads the main layout starts.
import { defineStore } from "pinia";

export const useContactsStore = defineStore("contacts", () => {
  async function loadFolders(): Promise<void> {}
  async function loadContacts(): Promise<void> {}
  return { loadFolders, loadContacts };
});
