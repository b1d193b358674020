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
