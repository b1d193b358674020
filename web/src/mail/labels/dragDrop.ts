// Dragging items of the mail view onto folders: the drag source's side.
import { ref, shallowRef } from "vue";

export type DragItemType = "message" | "contact" | "note" | "task" | "file";

export interface DragItem {
  type: DragItemType;
  uid?: string;
  uids?: string[];
  sourceFolder: string;
  sourceFolderHandle?: string;
  dragId?: string;
  [key: string]: unknown;
}

const DRAG_TYPES: readonly DragItemType[] = ["message", "contact", "note", "task", "file"];

const currentDragItem = shallowRef<DragItem | null>(null);
const isDragging = ref(false);
let dragCounter = 0;

function startDrag(event: DragEvent, item: DragItem): void {
  dragCounter += 1;
  const started = { ...item, dragId: `drag-${Date.now()}-${dragCounter}` };
  currentDragItem.value = started;
  isDragging.value = true;
  if (event.dataTransfer) {
    event.dataTransfer.setData("application/json", JSON.stringify(started));
    event.dataTransfer.effectAllowed = "move";
  }
  (event.target as HTMLElement | null)?.classList?.add("dragging");
  document.body.classList.add(`dragging-${item.type}`);
}

function endDrag(): void {
  for (const el of document.querySelectorAll(".drag-over")) el.classList.remove("drag-over");
  for (const el of document.querySelectorAll(".dragging")) el.classList.remove("dragging");
  for (const type of DRAG_TYPES) document.body.classList.remove(`dragging-${type}`);
  currentDragItem.value = null;
  isDragging.value = false;
}

export function useDragDrop(
  handlers: {
    onMoved?: (item: DragItem, target: unknown) => void;
    onError?: (error: unknown, item: DragItem, target: unknown) => void;
  } = {},
) {
  void handlers;
  return { currentDragItem, isDragging, startDrag, endDrag };
}
