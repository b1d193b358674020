// Dragging messages, contacts, notes, tasks and files onto folders. The drag
// under way is shared by every caller: a row of the list starts it, a folder
// of the tree takes it.
import { computed, ref } from "vue";
import { formRequestBody, getZENROClient } from "../../core/client";
import { invalidateMailboxLayoutCaches } from "../../core/mailboxAdmin";
import { dispatchMove } from "../move/dispatchMove";
import type { MoveTarget } from "../move/types";
import { useMailStore } from "../store";

export type DragItemType = "message" | "contact" | "note" | "task" | "file";

export interface DragItem {
  type: DragItemType;
  uids?: string[];
  uid?: string;
  sourceFolder: string;
  /** An open handle of the source folder; without one the move opens its own. */
  sourceFolderHandle?: string;
  dragId?: string;
  [extra: string]: unknown;
}

export interface DropTarget {
  type: DragItemType;
  path: string;
  name: string;
  canAccept?: (item: DragItem) => boolean;
}

export interface DragDropCallbacks {
  onMoved?: (item: DragItem, target: DropTarget) => void;
  onError?: (error: unknown, item: DragItem, target: DropTarget) => void;
}

const MIME = "application/json";
const IMAP_PREFIX = "__imap__/";
const PAGE_CLASSES = ["message", "contact", "note", "task", "file"].map((t) => "dragging-" + t);

const currentDragItem = ref<DragItem | null>(null);
const isDragging = computed(() => currentDragItem.value !== null);
let dragCounter = 0;

export function createDropTarget(
  type: DragItemType,
  folder: { path: string; name: string },
  canAccept?: (item: DragItem) => boolean,
): DropTarget {
  return { type, path: folder.path, name: folder.name, canAccept };
}

const uidsOf = (item: DragItem): string[] =>
  item.uids ?? (item.uid !== undefined ? [String(item.uid)] : []);

/** Where a message drop goes: an IMAP mailbox for "__imap__/<account>/<mailbox>", else a server folder. */
export function moveTargetFor(path: string): MoveTarget {
  if (!path.startsWith(IMAP_PREFIX)) return { kind: "ovk", folder: path };
  const rest = path.slice(IMAP_PREFIX.length);
  const slash = rest.indexOf("/");
  if (slash <= 0 || slash === rest.length - 1) throw new Error("Invalid IMAP target path: " + path);
  return { kind: "imap", accountId: rest.slice(0, slash), mailbox: rest.slice(slash + 1) };
}

function elementOf(event: Event): HTMLElement | null {
  const el = event.currentTarget ?? event.target;
  return el instanceof HTMLElement ? el : null;
}

function clearMarks(): void {
  for (const el of document.querySelectorAll(".drag-over")) el.classList.remove("drag-over");
  for (const el of document.querySelectorAll(".dragging")) el.classList.remove("dragging");
  document.body.classList.remove(...PAGE_CLASSES);
}

function endDrag(): void {
  clearMarks();
  currentDragItem.value = null;
}

function readPayload(event: DragEvent): DragItem | null {
  const text = event.dataTransfer?.getData(MIME) ?? "";
  try {
    const item = JSON.parse(text) as DragItem;
    if (!item || typeof item !== "object" || typeof item.type !== "string") throw new Error(text);
    return item;
  } catch (err) {
    console.warn("[DragDrop] Unreadable drag data ignored:", err);
    return null;
  }
}

const accepts = (item: DragItem, target: DropTarget): boolean =>
  item.type === target.type && item.sourceFolder !== target.path;

/** Moves or copies non-message items on the server, opening the source folder when no handle came along. */
async function transferOnServer(
  op: "messageMove" | "messageCopy",
  item: DragItem,
  target: DropTarget,
): Promise<void> {
  const client = getZENROClient();
  let folder = item.sourceFolderHandle;
  const opened = !folder;
  if (!folder) {
    folder = client.createFolderHandle(item.sourceFolder);
    await client.request("folderOpen", { folder, mailbox: item.sourceFolder });
  }
  try {
    await client.request(op, {
      folder,
      targetMailbox: target.path,
      requestBody: formRequestBody({
        xmlList: uidsOf(item).map((uid) => ({ node: "UID", body: { text: uid } })),
      }),
    });
  } finally {
    if (opened) await client.request("folderClose", { folder }).catch(() => undefined);
  }
  invalidateMailboxLayoutCaches();
}

async function transfer(
  operation: "move" | "copy",
  item: DragItem,
  target: DropTarget,
): Promise<void> {
  if (item.type !== "message") {
    await transferOnServer(operation === "move" ? "messageMove" : "messageCopy", item, target);
    return;
  }
  const destination = moveTargetFor(target.path);
  const uids = uidsOf(item);
  await dispatchMove(
    uids.map((uid) => ({ uid, folder: item.sourceFolder })),
    destination,
    { operation },
  ).done;
  if (operation !== "move") return;
  const mail = useMailStore();
  const moved = new Set(uids);
  mail.setSelected([...mail.selectedIds].filter((uid) => !moved.has(uid)));
}

export function useDragDrop(callbacks: DragDropCallbacks = {}) {
  function startDrag(event: DragEvent, item: DragItem): void {
    const dragged: DragItem = { ...item, dragId: `drag-${Date.now()}-${++dragCounter}` };
    currentDragItem.value = dragged;
    if (event.dataTransfer) {
      event.dataTransfer.setData(MIME, JSON.stringify(dragged));
      event.dataTransfer.effectAllowed = "move";
    }
    elementOf(event)?.classList.add("dragging");
    document.body.classList.add("dragging-" + item.type);
  }

  function handleDragOver(event: DragEvent, target: DropTarget): void {
    const item = currentDragItem.value;
    if (!item || !accepts(item, target)) return;
    if (target.canAccept && !target.canAccept(item)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "move";
    elementOf(event)?.classList.add("drag-over");
  }

  function handleDragLeave(event: DragEvent): void {
    elementOf(event)?.classList.remove("drag-over");
  }

  async function handleDrop(event: DragEvent, target: DropTarget): Promise<void> {
    event.preventDefault();
    elementOf(event)?.classList.remove("drag-over");
    const item = currentDragItem.value ?? readPayload(event);
    endDrag();
    if (!item || !accepts(item, target)) return;
    try {
      await transfer("move", item, target);
      callbacks.onMoved?.(item, target);
    } catch (err) {
      callbacks.onError?.(err, item, target);
    }
  }

  function setupGlobalListeners(): () => void {
    document.addEventListener("dragend", endDrag);
    return () => document.removeEventListener("dragend", endDrag);
  }

  return {
    currentDragItem,
    isDragging,
    startDrag,
    endDrag,
    handleDragOver,
    handleDragLeave,
    handleDrop,
    moveItems: (item: DragItem, target: DropTarget) => transfer("move", item, target),
    copyItems: (item: DragItem, target: DropTarget) => transfer("copy", item, target),
    setupGlobalListeners,
  };
}
