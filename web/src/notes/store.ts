// Stand-in until the notes store lands: the load the main layout starts and
// the saves the offline journal watches, which cannot reach the server yet.
import { defineStore } from "pinia";

export const useNotesStore = defineStore("notes", () => {
  async function loadFolders(): Promise<void> {}
  async function createNote(_note: Record<string, unknown>): Promise<string> {
    throw new Error("Notes cannot be saved yet");
  }
  async function updateNote(_id: string, _note: Record<string, unknown>): Promise<void> {
    throw new Error("Notes cannot be saved yet");
  }
  return { loadFolders, createNote, updateNote };
});
