import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clientServices, resetClientServices } from "../../../src/core/services";
import * as cache from "../../../src/mail/cache";
import { useEngine } from "../../helpers/engineFiles";
import { installFakeCacheFiles } from "../../helpers/fakeCacheFiles";

useEngine();

describe("cache facade in the desktop program", () => {
  let files: ReturnType<typeof installFakeCacheFiles>;

  beforeEach(async () => {
    files = installFakeCacheFiles();
    cache.setCacheUsername("ann");
    expect(await cache.initDesktopCache("ann")).toBe(true);
  });

  afterEach(async () => {
    await cache.closeDesktopCache();
    cache.clearCacheEncryption();
    files.remove();
    vi.restoreAllMocks();
  });

  const summary = (uid: number, day: number, flags: string[] = []) => ({
    uid: String(uid),
    subject: "Report " + uid,
    from: "Ann <ann@example.org>",
    date: new Date(Date.UTC(2024, 0, day)).toISOString(),
    size: 10,
    flags,
  });

  it("keeps summaries, flags and metadata in the engine cache", async () => {
    expect(cache.isCacheReady()).toBe(true);
    await cache.cacheEmails("INBOX", [summary(1, 1), summary(2, 2), summary(3, 3)]);
    const page = await cache.getCachedEmails("INBOX", 2, 1);
    expect(page).toHaveLength(2);
    expect(page[0].date).toBeInstanceOf(Date);
    expect(await cache.getCachedEmailCount("INBOX")).toBe(3);

    await cache.updateCachedEmail("INBOX", "2", { flags: ["Seen", "Work"] });
    expect(cache.getAllLabels("INBOX")).toEqual(["Work"]);
    await cache.removeCachedEmail("INBOX", "3");
    expect(await cache.getCachedEmailCount("INBOX")).toBe(2);

    await cache.setFolderMeta("INBOX", { uidValidity: 9, lastSync: 1700, syncID: "s" });
    expect(await cache.getFolderMeta("INBOX")).toMatchObject({
      uidValidity: 9,
      lastSync: 1700,
      folder: "INBOX",
      username: "",
    });
    await cache.markFolderStale("INBOX");
    expect(await cache.isFolderFullySynced("INBOX")).toBe(false);
  });

  it("logs a metadata update the engine rejects and keeps the old one", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const meta = { uidValidity: 9, messageCount: 1, syncID: "s", clientID: "c" };
    await cache.setFolderMeta("INBOX", { ...meta, lastSync: 1700 });
    await cache.setFolderMeta("INBOX", { ...meta, lastSync: "soon" as unknown as number });
    expect(error).toHaveBeenCalledWith(
      "[DesktopCache] cacheSetFolderMeta FAILED for",
      "INBOX",
      expect.objectContaining({ lastSync: "soon" }),
    );
    expect(await cache.getFolderMeta("INBOX")).toMatchObject({ lastSync: 1700 });
  });

  it("searches the index with date filters given as dates", async () => {
    await cache.cacheEmails("INBOX", [summary(1, 1), summary(2, 20)]);
    const hits = cache.searchIndex<{ uid: string }>({
      query: "report",
      filters: { dateFrom: new Date(Date.UTC(2024, 0, 10)) },
    });
    expect(hits.map((h) => h.uid)).toEqual(["2"]);
    expect(cache.getIndexStats()).toMatchObject({ totalEmails: 2, folders: 1 });
  });

  it("needs a cache user to index", () => {
    cache.clearCacheEncryption();
    expect(() => cache.indexEmails("INBOX", [summary(1, 1)])).toThrow(
      "No username available for indexing",
    );
  });
});

describe("client core services", () => {
  afterEach(() => resetClientServices());

  it("reach the browser's engine cache store, which stays out of the desktop program", async () => {
    resetClientServices();
    await import("../../../src/mail/cache/index");
    expect(typeof clientServices().initSitecoatCache).toBe("function");
    window.__norvaIpc = { invoke: vi.fn() } as unknown as NonNullable<Window["__norvaIpc"]>;
    try {
      expect(await clientServices().initSitecoatCache("ann")).toBe(false);
    } finally {
      delete window.__norvaIpc;
    }
  });
});
