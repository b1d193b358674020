import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { allRecords, openRaw } from "../../helpers/fakeIndexedDB";
import * as engine from "../../../src/core/engine";
import {
  flushSitecoatCache,
  initSitecoatCache,
  isSitecoatCacheReady,
} from "../../../src/mail/cache/sitecoatCache";
import { clearCacheEncryption, setCacheUsername } from "../../../src/mail/cache/cacheUser";
import { enrichSearchContent, indexEmails } from "../../../src/mail/cache/engineIndex";
import { useEngine } from "../../helpers/engineFiles";

useEngine();

// The module keeps its user and connection for the page's life, so the cases
// run in order on one database, as sign-ins of one tab would.
let stateDb: IDBDatabase;
const summary = { uid: "5", subject: "Quarterly kumquats", date: "2024-01-03T00:00:00Z", size: 1 };

beforeAll(async () => {
  engine.cacheInit("ann");
  engine.cacheIndexAndStore([summary], "INBOX", "ann");
  const content = engine.cacheExportJson();
  engine.cacheShutdown();
  stateDb = await openRaw("norva-wasm-cache", 1, (db) =>
    db.createObjectStore("state", { keyPath: "key" }),
  );
  const tx = stateDb.transaction("state", "readwrite");
  tx.objectStore("state").put({ key: "cache:ann", content, savedAt: 1 });
  tx.objectStore("state").put({ key: "cache:bob", content: "{broken", savedAt: 1 });
  await new Promise((resolve) => (tx.oncomplete = resolve));
});

afterEach(() => vi.restoreAllMocks());

const stored = async (user: string) =>
  ((await allRecords(stateDb, "state")) as Array<{ key: string; content: string }>).find(
    (r) => r.key === "cache:" + user,
  );

function hidePage(): void {
  Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
  document.dispatchEvent(new Event("visibilitychange"));
}

describe("browser copy of the engine cache", () => {
  it("loads the stored export at sign-in, once per user", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    expect(await initSitecoatCache("ann")).toBe(true);
    expect(isSitecoatCacheReady()).toBe(true);
    expect(engine.cacheGetEmailCount("INBOX")).toBe(1);
    expect(engine.cacheIsDirty()).toBe(false);
    expect(await initSitecoatCache("ann")).toBe(true);
  });

  it("starts empty when the stored export is rejected", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await initSitecoatCache("bob")).toBe(false);
    expect(engine.cacheGetStats()).toMatchObject({ folderCount: 0 });
  });

  it("writes when the page is hidden, hidden away or left, only while dirty", async () => {
    const put = vi.spyOn(IDBObjectStore.prototype, "put");
    const events = [
      hidePage,
      () => window.dispatchEvent(new Event("pagehide")),
      () => window.dispatchEvent(new Event("beforeunload")),
    ];
    for (const [i, fire] of events.entries()) {
      fire();
      await new Promise((resolve) => setTimeout(resolve, 10));
      expect(put).toHaveBeenCalledTimes(i);
      engine.cacheIndexAndStore([{ ...summary, uid: String(10 + i) }], "INBOX", "bob");
      fire();
      await vi.waitFor(() => expect(put).toHaveBeenCalledTimes(i + 1));
    }
    await vi.waitFor(async () => expect((await stored("bob"))?.content).toContain("kumquats"));
    expect(engine.cacheIsDirty()).toBe(false);
  });

  it("keeps the cache dirty when a write fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    engine.cacheIndexAndStore(
      [{ ...summary, uid: "77", subject: "after the quota" }],
      "INBOX",
      "bob",
    );
    vi.spyOn(IDBObjectStore.prototype, "put").mockImplementationOnce(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    expect(await flushSitecoatCache()).toBe(false);
    expect(warn).toHaveBeenCalledWith(
      "[SitecoatCache] Save failed (likely quota):",
      expect.any(DOMException),
    );
    expect(await flushSitecoatCache()).toBe(true);
    expect((await stored("bob"))?.content).toContain("after the quota");
    expect(await flushSitecoatCache()).toBe(false);
  });

  it("writes 2 s after an engine change and 5 s after an accepted enrichment", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    setCacheUsername("bob");
    const put = vi.spyOn(IDBObjectStore.prototype, "put");
    try {
      indexEmails("INBOX", [{ ...summary, uid: "300" }]);
      await vi.advanceTimersByTimeAsync(1999);
      expect(put).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      await vi.waitFor(() => expect(put).toHaveBeenCalledTimes(1));
      expect(enrichSearchContent("INBOX", "300", "plum orchard", "")).toBe(true);
      await vi.advanceTimersByTimeAsync(4999);
      expect(put).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(1);
      await vi.waitFor(() => expect(put).toHaveBeenCalledTimes(2));
    } finally {
      clearCacheEncryption();
      vi.useRealTimers();
    }
  });

  it("stays out of the desktop program", async () => {
    window.__norvaIpc = { invoke: vi.fn() } as unknown as NonNullable<Window["__norvaIpc"]>;
    try {
      expect(await initSitecoatCache("cid")).toBe(false);
      expect(await flushSitecoatCache()).toBe(false);
    } finally {
      delete window.__norvaIpc;
    }
  });
});
