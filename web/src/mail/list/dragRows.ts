// Dragging rows out of the list: which messages go, the payloads, and the
// small label that follows the pointer.
import type { DragItem } from "../labels/dragDrop";
import type { ListRow } from "./rows";

export const EMAILS_DRAG_TYPE = "application/x-norva-emails";
const IMAGE_TEXT_MAX = 48;

/** A selected row drags the whole selection, another row only itself. */
export function draggedUids(row: ListRow, selected: ReadonlySet<string>): string[] {
  return selected.has(row.uid) ? [...selected] : [row.uid];
}

export function dragItem(uids: readonly string[], sourceFolder: string, handle?: string): DragItem {
  const item: DragItem = { type: "message", uid: uids[0] ?? "", sourceFolder };
  if (uids.length > 1) item.uids = [...uids];
  if (handle !== undefined) item.sourceFolderHandle = handle;
  return item;
}

export function emailsPayload(rows: readonly ListRow[]): string {
  return JSON.stringify(rows.map((r) => ({ uid: r.uid, subject: r.subject, size: r.size })));
}

export function dragImageText(count: number, subject: string): string {
  if (count > 1) return `${count} mails`;
  return (subject || "(no subject)").slice(0, IMAGE_TEXT_MAX);
}

/** Puts the label on the drag; it is built off-screen and removed right after. */
export function setDragImage(event: DragEvent, text: string): void {
  const box = document.createElement("div");
  // Text content: a subject holding markup shows as text.
  box.textContent = text;
  Object.assign(box.style, {
    position: "absolute",
    top: "-1000px",
    left: "-1000px",
    padding: "6px 12px",
    background: "#3b82f6",
    color: "white",
    borderRadius: "6px",
    font: "500 12px system-ui,sans-serif",
    boxShadow: "0 2px 6px rgba(0,0,0,0.25)",
    whiteSpace: "nowrap",
  });
  box.className = "email-drag-image";
  document.body.appendChild(box);
  event.dataTransfer?.setDragImage(box, 10, 10);
  setTimeout(() => box.remove(), 0);
}
