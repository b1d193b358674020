import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { allRecords, freshIndexedDB, openRaw } from "../../helpers/fakeIndexedDB";
import { CACHE_SCHEMA_V3, createOlderCacheDb, describeSchema } from "../../helpers/idbSchema";
import {
  clearAllCache,
  clearUserCache,
  closeCacheDB,
  openCacheDB,
} from "../../../src/mail/cache/database";

beforeEach(freshIndexedDB);
afterEach(() => {
  closeCacheDB();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("norva-cache database", () => {
  it("is created at version 3 with exactly its stores, keys and indexes", async () => {
    const db = await openCacheDB();
    expect(db.version).toBe(3);
    expect(describeSchema(db)).toEqual(CACHE_SCHEMA_V3);
  });

  it("upgrades an older database: drops searchIndex, adds by_username, keeps records", async () => {
    const old = await openRaw("norva-cache", 2, createOlderCacheDb);
    const record = { username: "ann", folder: "INBOX", uid: "1", encryptedData: "e30=" };
    const tx = old.transaction("emails", "readwrite");
    tx.objectStore("emails").put(record);
    await new Promise((resolve) => (tx.oncomplete = resolve));
    old.close();

    const db = await openCacheDB();
    const schema = describeSchema(db);
    expect(Object.keys(schema).sort()).toEqual(Object.keys(CACHE_SCHEMA_V3));
    expect(schema.emails.indexes).toEqual([
      ["by_folder", ["username", "folder"], false],
      ["by_username", "username", false],
    ]);
    expect(schema.folderMeta.indexes).toEqual([["by_username", "username", false]]);
    expect(schema.emailIndex).toEqual(CACHE_SCHEMA_V3.emailIndex);
    expect(await allRecords(db, "emails")).toEqual([record]);
  });

  it("shares one open between concurrent callers", async () => {
    const open = vi.spyOn(indexedDB, "open");
    const [a, b] = await Promise.all([openCacheDB(), openCacheDB()]);
    expect(a).toBe(b);
    expect(await openCacheDB()).toBe(a);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it("gives up after 5 s while another connection blocks the upgrade; the next call retries", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const blocker = await openRaw("norva-cache", 2);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const first = openCacheDB();
    const failed = expect(first).rejects.toThrow("IndexedDB open timed out");
    await vi.advanceTimersByTimeAsync(4999);
    await vi.advanceTimersByTimeAsync(1);
    await failed;
    expect(warn).toHaveBeenCalledWith("[Cache] IndexedDB open timed out after 5s");
    vi.useRealTimers();
    blocker.close();
    const db = await openCacheDB();
    expect(db.version).toBe(3);
  });

  it("forgets a connection the platform closed", async () => {
    const db = await openCacheDB();
    db.onclose!(new Event("close"));
    expect(await openCacheDB()).not.toBe(db);
  });

  it("clears one user's records of every store, or everything", async () => {
    const db = await openCacheDB();
    const tx = db.transaction(["emails", "folderMeta", "offlineQueue"], "readwrite");
    for (const username of ["ann", "bob"]) {
      tx.objectStore("emails").put({ username, folder: "INBOX", uid: "1" });
      tx.objectStore("folderMeta").put({ username, folder: "INBOX" });
      tx.objectStore("offlineQueue").put({ id: username, username, createdAt: 1 });
    }
    await new Promise((resolve) => (tx.oncomplete = resolve));
    await clearUserCache("ann");
    for (const store of ["emails", "folderMeta", "offlineQueue"]) {
      expect(await allRecords(db, store)).toEqual([expect.objectContaining({ username: "bob" })]);
    }
    await clearAllCache();
    expect(await allRecords(db, "emails")).toEqual([]);
  });
});
