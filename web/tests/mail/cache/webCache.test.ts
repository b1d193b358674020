import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { allRecords, freshIndexedDB } from "../../helpers/fakeIndexedDB";
import { clearCacheEncryption, initCacheEncryption } from "../../../src/mail/cache/cacheUser";
import { closeCacheDB, openCacheDB } from "../../../src/mail/cache/database";
import {
  cacheEmailContent,
  cacheEmails,
  clearFolderCache,
  getCacheStats,
  getCachedEmail,
  getCachedEmailContent,
  getCachedEmailCount,
  getCachedEmails,
  getFolderMeta,
  getSyncedFolders,
  removeCachedEmail,
  setFolderMeta,
  updateCachedEmail,
} from "../../../src/mail/cache/webCache";
import {
  isCacheReady,
  isFolderFullySynced,
  markFolderStale,
  setSyncEnabledSource,
} from "../../../src/mail/cache/mailCache";

// The engine is not loaded here: its follow-up updates fail and are only logged.
beforeEach(async () => {
  freshIndexedDB();
  await initCacheEncryption("ann");
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  closeCacheDB();
  clearCacheEncryption();
  vi.restoreAllMocks();
});

const email = (uid: number, extra: Record<string, unknown> = {}) => ({
  uid,
  subject: "S" + uid,
  date: new Date(Date.UTC(2024, 0, uid)),
  flags: [] as string[],
  ...extra,
});

describe("browser mail cache", () => {
  it("does nothing without a cache user", async () => {
    await cacheEmails("INBOX", [email(1)]);
    clearCacheEncryption();
    await cacheEmails("INBOX", [email(2)]);
    await setFolderMeta("INBOX", { lastSync: 5 });
    expect(await getCachedEmails("INBOX", 10)).toEqual([]);
    expect(await getCachedEmail("INBOX", 1)).toBeNull();
    expect(await getFolderMeta("INBOX")).toBeNull();
    expect(await getCachedEmailCount("INBOX")).toBe(0);
    const db = await openCacheDB();
    expect(await allRecords(db, "emails")).toHaveLength(1);
    expect(await allRecords(db, "folderMeta")).toEqual([]);
  });

  it("pages a folder's summaries newest key first, with their dates as dates", async () => {
    await cacheEmails(
      "INBOX",
      [1, 2, 3, 4, 5].map((uid) => email(uid)),
    );
    await cacheEmails("Sent", [email(9)]);
    const page = await getCachedEmails("INBOX", 2, 1);
    expect(page.map((e) => e.uid)).toEqual([4, 3]);
    expect(page[0].date).toEqual(new Date(Date.UTC(2024, 0, 4)));
    expect((await getCachedEmails("INBOX", 10, 4)).map((e) => e.uid)).toEqual([1]);
    expect(await getCachedEmailCount("INBOX")).toBe(5);
  });

  it("keeps the user's records apart and encoded", async () => {
    await cacheEmails("INBOX", [email(1)]);
    await initCacheEncryption("bob");
    expect(await getCachedEmails("INBOX", 10)).toEqual([]);
    const [record] = (await allRecords(await openCacheDB(), "emails")) as Array<
      Record<string, unknown>
    >;
    expect(record).toMatchObject({ username: "ann", folder: "INBOX", uid: "1" });
    expect(JSON.stringify(record)).not.toContain("S1");
  });

  it("reads an undecodable record as nothing", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await cacheEmails("INBOX", [email(1), email(2)]);
    const db = await openCacheDB();
    const tx = db.transaction("emails", "readwrite");
    tx.objectStore("emails").put({
      username: "ann",
      folder: "INBOX",
      uid: "2",
      encryptedData: "not base64!",
      cachedAt: 0,
    });
    await new Promise((resolve) => (tx.oncomplete = resolve));
    expect(await getCachedEmail("INBOX", 2)).toBeNull();
    expect((await getCachedEmails("INBOX", 10)).map((e) => e.uid)).toEqual([1]);
  });

  it("merges changes, removes messages and clears folders", async () => {
    await cacheEmails("INBOX", [email(1), email(2)]);
    await cacheEmails("INBOX2", [email(1)]);
    await cacheEmailContent("INBOX", 1, { textBody: "hi" });
    await updateCachedEmail("INBOX", 1, { flags: ["Seen"] });
    expect(await getCachedEmail("INBOX", 1)).toMatchObject({ subject: "S1", flags: ["Seen"] });
    expect(await getCachedEmailContent("INBOX", 1)).toMatchObject({
      textBody: "hi",
      folder: "INBOX",
      uid: "1",
      username: "ann",
    });
    await removeCachedEmail("INBOX", 1);
    expect(await getCachedEmail("INBOX", 1)).toBeNull();
    expect(await getCachedEmailContent("INBOX", 1)).toBeNull();
    await clearFolderCache("INBOX");
    expect(await getCachedEmailCount("INBOX")).toBe(0);
    expect(await getCachedEmailCount("INBOX2")).toBe(1);
    expect(await getCacheStats()).toEqual({ emails: 1, emailContent: 0, folderMeta: 0 });
  });

  it("keeps folder metadata, stale marks and the synced folders", async () => {
    await setFolderMeta("INBOX", { uidValidity: 7, lastSync: 1000, syncID: "s1" });
    await setFolderMeta("Drafts", { lastSync: 1000 });
    expect(await getFolderMeta("INBOX")).toEqual({
      uidValidity: 7,
      lastSync: 1000,
      syncID: "s1",
      folder: "INBOX",
      username: "ann",
    });
    expect(await isFolderFullySynced("INBOX")).toBe(true);
    await markFolderStale("INBOX");
    expect(await isFolderFullySynced("INBOX")).toBe(false);
    expect(await isFolderFullySynced("Nowhere")).toBe(false);
    expect(await getSyncedFolders()).toEqual(["INBOX"]);
  });

  it("is ready with a cache user and the sync settings enabled", () => {
    let enabled = false;
    setSyncEnabledSource(() => enabled);
    expect(isCacheReady()).toBe(false);
    enabled = true;
    expect(isCacheReady()).toBe(true);
    clearCacheEncryption();
    expect(isCacheReady()).toBe(false);
  });
});
