// The file-type icons on a bare page, with hooks that open the save-to-files
// dialog and show fetched bytes the way the views do.
import { createApp, h } from "vue";
import { FileIcon, showFileSaveDialog, viewFetchedBytes } from "../../src/files/fileTypes";
import type { FileSaveResult } from "../../src/files/fileTypes";
import { hold, listed, release } from "./storage";

const ICONS = [
  "report.pdf",
  "Letter.docx",
  "budget.xlsx",
  "deck.pptx",
  "photo.jpg",
  "song.mp3",
  "archive.tar.gz",
  "model.jsonld",
  "Makefile",
  "folder",
];
createApp({
  render: () => ICONS.map((filename) => h(FileIcon, { filename, size: 48 })),
}).mount("#icons");

const state = {
  result: undefined as FileSaveResult | null | undefined,
  listed,
  hold,
  release,
  open(defaultName: string, title: string): void {
    state.result = undefined;
    void showFileSaveDialog(defaultName, title).then((result) => (state.result = result));
  },
  view(text: string, name: string, type: string): string {
    return viewFetchedBytes(new Blob([text]), name, type).url;
  },
};
(window as unknown as { fileTypes: typeof state }).fileTypes = state;
