// The page-wide attachment clipboard: the message list, the reader and the
// file views copy items into it, and a composer pastes them as staged
// attachments. Every item's bytes are staged as soon as it arrives.
import { computed, shallowRef } from "vue";
import { registerCleanup } from "../../../core/cleanup";
import { isImapFolder } from "../../../offline/folderKeys";
import { downloadBase64 } from "../../move/download";
import type { ComposerAttachment } from "../registry";
import {
  imapMessageBase64,
  imapPartsBase64,
  serverMessageUrl,
  serverPartUrl,
  storageFileUrl,
} from "./sources";
import { clearStagingStore, deleteStagedBlob, readStagedBlob, stageBytes } from "./stagingStore";

export interface ClipboardItem {
  filename: string;
  type: string;
  size: number;
  serverPath?: string;
  mailbox?: string;
  uid?: string;
  /** "" for a whole message. */
  partId?: string;
  stagedKey?: string;
  _materialized?: Promise<void>;
  _failed?: boolean;
}

const items = shallowRef<ClipboardItem[]>([]);

export const clipboardItems = computed(() => items.value);
export const clipboardCount = computed(() => items.value.length);
export const hasClipboardData = computed(() => items.value.length > 0);

const sameSource = (a: ClipboardItem, b: ClipboardItem) =>
  a.serverPath !== undefined
    ? a.serverPath === b.serverPath
    : a.mailbox === b.mailbox && a.uid === b.uid && a.partId === b.partId;

/** The item's bytes from its source, or null when there are none. */
async function resolveBytes(item: ClipboardItem): Promise<string | null> {
  if (item.serverPath !== undefined) return downloadBase64(storageFileUrl(item.serverPath));
  if (item.mailbox === undefined || item.uid === undefined) return null;
  const partId = item.partId ?? "";
  if (isImapFolder(item.mailbox)) {
    if (!partId) return imapMessageBase64(item.mailbox, item.uid);
    return (await imapPartsBase64(item.mailbox, item.uid, [partId])).get(partId) ?? null;
  }
  return downloadBase64(
    partId
      ? serverPartUrl(item.mailbox, item.uid, partId, item.filename)
      : serverMessageUrl(item.mailbox, item.uid),
  );
}

function fail(item: ClipboardItem, reason: unknown): void {
  item._failed = true;
  console.warn("[attachmentClipboard] staging failed for", item.filename, reason);
}

function materialize(item: ClipboardItem): ClipboardItem {
  if (item.stagedKey !== undefined) {
    item._materialized ??= Promise.resolve();
    return item;
  }
  item._materialized = resolveBytes(item)
    .then(async (bytes) => {
      if (!bytes) return fail(item, "no bytes");
      item.stagedKey = await stageBytes(bytes);
    })
    .catch((err: unknown) => fail(item, err));
  return item;
}

/** Deletes the staged bytes of items that left the clipboard, once their staging is over. */
function releaseStaged(gone: ClipboardItem[]): Promise<void> {
  return Promise.all(
    gone.map(async (item) => {
      await item._materialized;
      if (item.stagedKey === undefined) return;
      await deleteStagedBlob(item.stagedKey).catch((err: unknown) =>
        console.warn("[attachmentClipboard] deleting staged bytes failed:", err),
      );
    }),
  ).then(() => undefined);
}

/** Replaces the clipboard; the old items' staged bytes are deleted. */
export function copyAttachments(list: ClipboardItem[]): void {
  const gone = items.value;
  items.value = list.map((item) => materialize({ ...item }));
  void releaseStaged(gone);
}

/** Appends the items that are not there yet. */
export function addAttachments(list: ClipboardItem[]): void {
  const next = [...items.value];
  for (const item of list) {
    if (!next.some((known) => sameSource(known, item))) next.push(materialize({ ...item }));
  }
  items.value = next;
}

/**
 * Copies a composer attachment into the clipboard. A staged one has its bytes
 * staged again under a new key, after the old items' staged bytes are deleted.
 */
export async function copyComposerAttachment(entry: ComposerAttachment): Promise<void> {
  const base = { filename: entry.name, type: entry.type, size: entry.size };
  if (entry.stagedKey === undefined) {
    const partId = entry.isCompleteMessage ? "" : (entry.partId ?? "");
    const source =
      entry.serverPath !== undefined
        ? { serverPath: entry.serverPath }
        : { mailbox: entry.mailbox, uid: entry.uid, partId };
    copyAttachments([{ ...base, ...source }]);
    return;
  }
  const bytes = await readStagedBlob(entry.stagedKey);
  const gone = items.value;
  items.value = [];
  await releaseStaged(gone);
  items.value = [materialize({ ...base, stagedKey: await stageBytes(bytes) })];
}

/**
 * Takes every item and empties the clipboard; once their staging is over the
 * failed ones are dropped and the rest become staged attachments.
 */
export async function pasteAttachments(): Promise<ComposerAttachment[]> {
  const taken = items.value;
  items.value = [];
  await Promise.all(taken.map((item) => item._materialized ?? Promise.resolve()));
  const pasted: ComposerAttachment[] = [];
  for (const item of taken) {
    if (item._failed || item.stagedKey === undefined) {
      console.warn("[attachmentClipboard] dropping unmaterialised item:", item.filename);
      continue;
    }
    pasted.push({
      name: item.filename,
      size: item.size,
      type: item.type,
      stagedKey: item.stagedKey,
    });
  }
  return pasted;
}

registerCleanup("attachment-clipboard", async () => {
  items.value = [];
  await clearStagingStore();
});
