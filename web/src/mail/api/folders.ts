// Folder handles on the server: opening a mailbox once and sharing the open
// among concurrent callers, remembering what the open reported, and closing
// or forgetting handles when the session changes.

import { registerCleanup } from "../../core/cleanup";
import { formRequestBody, getZENROClient, type RequestParams } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { getMailboxSort } from "../../core/prefs";
import { provideClientServices } from "../../core/services";
import type { ZENROElement } from "../../core/xml";

export interface OpenFolderInfo {
  handle: string;
  mailbox: string;
  uidValidity: number;
  messageCount: number;
  syncID?: string;
}

export interface OpenHandle {
  handle: string;
  mailbox: string;
}

/** The fields every open asks for, in this order. */
export const LIST_FIELDS = [
  "FLAGS",
  "E-From",
  "E-To",
  "E-Cc",
  "E-Bcc",
  "Subject",
  "INTERNALDATE",
  "SIZE",
  "X-Color",
  "Content-Type",
  "Message-ID",
] as const;

const RETRY_DELAY_MS = 50;

const handles = new Map<string, OpenHandle>();
const infos = new Map<string, OpenFolderInfo>();
const inFlight = new Map<string, Promise<OpenFolderInfo>>();

export function folderOpenParams(mailbox: string, handle: string): RequestParams {
  const sort = getMailboxSort(mailbox);
  return {
    mailbox,
    folder: handle,
    sortField: sort.field,
    sortOrder: sort.order,
    requestBody: formRequestBody({
      xmlList: LIST_FIELDS.map((field) => ({ node: "field", body: { text: field } })),
    }),
  };
}

/** What the "init" report of an open says, with the unseen count when given. */
export function readInitReport(
  data: ZENROElement[],
  mailbox: string,
  handle: string,
): { info: OpenFolderInfo; unseen?: number } {
  const init = data.find((e) => e._tagName === "folderReport" && e.mode === "init");
  const info: OpenFolderInfo = { handle, mailbox, uidValidity: 0, messageCount: 0 };
  if (!init) return { info };
  info.uidValidity = Number(init.UIDValidity) || 0;
  if (typeof init.messages === "string") info.messageCount = Number(init.messages) || 0;
  if (typeof init.syncID === "string") info.syncID = init.syncID;
  const unseen = typeof init.unseen === "string" ? Number(init.unseen) || 0 : undefined;
  return { info, unseen };
}

/** Keeps an opened folder and tells the views its counts when there are any. */
export function rememberOpen(info: OpenFolderInfo, unseen?: number): void {
  handles.set(info.mailbox, { handle: info.handle, mailbox: info.mailbox });
  infos.set(info.mailbox, info);
  if (info.messageCount > 0 || unseen !== undefined) {
    window.dispatchEvent(
      new CustomEvent("norva:folder-report", {
        detail: { folder: info.mailbox, messageCount: info.messageCount, unseenCount: unseen },
      }),
    );
  }
}

const closeQuietly = (handle: string) =>
  getZENROClient()
    .request("folderClose", { folder: handle })
    .then(
      () => undefined,
      () => undefined,
    );

const isAlreadyOpen = (err: unknown) => /already (been )?opened/.test(getErrorMessage(err, ""));

async function open(mailbox: string, force: boolean): Promise<OpenFolderInfo> {
  const client = getZENROClient();
  const current = handles.get(mailbox);
  if (force && current) {
    await closeQuietly(current.handle);
    handles.delete(mailbox);
  }
  const handle = client.createFolderHandle(mailbox);
  let data: ZENROElement[];
  try {
    ({ data } = await client.request("folderOpen", folderOpenParams(mailbox, handle)));
  } catch (err) {
    if (!isAlreadyOpen(err)) throw err;
    // The server still holds the handle from an earlier open: release it and try once more.
    await closeQuietly(handle);
    await new Promise((resolve) => setTimeout(resolve, RETRY_DELAY_MS));
    ({ data } = await client.request("folderOpen", folderOpenParams(mailbox, handle)));
  }
  const { info, unseen } = readInitReport(data, mailbox, handle);
  rememberOpen(info, unseen);
  return info;
}

export function openFolderWithMeta(mailbox: string, force = false): Promise<OpenFolderInfo> {
  if (!force) {
    const known = infos.get(mailbox);
    if (known && handles.has(mailbox)) return Promise.resolve(known);
    const pending = inFlight.get(mailbox);
    if (pending) return pending;
  }
  const pending = open(mailbox, force).finally(() => {
    if (inFlight.get(mailbox) === pending) inFlight.delete(mailbox);
  });
  inFlight.set(mailbox, pending);
  return pending;
}

export async function openFolder(mailbox: string): Promise<string> {
  return handles.get(mailbox)?.handle ?? (await openFolderWithMeta(mailbox)).handle;
}

export function getFolderInfo(mailbox: string): OpenFolderInfo | undefined {
  return infos.get(mailbox);
}

export async function closeFolder(mailbox: string): Promise<void> {
  const current = handles.get(mailbox);
  if (!current) return;
  await getZENROClient().request("folderClose", { folder: current.handle });
  handles.delete(mailbox);
  infos.delete(mailbox);
}

export async function closeAllFolders(): Promise<void> {
  for (const { handle, mailbox } of handles.values()) {
    try {
      await getZENROClient().request("folderClose", { folder: handle });
    } catch (err) {
      console.error("[mailApi] closing", mailbox, "failed:", err);
    }
  }
  handles.clear();
}

/** Releases the handles a resumed session may still hold on the server. */
export async function closeStaleSessionHandles(mailboxes: string[]): Promise<void> {
  for (const mailbox of mailboxes) await closeQuietly(getZENROClient().createFolderHandle(mailbox));
}

export function clearFolderCache(): void {
  handles.clear();
  infos.clear();
  inFlight.clear();
}

export function getOpenFolders(): ReadonlyMap<string, OpenHandle> {
  return handles;
}

export function getFolderInfoSnapshot(): Array<{ folder: string; messageCount: number }> {
  return Array.from(infos.values(), (info) => ({
    folder: info.mailbox,
    messageCount: info.messageCount,
  }));
}

registerCleanup("mail", clearFolderCache);
provideClientServices({ getOpenFolders: () => handles.keys(), clearFolderCache });
