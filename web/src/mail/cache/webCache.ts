// The browser's cache of summaries, bodies and folder metadata in
// "norva-cache". Every operation is a no-op (reads are empty) without a
// cache user.
import { fixEmailDate } from "../../core/engine";
import { decryptData, encryptData, getEncryptedUsername } from "./cacheUser";
import { openCacheDB, userStore } from "./database";
import { clearFolderIndex, deleteFromIndex, updateIndexFlags } from "./engineIndex";
import { eachCursor, requestResult, transactionDone } from "./idb";
import type { CachedEmail, FolderMeta } from "./types";

interface EncodedRecord {
  username: string;
  folder: string;
  uid?: string;
  encryptedData: string;
  cachedAt: number;
}

function summaryValue(email: CachedEmail): CachedEmail {
  const date = email.date instanceof Date ? email.date.toISOString() : email.date;
  return { ...email, date };
}

function decodeSummary(record: EncodedRecord | undefined): CachedEmail | null {
  if (!record) return null;
  const value = decryptData<CachedEmail>(record.encryptedData);
  return value ? fixEmailDate(value) : null;
}

export async function cacheEmails(folder: string, emails: CachedEmail[]): Promise<void> {
  const open = await userStore("emails", "readwrite");
  if (!open) return;
  const { tx, store, user } = open;
  const done = new Promise<void>((resolve, reject) => {
    let failed = false;
    tx.oncomplete = () => resolve();
    tx.onerror = () => {
      failed = true;
      console.error(`[Cache] Transaction error for ${folder}:`, tx.error);
      reject(tx.error ?? new Error("IndexedDB transaction failed"));
    };
    tx.onabort = () => {
      if (!failed) console.error(`[Cache] Transaction ABORTED for ${folder}:`, tx.error);
      reject(tx.error ?? new Error("IndexedDB transaction aborted"));
    };
  });
  const cachedAt = Date.now();
  for (const email of emails) {
    store.put({
      username: user,
      folder,
      uid: String(email.uid),
      encryptedData: encryptData(summaryValue(email)),
      cachedAt,
    });
  }
  await done;
}

export async function getCachedEmails(
  folder: string,
  limit: number,
  offset = 0,
): Promise<CachedEmail[]> {
  const open = await userStore("emails", "readonly");
  if (!open || limit <= 0) return [];
  const emails: CachedEmail[] = [];
  const range = IDBKeyRange.only([open.user, folder]);
  const request = open.store.index("by_folder").openCursor(range, "prev");
  await eachCursor(
    request,
    (cursor) => {
      const email = decodeSummary(cursor.value as EncodedRecord);
      if (email) emails.push(email);
      return emails.length < limit;
    },
    offset,
  );
  return emails;
}

function emailKey(user: string, folder: string, uid: string | number): IDBValidKey {
  return [user, folder, String(uid)];
}

/** Engine updates after a browser cache write never fail the write. */
function followUp(what: string, update: () => unknown): void {
  try {
    update();
  } catch (err) {
    console.warn(`[Cache] engine ${what} failed:`, err);
  }
}

export async function getCachedEmail(
  folder: string,
  uid: string | number,
): Promise<CachedEmail | null> {
  const open = await userStore("emails", "readonly");
  if (!open) return null;
  const record = (await requestResult(open.store.get(emailKey(open.user, folder, uid)))) as
    EncodedRecord | undefined;
  return decodeSummary(record);
}

export async function updateCachedEmail(
  folder: string,
  uid: string | number,
  changes: Partial<CachedEmail>,
): Promise<void> {
  const open = await userStore("emails", "readwrite");
  if (!open) return;
  const record = (await requestResult(open.store.get(emailKey(open.user, folder, uid)))) as
    EncodedRecord | undefined;
  const email = decodeSummary(record);
  if (!record || !email) return;
  const merged = { ...email, ...changes };
  open.store.put({ ...record, encryptedData: encryptData(summaryValue(merged)) });
  await transactionDone(open.tx);
  if (changes.flags && JSON.stringify(changes.flags) !== JSON.stringify(email.flags)) {
    followUp("flag update", () => updateIndexFlags(folder, String(uid), changes.flags!));
  }
}

export async function removeCachedEmail(folder: string, uid: string | number): Promise<void> {
  const user = getEncryptedUsername();
  if (user === null) return;
  const tx = (await openCacheDB()).transaction(["emails", "emailContent"], "readwrite");
  tx.objectStore("emails").delete(emailKey(user, folder, uid));
  tx.objectStore("emailContent").delete(emailKey(user, folder, uid));
  await transactionDone(tx);
  followUp("remove", () => deleteFromIndex(folder, String(uid)));
}

export async function clearFolderCache(folder: string): Promise<void> {
  const user = getEncryptedUsername();
  if (user === null) return;
  const tx = (await openCacheDB()).transaction(["emails", "emailContent"], "readwrite");
  // Keys are [user, folder, uid]; [] sorts after every text and number uid.
  const range = IDBKeyRange.bound([user, folder], [user, folder, []]);
  tx.objectStore("emails").delete(range);
  tx.objectStore("emailContent").delete(range);
  await transactionDone(tx);
  followUp("folder clear", () => clearFolderIndex(folder));
}

export async function cacheEmailContent(
  folder: string,
  uid: string | number,
  content: Record<string, unknown>,
): Promise<void> {
  const open = await userStore("emailContent", "readwrite");
  if (!open) return;
  open.store.put({
    username: open.user,
    folder,
    uid: String(uid),
    encryptedData: encryptData(content),
    cachedAt: Date.now(),
  });
  await transactionDone(open.tx);
}

export async function getCachedEmailContent(
  folder: string,
  uid: string | number,
): Promise<Record<string, unknown> | null> {
  const open = await userStore("emailContent", "readonly");
  if (!open) return null;
  const record = (await requestResult(open.store.get(emailKey(open.user, folder, uid)))) as
    EncodedRecord | undefined;
  const content = record && decryptData<Record<string, unknown>>(record.encryptedData);
  if (!record || !content) return null;
  return { ...content, folder, uid: record.uid, cachedAt: record.cachedAt, username: open.user };
}

export type FolderMetaRecord = FolderMeta & { folder: string; username: string };

export async function getFolderMeta(folder: string): Promise<FolderMetaRecord | null> {
  const open = await userStore("folderMeta", "readonly");
  if (!open) return null;
  const record = (await requestResult(open.store.get([open.user, folder]))) as
    EncodedRecord | undefined;
  const meta = record && decryptData<FolderMeta>(record.encryptedData);
  return meta ? { ...meta, folder, username: open.user } : null;
}

export async function setFolderMeta(folder: string, meta: FolderMeta): Promise<void> {
  const open = await userStore("folderMeta", "readwrite");
  if (!open) return;
  open.store.put({
    username: open.user,
    folder,
    encryptedData: encryptData(meta),
    cachedAt: Date.now(),
  });
  await transactionDone(open.tx);
}

/** Folders whose metadata carries a sync id. */
export async function getSyncedFolders(): Promise<string[]> {
  const open = await userStore("folderMeta", "readonly");
  if (!open) return [];
  const folders: string[] = [];
  const request = open.store.index("by_username").openCursor(IDBKeyRange.only(open.user));
  await eachCursor(request, (cursor) => {
    const record = cursor.value as EncodedRecord;
    if (decryptData<FolderMeta>(record.encryptedData)?.syncID) folders.push(record.folder);
  });
  return folders;
}

export async function getCachedEmailCount(folder: string): Promise<number> {
  const open = await userStore("emails", "readonly");
  if (!open) return 0;
  return requestResult(open.store.index("by_folder").count(IDBKeyRange.only([open.user, folder])));
}

export interface CacheStats {
  emails: number;
  emailContent: number;
  folderMeta: number;
}

export async function getCacheStats(): Promise<CacheStats> {
  const user = getEncryptedUsername();
  const stats: CacheStats = { emails: 0, emailContent: 0, folderMeta: 0 };
  if (user === null) return stats;
  const names = Object.keys(stats) as Array<keyof CacheStats>;
  const tx = (await openCacheDB()).transaction(names, "readonly");
  const counts = await Promise.all(
    names.map((name) =>
      requestResult(tx.objectStore(name).index("by_username").count(IDBKeyRange.only(user))),
    ),
  );
  names.forEach((name, i) => (stats[name] = counts[i]));
  return stats;
}
