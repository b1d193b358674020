// The rows of search content the notify hub pushed, in the IndexedDB
// database "norva-mail-sync", keyed "<mailbox>/<uid>".
import { requestResult, transactionDone } from "../cache/idb";

export interface MailSyncRow {
  key: string;
  mailbox: string;
  uid: number;
  date?: string | number;
  subject?: string;
  sender?: string;
  recipient?: string;
  cc?: string;
  body_keywords?: string;
  attachment_names?: string;
  attachment_content_keywords?: string;
  flags?: string;
  size?: number;
  attachments?: Array<{ extension?: string; [field: string]: unknown }>;
  pending_enrichment?: boolean;
}

export const MIRROR_DB = "norva-mail-sync";
const STORE = "rows";
const BY_MAILBOX = "by_mailbox";

let opening: Promise<IDBDatabase> | null = null;

export const rowKey = (mailbox: string, uid: number | string) => `${mailbox}/${uid}`;

export function openMirrorDb(): Promise<IDBDatabase> {
  opening ??= (() => {
    const request = indexedDB.open(MIRROR_DB, 1);
    request.onupgradeneeded = () => {
      const store = request.result.createObjectStore(STORE, { keyPath: "key" });
      store.createIndex(BY_MAILBOX, "mailbox", { unique: false });
    };
    return requestResult(request).catch((err: unknown) => {
      opening = null;
      throw err;
    });
  })();
  return opening;
}

/** Closes the connection (the next use opens it again). */
export async function closeMirrorDb(): Promise<void> {
  const pending = opening;
  opening = null;
  if (pending) (await pending.catch(() => null))?.close();
}

async function transaction(mode: IDBTransactionMode) {
  const tx = (await openMirrorDb()).transaction(STORE, mode);
  return { tx, store: tx.objectStore(STORE) };
}

export async function putRows(rows: MailSyncRow[]): Promise<void> {
  if (rows.length === 0) return;
  const { tx, store } = await transaction("readwrite");
  for (const row of rows) store.put(row);
  await transactionDone(tx);
}

export async function getRows(keys: string[]): Promise<Array<MailSyncRow | undefined>> {
  const { store } = await transaction("readonly");
  return Promise.all(keys.map((k) => requestResult(store.get(k) as IDBRequest<MailSyncRow>)));
}

export async function mailboxRows(mailbox: string): Promise<MailSyncRow[]> {
  const { store } = await transaction("readonly");
  return requestResult(
    store.index(BY_MAILBOX).getAll(IDBKeyRange.only(mailbox)) as IDBRequest<MailSyncRow[]>,
  );
}

export async function allRows(): Promise<MailSyncRow[]> {
  const { store } = await transaction("readonly");
  return requestResult(store.getAll() as IDBRequest<MailSyncRow[]>);
}

export async function deleteKeys(keys: string[]): Promise<void> {
  if (keys.length === 0) return;
  const { tx, store } = await transaction("readwrite");
  for (const key of keys) store.delete(key);
  await transactionDone(tx);
}

/** Row counts per mailbox. */
export async function countByMailbox(): Promise<Map<string, number>> {
  const counts = new Map<string, number>();
  for (const { mailbox } of await allRows()) counts.set(mailbox, (counts.get(mailbox) ?? 0) + 1);
  return counts;
}

/** Moves rows to new keys in one transaction; answers the rows written. */
export async function moveRows(
  moves: Array<{ fromKey: string; mailbox: string; uid: number }>,
): Promise<MailSyncRow[]> {
  const { tx, store } = await transaction("readwrite");
  const written: MailSyncRow[] = [];
  for (const move of moves) {
    const request = store.get(move.fromKey) as IDBRequest<MailSyncRow | undefined>;
    request.onsuccess = () => {
      const row = request.result;
      if (!row) return;
      const moved = { ...row, key: rowKey(move.mailbox, move.uid), mailbox: move.mailbox };
      moved.uid = move.uid;
      store.delete(move.fromKey);
      store.put(moved);
      written.push(moved);
    };
  }
  await transactionDone(tx);
  return written;
}
