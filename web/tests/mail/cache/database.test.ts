import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { allRecords, describeSchema, freshIndexedDB, openRaw } from "../../helpers/fakeIndexedDB";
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

const inFolder = (field: string) => ["username", "folder", field];
const EXPECTED_SCHEMA = {
  attachments: {
    keyPath: ["username", "folder", "uid", "partId"],
    indexes: [["by_username", "username", false]],
  },
  emailContent: {
    keyPath: ["username", "folder", "uid"],
    indexes: [["by_username", "username", false]],
  },
  emailIndex: {
    keyPath: "id",
    indexes: [
      ["all_by_date", ["username", "date"], false],
      ["by_date", inFolder("date"), false],
      ["by_flagged", inFolder("flagged"), false],
      ["by_folder", ["username", "folder"], false],
      ["by_from", inFolder("fromEmail"), false],
      ["by_fromEmail", ["username", "fromEmail"], false],
      ["by_hasAttachment", inFolder("hasAttachment"), false],
      ["by_read", inFolder("read"), false],
      ["by_size", inFolder("size"), false],
      ["by_subject", inFolder("subjectLower"), false],
      ["by_subjectLower", ["username", "subjectLower"], false],
      ["by_uid", inFolder("uid"), true],
      ["by_username", "username", false],
    ],
  },
  emails: {
    keyPath: ["username", "folder", "uid"],
    indexes: [
      ["by_date", inFolder("date"), false],
      ["by_folder", ["username", "folder"], false],
      ["by_username", "username", false],
    ],
  },
  folderMeta: { keyPath: ["username", "folder"], indexes: [["by_username", "username", false]] },
  offlineQueue: {
    keyPath: "id",
    indexes: [
      ["by_created", "createdAt", false],
      ["by_username", "username", false],
    ],
  },
};

describe("norva-cache database", () => {
  it("is created at version 3 with exactly its stores, keys and indexes", async () => {
    const db = await openCacheDB();
    expect(db.version).toBe(3);
    expect(describeSchema(db)).toEqual(EXPECTED_SCHEMA);
  });

  it("upgrades an older database: drops searchIndex, adds by_username, keeps records", async () => {
    const old = await openRaw("norva-cache", 2, (db) => {
      db.createObjectStore("searchIndex", { keyPath: "id" });
      db.createObjectStore("emails", { keyPath: ["username", "folder", "uid"] }).createIndex(
        "by_folder",
        ["username", "folder"],
      );
      db.createObjectStore("folderMeta", { keyPath: ["username", "folder"] });
    });
    const record = { username: "ann", folder: "INBOX", uid: "1", encryptedData: "e30=" };
    const tx = old.transaction("emails", "readwrite");
    tx.objectStore("emails").put(record);
    await new Promise((resolve) => (tx.oncomplete = resolve));
    old.close();

    const db = await openCacheDB();
    const schema = describeSchema(db);
    expect(Object.keys(schema).sort()).toEqual(Object.keys(EXPECTED_SCHEMA));
    expect(schema.emails.indexes).toEqual([
      ["by_folder", ["username", "folder"], false],
      ["by_username", "username", false],
    ]);
    expect(schema.folderMeta.indexes).toEqual([["by_username", "username", false]]);
    expect(schema.emailIndex).toEqual(EXPECTED_SCHEMA.emailIndex);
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
