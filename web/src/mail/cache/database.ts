// The browser's mail cache database "norva-cache": one shared connection,
// its schema and the clearing actions.
import { getEncryptedUsername } from "./cacheUser";
import { eachCursor, requestResult, transactionDone } from "./idb";

export const CACHE_DB_NAME = "norva-cache";
export const CACHE_DB_VERSION = 3;
const OPEN_TIMEOUT_MS = 5000;

type KeyPath = string | string[];
interface StoreSchema {
  keyPath: KeyPath;
  indexes: Array<[name: string, keyPath: KeyPath, unique?: boolean]>;
}

const byUser: [string, KeyPath] = ["by_username", "username"];
const inFolder = (field: string): string[] => ["username", "folder", field];

export const CACHE_SCHEMA: Record<string, StoreSchema> = {
  emails: {
    keyPath: ["username", "folder", "uid"],
    indexes: [["by_folder", ["username", "folder"]], ["by_date", inFolder("date")], byUser],
  },
  emailContent: { keyPath: ["username", "folder", "uid"], indexes: [byUser] },
  folderMeta: { keyPath: ["username", "folder"], indexes: [byUser] },
  attachments: { keyPath: ["username", "folder", "uid", "partId"], indexes: [byUser] },
  offlineQueue: { keyPath: "id", indexes: [byUser, ["by_created", "createdAt"]] },
  emailIndex: {
    keyPath: "id",
    indexes: [
      byUser,
      ["by_uid", inFolder("uid"), true],
      ["by_folder", ["username", "folder"]],
      ["by_date", inFolder("date")],
      ["by_from", inFolder("fromEmail")],
      ["by_subject", inFolder("subjectLower")],
      ["by_size", inFolder("size")],
      ["by_read", inFolder("read")],
      ["by_flagged", inFolder("flagged")],
      ["by_hasAttachment", inFolder("hasAttachment")],
      ["by_fromEmail", ["username", "fromEmail"]],
      ["by_subjectLower", ["username", "subjectLower"]],
      ["all_by_date", ["username", "date"]],
    ],
  },
};

export const CACHE_STORES = Object.keys(CACHE_SCHEMA);

function upgrade(db: IDBDatabase, tx: IDBTransaction): void {
  if (db.objectStoreNames.contains("searchIndex")) db.deleteObjectStore("searchIndex");
  for (const [name, schema] of Object.entries(CACHE_SCHEMA)) {
    if (db.objectStoreNames.contains(name)) {
      const store = tx.objectStore(name);
      if (!store.indexNames.contains("by_username")) store.createIndex("by_username", "username");
      continue;
    }
    const store = db.createObjectStore(name, { keyPath: schema.keyPath });
    for (const [index, keyPath, unique] of schema.indexes) {
      store.createIndex(index, keyPath, { unique: unique === true });
    }
  }
}

let db: IDBDatabase | null = null;
let pending: Promise<IDBDatabase> | null = null;

function open(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      settled = true;
      console.warn("[Cache] IndexedDB open timed out after 5s");
      reject(new Error("IndexedDB open timed out"));
    }, OPEN_TIMEOUT_MS);
    const request = indexedDB.open(CACHE_DB_NAME, CACHE_DB_VERSION);
    request.onupgradeneeded = () => upgrade(request.result, request.transaction!);
    request.onerror = () => {
      clearTimeout(timer);
      settled = true;
      reject(request.error ?? new Error("IndexedDB open failed"));
    };
    request.onsuccess = () => {
      const connection = request.result;
      clearTimeout(timer);
      // A late open after the time-out would hold the database for nobody.
      if (settled) return connection.close();
      settled = true;
      connection.onclose = () => {
        if (db === connection) db = null;
      };
      db = connection;
      resolve(connection);
    };
  });
}

/** The shared connection; concurrent callers share one open. */
export function openCacheDB(): Promise<IDBDatabase> {
  if (db) return Promise.resolve(db);
  pending ??= open().finally(() => {
    pending = null;
  });
  return pending;
}

/** The open connection, if any. */
export function getDB(): IDBDatabase | null {
  return db;
}

/** A store in a fresh transaction, with the cache user; null without one. */
export async function userStore(
  name: string,
  mode: IDBTransactionMode,
): Promise<{ store: IDBObjectStore; tx: IDBTransaction; user: string } | null> {
  const user = getEncryptedUsername();
  if (user === null) return null;
  const tx = (await openCacheDB()).transaction(name, mode);
  return { store: tx.objectStore(name), tx, user };
}

export function closeCacheDB(): void {
  db?.close();
  db = null;
}

export async function clearAllCache(): Promise<void> {
  const connection = await openCacheDB();
  const tx = connection.transaction(CACHE_STORES, "readwrite");
  for (const name of CACHE_STORES) tx.objectStore(name).clear();
  await transactionDone(tx);
}

export async function clearUserCache(user: string): Promise<void> {
  const connection = await openCacheDB();
  await deleteUserRecords(connection, CACHE_STORES, user);
}

/** Deletes a user's records of the given stores through their by_username index. */
export async function deleteUserRecords(
  connection: IDBDatabase,
  stores: string[],
  user: string,
): Promise<void> {
  const tx = connection.transaction(stores, "readwrite");
  for (const name of stores) {
    const request = tx.objectStore(name).index("by_username").openCursor(IDBKeyRange.only(user));
    // A cursor failure fails the transaction, which reports it.
    eachCursor(request, (cursor) => {
      cursor.delete();
    }).catch(() => undefined);
  }
  await transactionDone(tx);
}

export async function deleteCacheDB(): Promise<void> {
  closeCacheDB();
  await requestResult(indexedDB.deleteDatabase(CACHE_DB_NAME));
}

export function isIndexedDBAvailable(): boolean {
  return typeof indexedDB !== "undefined" && indexedDB !== null;
}

export async function getStorageEstimate(): Promise<{ used: number; available: number } | null> {
  if (typeof navigator === "undefined" || !navigator.storage?.estimate) return null;
  try {
    const estimate = await navigator.storage.estimate();
    return { used: estimate.usage ?? 0, available: estimate.quota ?? 0 };
  } catch {
    return null;
  }
}
