// File types, icons, the save-to-files dialog and the viewing of fetched
// bytes: what the mail, files, notes and tasks views share about files.
export {
  canOpenInCollaboraByExtension,
  canPreview,
  getExtension,
  getFileIconColors,
  isImage,
  type ColorTriple,
} from "./fileTypes";
export { default as FileIcon } from "./FileIcon.vue";
export { showFileSaveDialog, type FileSaveResult } from "./showFileSaveDialog";
export { viewFetchedBytes, viewingOf, type Viewing, type ViewingMode } from "./viewFetchedBytes";
