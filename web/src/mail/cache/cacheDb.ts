// The flag side of the "emailIndex" store: records keyed "<folder>:<uid>"
// whose flag fields the mail list reads back after a change.
import { decryptData, encryptData, getEncryptedUsername } from "./cacheUser";
import { openCacheDB } from "./database";
import { requestResult, transactionDone } from "./idb";

const STORE = "emailIndex";

/** Flags that are states of a message, never user labels. */
const SYSTEM_FLAGS = new Set([
  "Seen",
  "Flagged",
  "Answered",
  "Redirected",
  "Draft",
  "Deleted",
  "Junk",
  "Recent",
  "MDNSent",
  "RECALL",
  "$HasAttachment",
  "Attachment",
  "$Attachment",
]);

export function labelsOf(flags: string[]): string[] {
  return flags.filter((flag) => !SYSTEM_FLAGS.has(flag) && !flag.startsWith("-"));
}

interface IndexRecord {
  id: string;
  username: string;
  [field: string]: unknown;
}

export interface IndexFlags {
  flags: string[];
  read: boolean;
  flagged: boolean;
  labels: string[];
}

const recordId = (folder: string, uid: string | number) => `${folder}:${uid}`;

/** Sets a record's flag fields; false when the user has no record of that message. */
export async function dbUpdateFlags(
  folder: string,
  uid: string | number,
  flags: string[],
): Promise<boolean> {
  const user = getEncryptedUsername();
  const id = recordId(folder, uid);
  if (user === null) {
    console.warn("[CacheDb] no cache user — flags of", id, "not stored");
    return false;
  }
  const tx = (await openCacheDB()).transaction(STORE, "readwrite");
  const store = tx.objectStore(STORE);
  const record = (await requestResult(store.get(id))) as IndexRecord | undefined;
  if (!record || record.username !== user) {
    console.warn("[CacheDb] no index record for", id);
    return false;
  }
  const has = (flag: string) => flags.includes(flag);
  const fields: Record<string, unknown> = {
    flags,
    read: has("Seen"),
    flagged: has("Flagged"),
    answered: has("Answered"),
    forwarded: has("Redirected"),
    draft: has("Draft"),
    junk: has("Junk"),
    deleted: has("Deleted"),
    labels: labelsOf(flags),
  };
  for (const [field, value] of Object.entries(fields)) record[field] = encryptData(value);
  store.put(record);
  await transactionDone(tx);
  return true;
}

export async function dbGetEmail(folder: string, uid: string | number): Promise<IndexFlags | null> {
  const user = getEncryptedUsername();
  if (user === null) return null;
  const tx = (await openCacheDB()).transaction(STORE, "readonly");
  const record = (await requestResult(tx.objectStore(STORE).get(recordId(folder, uid)))) as
    IndexRecord | undefined;
  if (!record || record.username !== user) return null;
  const field = <T>(name: string, fallback: T): T =>
    typeof record[name] === "string" ? (decryptData<T>(record[name]) ?? fallback) : fallback;
  return {
    flags: field<string[]>("flags", []),
    read: field("read", false),
    flagged: field("flagged", false),
    labels: field<string[]>("labels", []),
  };
}

interface ListEntry {
  uid: string | number;
  mailbox?: string;
  flags?: string[];
  read?: boolean;
  flagged?: boolean;
}

/** Copies the stored flags onto the list entry and the thread-list entry of the message. */
export async function dbRefreshEmailInUI(
  folder: string,
  uid: string | number,
  list: ListEntry[],
  threadList: ListEntry[],
): Promise<void> {
  const stored = await dbGetEmail(folder, uid);
  if (!stored) return;
  const apply = (entry: ListEntry | undefined) => {
    if (!entry) return;
    entry.flags = stored.flags;
    entry.read = stored.read;
    entry.flagged = stored.flagged;
  };
  apply(list.find((e) => String(e.uid) === String(uid)));
  apply(threadList.find((e) => String(e.uid) === String(uid) && e.mailbox === folder));
}
