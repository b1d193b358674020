// The staging store of the attachment clipboard: base64 bytes under keys
// "clip_<epoch ms>_<counter>". The desktop program keeps them in the native
// blob cache; a browser in the IndexedDB database "norvaClipboard".
import { hasNativeBridge, invoke } from "../../../core/native";

const DB_NAME = "norvaClipboard";
const STORE = "blobs";

let counter = 0;
let database: Promise<IDBDatabase> | null = null;

function openDatabase(): Promise<IDBDatabase> {
  database ??= new Promise<IDBDatabase>((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error(`Cannot open ${DB_NAME}`));
  }).catch((err: unknown) => {
    database = null;
    throw err;
  });
  return database;
}

async function inStore<T>(
  mode: IDBTransactionMode,
  act: (store: IDBObjectStore) => IDBRequest,
): Promise<T> {
  const db = await openDatabase();
  return new Promise<T>((resolve, reject) => {
    const tx = db.transaction(STORE, mode);
    const request = act(tx.objectStore(STORE));
    tx.oncomplete = () => resolve(request.result as T);
    tx.onerror = () => reject(tx.error ?? new Error(`${DB_NAME} ${mode} failed`));
    tx.onabort = () => reject(tx.error ?? new Error(`${DB_NAME} ${mode} aborted`));
  });
}

export function newStagingKey(): string {
  return `clip_${Date.now()}_${counter++}`;
}

/** Keeps the base64 bytes under a new key; resolves with the key. */
export async function stageBytes(base64: string): Promise<string> {
  const key = newStagingKey();
  if (hasNativeBridge()) await invoke("blob_stage", { key, dataBase64: base64 });
  else await inStore("readwrite", (store) => store.put(base64, key));
  return key;
}

/** The staged base64 bytes; rejects when the key holds nothing. */
export async function readStagedBlob(key: string): Promise<string> {
  if (hasNativeBridge()) return invoke<string>("blob_read", { key });
  const value = await inStore<unknown>("readonly", (store) => store.get(key));
  if (typeof value !== "string") throw new Error(`No staged bytes under ${key}`);
  return value;
}

export async function deleteStagedBlob(key: string): Promise<void> {
  if (hasNativeBridge()) await invoke("blob_delete", { key });
  else await inStore("readwrite", (store) => store.delete(key));
}

/** Forgets every staged item. */
export async function clearStagingStore(): Promise<void> {
  if (hasNativeBridge()) await invoke("blob_clear_all");
  else await inStore("readwrite", (store) => store.clear());
}
