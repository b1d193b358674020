// The save-to-files dialog as a promise: it mounts its own small application
// and takes it down once the closing fade has run.
import { createApp } from "vue";
import FileSaveDialog from "./FileSaveDialog.vue";

export interface FileSaveResult {
  folder: string;
  filename: string;
  fullPath: string;
}

const REMOVE_AFTER_MS = 200;

/** Resolves with the chosen folder, name and full path, or null when cancelled. */
export function showFileSaveDialog(
  defaultName: string,
  title: string,
): Promise<FileSaveResult | null> {
  return new Promise((resolve) => {
    const host = document.createElement("div");
    document.body.appendChild(host);
    const app = createApp(FileSaveDialog, {
      defaultName,
      title,
      onClose(result: FileSaveResult | null) {
        resolve(result);
        setTimeout(() => {
          app.unmount();
          host.remove();
        }, REMOVE_AFTER_MS);
      },
    });
    app.mount(host);
  });
}
