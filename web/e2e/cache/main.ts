// A page that runs the browser mail cache against Chromium's own IndexedDB
// and reports what it saw, for the browser test.
import * as attachments from "../../src/mail/cache/attachments";
import * as cacheUser from "../../src/mail/cache/cacheUser";
import * as database from "../../src/mail/cache/database";
import { requestResult } from "../../src/mail/cache/idb";
import * as webCache from "../../src/mail/cache/webCache";
import { createOlderCacheDb, describeSchema } from "../../tests/helpers/idbSchema";

function openRaw(version: number, upgrade: (db: IDBDatabase) => void = () => {}) {
  const request = indexedDB.open(database.CACHE_DB_NAME, version);
  request.onupgradeneeded = () => upgrade(request.result);
  return requestResult(request);
}

const failure = (promise: Promise<unknown>) =>
  promise.then(
    () => "resolved",
    (err: Error) => err.message,
  );

async function upgradeAndSchema() {
  await database.deleteCacheDB();
  (await openRaw(2, createOlderCacheDb)).close();
  return describeSchema(await database.openCacheDB());
}

async function summaries() {
  await database.deleteCacheDB();
  const email = { uid: 5, subject: "Grüße", date: new Date(Date.UTC(2024, 0, 3)) };
  await webCache.cacheEmails("INBOX", [email]);
  const withoutUser = await webCache.getCachedEmails("INBOX", 10);
  await cacheUser.initCacheEncryption("ann");
  await webCache.cacheEmails("INBOX", [email]);
  const [back] = await webCache.getCachedEmails("INBOX", 10);
  const count = await webCache.getCacheStats();
  cacheUser.clearCacheEncryption();
  return { withoutUser, subject: back.subject, isDate: back.date instanceof Date, count };
}

async function attachmentBlobs() {
  await cacheUser.initCacheEncryption("ann");
  const MiB = 1024 * 1024;
  const small = new Uint8Array(MiB).map((_, i) => i & 0xff);
  await attachments.cacheAttachment("INBOX", 5, "2", "a.pdf", "application/pdf", new Blob([small]));
  await attachments.cacheAttachment(
    "INBOX",
    5,
    "3",
    "b.bin",
    "x/y",
    new Blob([new Uint8Array(12 * MiB)]),
  );
  const cached = await attachments.getCachedAttachment("INBOX", 5, "2");
  const bytes = new Uint8Array(await cached!.data.arrayBuffer());
  const result = {
    type: cached!.data.type,
    same: bytes.length === small.length && bytes.every((b, i) => b === small[i]),
    large: await attachments.hasAttachment("INBOX", 5, "3"),
  };
  cacheUser.clearCacheEncryption();
  return result;
}

async function blockedOpen() {
  database.closeCacheDB();
  await database.deleteCacheDB();
  const blocker = await openRaw(1);
  const first = await failure(database.openCacheDB());
  blocker.close();
  const second = (await database.openCacheDB()).version;
  return { first, second };
}

const lab = { upgradeAndSchema, summaries, attachmentBlobs, blockedOpen };
export type CacheLab = typeof lab;
(window as unknown as { cacheLab: CacheLab }).cacheLab = lab;
