// Document editing through WOPI as the rest of the front end calls it.
import { registerCleanup } from "../core/cleanup";
import {
  clearWopiRegistration,
  onCollaboraEnabled,
  resetCollaboraConfig,
} from "./documentEditor/config";
import { closeSession, restoreSession } from "./documentEditor/editors";
import { EDITOR_STYLE } from "./documentEditor/overlay";
import { sessions } from "./documentEditor/sessionState";
import { installTabsBar } from "./documentEditor/tabsBar";

export {
  canOpenInCollabora,
  clearWopiRegistration,
  initCollabora,
  isCollaboraEnabled,
  setWopiCredentials,
  wopiRegistration,
} from "./documentEditor/config";
export {
  openAttachmentInCollabora,
  openFileInCollabora,
  openUrlInCollabora,
} from "./documentEditor/editors";

let styled = false;

onCollaboraEnabled(() => {
  if (!styled) {
    styled = true;
    const style = document.createElement("style");
    style.textContent = EDITOR_STYLE;
    document.head.appendChild(style);
  }
  installTabsBar({ restore: restoreSession, close: (id) => void closeSession(id) });
});

registerCleanup("document-editing", () => {
  for (const id of [...sessions.keys()]) void closeSession(id);
  clearWopiRegistration();
  resetCollaboraConfig();
});
