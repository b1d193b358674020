// The page's copies of the SQLite indexes in IndexedDB, one record per index
// file and user ("mail.db:ann", "contacts.db:ann").

import { requestResult, transactionDone } from "../cache/idb";

const DB_NAME = "norva-sqliteindex";
const STORE = "databases";

interface CopyRecord {
  key: string;
  data: Uint8Array;
  timestamp: number;
}

export const copyKey = (user: string, file = "mail.db") => (user ? `${file}:${user}` : file);

function open(): Promise<IDBDatabase> {
  const request = indexedDB.open(DB_NAME, 1);
  request.onupgradeneeded = () => {
    if (!request.result.objectStoreNames.contains(STORE))
      request.result.createObjectStore(STORE, { keyPath: "key" });
  };
  return requestResult(request);
}

async function withStore<T>(
  mode: IDBTransactionMode,
  use: (store: IDBObjectStore) => IDBRequest<T>,
): Promise<T> {
  const db = await open();
  try {
    const tx = db.transaction(STORE, mode);
    const result = requestResult(use(tx.objectStore(STORE)));
    await transactionDone(tx);
    return await result;
  } finally {
    db.close();
  }
}

export async function readCopy(user: string, file?: string): Promise<Uint8Array | null> {
  const record = await withStore<CopyRecord | undefined>(
    "readonly",
    (store) => store.get(copyKey(user, file)) as IDBRequest<CopyRecord | undefined>,
  );
  return record ? new Uint8Array(record.data) : null;
}

export async function writeCopy(user: string, data: Uint8Array, file?: string): Promise<void> {
  const record: CopyRecord = { key: copyKey(user, file), data, timestamp: Date.now() };
  await withStore("readwrite", (store) => store.put(record));
}

export function deleteCopies(): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(DB_NAME);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error ?? new Error("IndexedDB delete failed"));
    request.onblocked = () => resolve();
  });
}
