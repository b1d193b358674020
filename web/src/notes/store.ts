// Stand-in until the notes store lands: the load the main layout starts.
import { defineStore } from "pinia";

export const useNotesStore = defineStore("notes", () => {
  async function loadFolders(): Promise<void> {}
  return { loadFolders };
});
