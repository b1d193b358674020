// The browser's attachment cache: the bytes and their encoded name, type and
// size in the "attachments" store, up to 10 MiB per attachment.
import { decryptData, encryptData, getEncryptedUsername } from "./cacheUser";
import { deleteUserRecords, openCacheDB, userStore } from "./database";
import { eachCursor, requestResult, transactionDone } from "./idb";

export const MAX_CACHED_ATTACHMENT = 10 * 1024 * 1024;
const STORE = "attachments";

interface AttachmentRecord {
  username: string;
  folder: string;
  uid: string;
  partId: string;
  encryptedMeta: string;
  data: Uint8Array;
  cachedAt: number;
}

interface AttachmentMeta {
  filename: string;
  type: string;
  size: number;
}

export interface CachedAttachment extends AttachmentMeta {
  folder: string;
  uid: string;
  partId: string;
  data: Blob;
  cachedAt: number;
  username: string;
}

const key = (user: string, folder: string, uid: string | number, partId: string) => [
  user,
  folder,
  String(uid),
  partId,
];

export async function cacheAttachment(
  folder: string,
  uid: string | number,
  partId: string,
  filename: string,
  type: string,
  blob: Blob,
): Promise<void> {
  if (blob.size > MAX_CACHED_ATTACHMENT) return;
  try {
    const data = new Uint8Array(await blob.arrayBuffer());
    const open = await userStore(STORE, "readwrite");
    if (!open) return;
    const record: AttachmentRecord = {
      username: open.user,
      folder,
      uid: String(uid),
      partId,
      encryptedMeta: encryptData({ filename, type, size: blob.size }),
      data,
      cachedAt: Date.now(),
    };
    open.store.put(record);
    await transactionDone(open.tx);
  } catch (err) {
    console.warn("[Cache] attachment not cached:", err);
  }
}

export async function getCachedAttachment(
  folder: string,
  uid: string | number,
  partId: string,
): Promise<CachedAttachment | null> {
  const open = await userStore(STORE, "readonly");
  if (!open) return null;
  const record = (await requestResult(open.store.get(key(open.user, folder, uid, partId)))) as
    AttachmentRecord | undefined;
  const meta = record && decryptData<AttachmentMeta>(record.encryptedMeta);
  if (!record || !meta) return null;
  return {
    folder,
    uid: record.uid,
    partId,
    filename: meta.filename,
    type: meta.type,
    size: meta.size,
    data: new Blob([record.data as Uint8Array<ArrayBuffer>], { type: meta.type }),
    cachedAt: record.cachedAt,
    username: open.user,
  };
}

export async function hasAttachment(
  folder: string,
  uid: string | number,
  partId: string,
): Promise<boolean> {
  const open = await userStore(STORE, "readonly");
  if (!open) return false;
  return (await requestResult(open.store.count(key(open.user, folder, uid, partId)))) > 0;
}

export async function removeCachedAttachment(
  folder: string,
  uid: string | number,
  partId: string,
): Promise<void> {
  const open = await userStore(STORE, "readwrite");
  if (!open) return;
  open.store.delete(key(open.user, folder, uid, partId));
  await transactionDone(open.tx);
}

export async function removeEmailAttachments(folder: string, uid: string | number): Promise<void> {
  const open = await userStore(STORE, "readwrite");
  if (!open) return;
  // [] sorts after every part id.
  const prefix = [open.user, folder, String(uid)];
  open.store.delete(IDBKeyRange.bound(prefix, [...prefix, []]));
  await transactionDone(open.tx);
}

export async function getAttachmentCacheStats(): Promise<{ count: number; totalSize: number }> {
  const stats = { count: 0, totalSize: 0 };
  const open = await userStore(STORE, "readonly");
  if (!open) return stats;
  const request = open.store.index("by_username").openCursor(IDBKeyRange.only(open.user));
  await eachCursor(request, (cursor) => {
    stats.count++;
    stats.totalSize += (cursor.value as AttachmentRecord).data.byteLength;
  });
  return stats;
}

export async function clearAttachmentCache(): Promise<void> {
  const user = getEncryptedUsername();
  if (user === null) return;
  await deleteUserRecords(await openCacheDB(), [STORE], user);
}
