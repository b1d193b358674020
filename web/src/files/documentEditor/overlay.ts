// The editor's overlay: header, buttons and the frame. Texts enter the markup
// escaped; the editor address is set as the frame's property.
import { escapeXml } from "../../core/xml";

export interface OverlayActions {
  minimize(): void;
  save(): void;
  saveAs(): void;
  close(): void;
  focus(): void;
}

export interface OverlayParts {
  overlay: HTMLElement;
  frame: HTMLIFrameElement;
  status: HTMLElement;
  name: HTMLElement;
  icon: HTMLElement;
  saveButton: HTMLButtonElement | null;
  saveAsButton: HTMLButtonElement;
}

const PAGE_ICON = "\u{1F4C4}";
const CLIP_ICON = "\u{1F4CE}";

export function buildOverlay(
  sessionId: string,
  fileName: string,
  options: { readOnly: boolean; isAttachment: boolean },
  actions: OverlayActions,
): OverlayParts {
  const overlay = document.createElement("div");
  overlay.className = "collabora-overlay";
  overlay.dataset.session = sessionId;
  overlay.innerHTML =
    `<div class="collabora-header">` +
    `<span class="collabora-icon"></span>` +
    `<span class="collabora-name"></span>` +
    `<span class="collabora-status">Loading...</span>` +
    `<span class="collabora-buttons">` +
    `<button type="button" data-action="minimize">\u25BC Minimize</button>` +
    `<button type="button" data-action="saveAs"></button>` +
    `<button type="button" data-action="close">Close</button>` +
    `</span></div>`;
  const frame = document.createElement("iframe");
  frame.className = "collabora-frame";
  frame.setAttribute("allow", "clipboard-read; clipboard-write");
  overlay.appendChild(frame);
  const part = <T>(selector: string) => overlay.querySelector(selector) as T;
  const parts: OverlayParts = {
    overlay,
    frame,
    status: part<HTMLElement>(".collabora-status"),
    name: part<HTMLElement>(".collabora-name"),
    icon: part<HTMLElement>(".collabora-icon"),
    saveButton: null,
    saveAsButton: part<HTMLButtonElement>('[data-action="saveAs"]'),
  };
  setHeader(parts, fileName, options);
  overlay.addEventListener("mousedown", () => actions.focus());
  overlay.querySelector(".collabora-buttons")!.addEventListener("click", (event) => {
    const action = (event.target as HTMLElement).closest("button")?.dataset.action;
    if (action === "minimize") actions.minimize();
    else if (action === "save") actions.save();
    else if (action === "saveAs") actions.saveAs();
    else if (action === "close") actions.close();
  });
  return parts;
}

/** Shows the name and kind of the document; Save is there only while it may be written. */
export function setHeader(
  parts: OverlayParts,
  fileName: string,
  options: { readOnly: boolean; isAttachment: boolean },
): void {
  parts.name.innerHTML = escapeXml(fileName);
  parts.icon.textContent = options.isAttachment ? CLIP_ICON : PAGE_ICON;
  parts.saveAsButton.textContent = options.isAttachment ? "Save to Files..." : "Save As";
  if (options.readOnly) {
    parts.saveButton?.remove();
    parts.saveButton = null;
  } else if (!parts.saveButton) {
    parts.saveButton = document.createElement("button");
    parts.saveButton.type = "button";
    parts.saveButton.dataset.action = "save";
    parts.saveButton.textContent = "Save";
    parts.saveAsButton.before(parts.saveButton);
  }
}

export const EDITOR_STYLE = `
.collabora-overlay{position:fixed;inset:0;display:flex;flex-direction:column;background:#fff;box-shadow:0 0 24px rgba(0,0,0,.35)}
.collabora-header{display:flex;align-items:center;gap:10px;padding:6px 12px;background:#2b579a;color:#fff;font:14px sans-serif}
.collabora-name{font-weight:600}
.collabora-status{opacity:.85;font-size:12px}
.collabora-buttons{margin-left:auto;display:flex;gap:6px}
.collabora-buttons button{background:rgba(255,255,255,.15);color:#fff;border:1px solid rgba(255,255,255,.4);border-radius:4px;padding:3px 10px;cursor:pointer}
.collabora-frame{flex:1;border:0;width:100%}
.collabora-tabs{position:fixed;left:12px;bottom:0;display:flex;gap:6px;z-index:99999;font:13px sans-serif}
.collabora-tabs:empty{display:none}
.collabora-tab{display:flex;align-items:center;gap:6px;max-width:260px;padding:5px 8px;background:#fff;border:1px solid #c8c8c8;border-bottom:0;border-radius:6px 6px 0 0;box-shadow:0 -1px 4px rgba(0,0,0,.15);cursor:pointer}
.collabora-tab-title{overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.collabora-tab-icon{display:inline-flex;align-items:center;justify-content:center;width:20px;height:20px;border-radius:3px;font-size:7px;font-weight:700;color:#fff}
.collabora-tab-close{border:0;background:none;cursor:pointer;font-size:14px}
`;
