// Turns the server's asynchronous `mailboxModified` and `folderReport` items
// into a window event and per-folder callbacks, and syncs a registered
// folder when the server only says that it changed.
import { registerCleanup } from "../../core/cleanup";
import { getZENROClient, peekZENROClient } from "../../core/client";
import { processFolderReportItem, processFolderSyncResponse } from "../../core/engine";
import type { ZENROElement } from "../../core/xml";

export interface FolderChange {
  uid: string;
  mode: string;
  data: unknown;
}

export interface FolderSyncCallbacks {
  onAdded?: (change: FolderChange) => void;
  onRemoved?: (uid: string) => void;
  onUpdated?: (change: FolderChange) => void;
}

export interface MailboxModifiedDetail {
  mailbox: string;
  messages?: number;
  unseen?: number;
}

interface Registration {
  handle: string;
  mailbox: string;
  callbacks: FolderSyncCallbacks;
  syncTimer: ReturnType<typeof setTimeout> | null;
  syncPending: boolean;
  /** A notification came while a sync ran: one more sync follows it. */
  syncAgain: boolean;
}

export const SYNC_DELAY_MS = 200;
export const SYNC_LIMIT = 300;

const registrations = new Map<string, Registration>();
let subscription: { client: object; remove: Array<() => void> } | null = null;

function count(value: unknown): number | undefined {
  if (typeof value !== "string" || value.trim() === "") return undefined;
  const n = Number(value);
  return Number.isInteger(n) ? n : undefined;
}

function onMailboxItem(item: ZENROElement): void {
  const detail: MailboxModifiedDetail = {
    mailbox: typeof item.mailbox === "string" ? item.mailbox : "",
    messages: count(item.Messages),
    unseen: count(item.Unseen),
  };
  window.dispatchEvent(new CustomEvent("mailboxModified", { detail }));
}

function dispatch(reg: Registration, mode: string, uid: string, data: unknown): void {
  try {
    if (mode === "notify") scheduleSync(reg);
    else if (mode === "added") reg.callbacks.onAdded?.({ uid, mode, data });
    else if (mode === "removed") reg.callbacks.onRemoved?.(uid);
    else if (mode === "updated" || mode === "attrsUpdated")
      reg.callbacks.onUpdated?.({ uid, mode, data });
  } catch (err) {
    console.error(`[FolderEvents] ${mode} callback of ${reg.mailbox} failed:`, err);
  }
}

function onFolderReport(item: ZENROElement): void {
  const reg = typeof item.folder === "string" ? registrations.get(item.folder) : undefined;
  if (!reg) return;
  const { mode, uid } = JSON.parse(processFolderReportItem(JSON.stringify(item))) as FolderChange;
  dispatch(reg, mode, uid, item);
}

async function runSync(reg: Registration): Promise<void> {
  if (reg.syncPending) {
    reg.syncAgain = true;
    return;
  }
  reg.syncPending = true;
  try {
    const { data } = await getZENROClient().request("folderSync", {
      folder: reg.handle,
      limit: SYNC_LIMIT,
    });
    const changes = JSON.parse(processFolderSyncResponse(JSON.stringify(data))) as FolderChange[];
    for (const { mode, uid, data: element } of changes) {
      if (registrations.get(reg.handle) !== reg) break;
      if (mode !== "notify") dispatch(reg, mode, uid, element);
    }
  } catch (err) {
    console.error(`[FolderEvents] folderSync of ${reg.mailbox} failed:`, err);
  } finally {
    reg.syncPending = false;
  }
  if (reg.syncAgain && registrations.get(reg.handle) === reg) {
    reg.syncAgain = false;
    scheduleSync(reg);
  }
}

function scheduleSync(reg: Registration): void {
  if (reg.syncTimer !== null) clearTimeout(reg.syncTimer);
  reg.syncTimer = setTimeout(() => {
    reg.syncTimer = null;
    void runSync(reg);
  }, SYNC_DELAY_MS);
}

function unsubscribe(): void {
  subscription?.remove.forEach((remove) => remove());
  subscription = null;
}

/** Subscribes to the current client's items (again after a new sign-in). */
function installHandlers(): void {
  const client = peekZENROClient();
  if (!client || subscription?.client === client) return;
  unsubscribe();
  subscription = {
    client,
    remove: [
      client.onAsync("folderReport", onFolderReport),
      client.onAsync("mailboxModified", onMailboxItem),
    ],
  };
}

export function onMailboxModified(
  callback: (mailbox: string, messages?: number, unseen?: number) => void,
): () => void {
  installHandlers();
  const listener = (event: Event) => {
    const { mailbox, messages, unseen } = (event as CustomEvent<MailboxModifiedDetail>).detail;
    callback(mailbox, messages, unseen);
  };
  window.addEventListener("mailboxModified", listener);
  return () => window.removeEventListener("mailboxModified", listener);
}

export function registerFolderSync(
  handle: string,
  mailbox: string,
  callbacks: FolderSyncCallbacks,
): () => void {
  installHandlers();
  const previous = registrations.get(handle);
  if (previous?.syncTimer) clearTimeout(previous.syncTimer);
  const reg: Registration = {
    handle,
    mailbox,
    callbacks,
    syncTimer: null,
    syncPending: false,
    syncAgain: false,
  };
  registrations.set(handle, reg);
  return () => {
    if (registrations.get(handle) !== reg) return;
    if (reg.syncTimer !== null) clearTimeout(reg.syncTimer);
    registrations.delete(handle);
  };
}

export function triggerFolderSync(handle: string): void {
  const reg = registrations.get(handle);
  if (reg) scheduleSync(reg);
}

export function cleanupFolderSync(): void {
  for (const reg of registrations.values()) {
    if (reg.syncTimer !== null) clearTimeout(reg.syncTimer);
  }
  registrations.clear();
  unsubscribe();
}

registerCleanup("folderSync", cleanupFolderSync);
