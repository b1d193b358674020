import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { requestResult } from "../../src/mail/cache/idb";

/** Gives the test an empty in-memory IndexedDB. */
export function freshIndexedDB(): void {
  globalThis.indexedDB = new IDBFactory();
}

/** Opens a database directly, creating stores at upgrade with `upgrade`. */
export function openRaw(
  name: string,
  version?: number,
  upgrade: (db: IDBDatabase) => void = () => {},
): Promise<IDBDatabase> {
  const request = indexedDB.open(name, version);
  request.onupgradeneeded = () => upgrade(request.result);
  return requestResult(request);
}

/** Every record of a store. */
export async function allRecords(db: IDBDatabase, store: string): Promise<unknown[]> {
  return requestResult(db.transaction(store).objectStore(store).getAll());
}

/** Stores, key paths and indexes of a database, for comparing schemas. */
export function describeSchema(db: IDBDatabase) {
  const tx = db.transaction(Array.from(db.objectStoreNames));
  return Object.fromEntries(
    Array.from(db.objectStoreNames).map((name) => {
      const store = tx.objectStore(name);
      const indexes = Array.from(store.indexNames).map((index) => {
        const i = store.index(index);
        return [index, i.keyPath, i.unique];
      });
      return [name, { keyPath: store.keyPath, indexes }];
    }),
  );
}
