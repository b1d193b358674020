import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseXml } from "../../../../testing/zenro-server/xml.mjs";
import { addDatedMessages } from "../../../../testing/zenro-server/mailSync.mjs";
import { getZENROClient } from "../../../src/core/client";
import { cacheInit } from "../../../src/core/engine";
import { offlineMode } from "../../../src/offline/gate";
import { clearCacheEncryption, initCacheEncryption } from "../../../src/mail/cache/cacheUser";
import { closeCacheDB } from "../../../src/mail/cache/database";
import {
  cacheEmailContent,
  getCachedEmails,
  getFolderMeta,
  setFolderMeta,
} from "../../../src/mail/cache/mailCache";
import {
  beginBulkOperation,
  cancelSync,
  clearNoopSyncCache,
  endBulkOperation,
  getCacheSizeEstimate,
  getClientID,
  initSyncSettingsFromPrefs,
  loadSyncSettings,
  pauseSync,
  requestCacheSync,
  resetSyncProgress,
  saveSyncSettings,
  startSync,
  syncFolder,
  syncSingleFolder,
  useSyncProgress,
  type CacheDelta,
} from "../../../src/mail/sync";
import { freshIndexedDB } from "../../helpers/fakeIndexedDB";
import { useEngine } from "../../helpers/engineFiles";
import { sentItems, sentOps, signInMail } from "../../helpers/mailSession";
import { recordEvents, useZenroServer, waitFor } from "../../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

beforeEach(() => freshIndexedDB());
afterEach(() => {
  closeCacheDB();
  clearCacheEncryption();
  resetSyncProgress();
  clearNoopSyncCache();
  offlineMode.value = false;
});

const store = () => server().mail;
const folderOf = (path: string) => store().account("ann").folders.get(path)!;
const progress = useSyncProgress();

async function signIn(settings: Record<string, unknown> = {}) {
  await signInMail(server());
  await initCacheEncryption("ann");
  cacheInit("ann");
  initSyncSettingsFromPrefs(JSON.stringify({ enabled: true, ...settings }));
}

const cachedUids = async (folder: string) =>
  (await getCachedEmails(folder, 1000)).map((e) => String(e.uid)).sort();

/** Makes a folder warm: the server knows the position the cache holds. */
async function warm(path: string) {
  const folder = folderOf(path);
  folder.seq = Math.max(folder.seq, 1);
  const position = String(folder.seq);
  folder.syncIds.set(getClientID(), new Set([position]));
  await setFolderMeta(path, { lastSync: 1, syncID: position, messageCount: 0 });
}

/** The mail requests sent (the hub's pulls left out). */
const mailOps = () => sentOps(server()).filter((op) => op !== "getSessionData");

/** The number of each op per posted document, documents without it left out. */
const opsPerPost = (op: string) =>
  server()
    .syncBodies()
    .map((body) => parseXml(body).children.filter((c) => c.tag === op).length)
    .filter((n) => n > 0);

describe("syncing one folder", () => {
  it("fills by browsing once, then applies the server's deltas", async () => {
    await signIn();
    expect(await syncFolder("INBOX", "all")).toBe(2);
    expect(mailOps()).toEqual(["folderOpen", "folderBrowse", "mailboxSync"]);
    expect(await cachedUids("INBOX")).toEqual(["1", "2"]);
    const meta = await getFolderMeta("INBOX");
    expect(meta).toMatchObject({ syncID: String(folderOf("INBOX").seq), clientID: getClientID() });

    const inbox = folderOf("INBOX");
    const [welcome, report] = inbox.messages;
    store().setFlags(inbox, report, ["Seen", "Flagged"]);
    store().removeMessage(inbox, welcome);
    const [fresh] = addDatedMessages(store(), inbox, 1, { subject: () => "Fresh news" });
    const events = recordEvents("norva:cache-delta");
    server().requests.length = 0;
    expect(await syncFolder("INBOX", "all")).toBe(1);
    expect(mailOps()).toEqual(["mailboxSync"]);
    const delta = events.seen[0].detail as CacheDelta;
    expect(delta.folder).toBe("INBOX");
    expect(delta.added.map((e) => [e.uid, e.subject])).toEqual([[String(fresh.uid), "Fresh news"]]);
    expect(delta.removed).toEqual(["1"]);
    expect(delta.flagUpdates).toEqual([{ uid: "2", flags: ["Seen", "Flagged"] }]);
    expect(await cachedUids("INBOX")).toEqual(["2", String(fresh.uid)]);
    const cachedReport = (await getCachedEmails("INBOX", 10)).find((e) => e.uid === "2");
    expect(cachedReport).toMatchObject({ uid: "2", read: true, flagged: true });
    events.stop();
  });

  it.each(["attrUpdated", "attrsUpdated"])("reads an attribute change named %s", async (word) => {
    await signIn();
    await syncFolder("INBOX", "all");
    server().switches.attrChangeMode = word;
    const inbox = folderOf("INBOX");
    store().setAttrs(inbox, inbox.messages[0], { "X-Color": "red" });
    const events = recordEvents("norva:cache-delta");
    await syncFolder("INBOX", "all");
    expect((events.seen[0].detail as CacheDelta).flagUpdates).toEqual([
      { uid: "1", flags: ["Seen"] },
    ]);
    events.stop();
  });

  it("refills from position 0 in the same call when the server forgot the position", async () => {
    await signIn();
    await setFolderMeta("INBOX", { lastSync: 1, syncID: "999", messageCount: 7 });
    expect(await syncFolder("INBOX", "all")).toBe(2);
    expect(sentItems(server(), "mailboxSync").map((i) => i.attrs.syncID)).toEqual(["999", "0"]);
    expect(await getFolderMeta("INBOX")).toMatchObject({
      syncID: String(folderOf("INBOX").seq),
      messageCount: 2,
    });
  });

  it("stops the first fill at the first page without a message of the time frame", async () => {
    await signIn();
    const folder = store().createFolder("ann", "Old");
    addDatedMessages(store(), folder, 1001, { days: 365 });
    const count = await syncFolder("Old", "1week");
    // Page one holds the newest half year, page two nothing of the last week.
    expect(mailOps().filter((op) => op === "folderBrowse")).toHaveLength(2);
    const weekAgo = Date.now() - 7 * 86_400_000;
    const recent = folder.messages.filter((m) => m.internalDate.getTime() >= weekAgo).length;
    expect(count).toBe(recent);
    expect((await cachedUids("Old")).length).toBe(recent);
  });

  it("does nothing in the offline mode", async () => {
    await signIn();
    offlineMode.value = true;
    expect(await syncFolder("INBOX", "all")).toBe(0);
    await startSync(["INBOX", "Work"]);
    expect(progress.status).toBe("complete");
    expect(mailOps()).toEqual([]);
  });

  it("skips a folder synced less than 3 s ago", async () => {
    await signIn({ defaultTimeframe: "all" });
    await syncSingleFolder("INBOX");
    expect(progress).toMatchObject({
      status: "complete",
      currentFolder: "INBOX",
      totalFolders: 1,
      completedFolders: 1,
      currentFolderTotal: 2,
      currentFolderEmails: 2,
      totalEmails: 2,
      completedEmails: 2,
      estimatedTimeRemaining: 0,
    });
    const start = Date.now();
    const now = vi.spyOn(Date, "now").mockReturnValue(start + 2000);
    server().requests.length = 0;
    await syncSingleFolder("INBOX");
    expect(mailOps()).toEqual([]);
    now.mockReturnValue(start + 3100);
    await syncSingleFolder("INBOX");
    expect(mailOps()).toEqual(["mailboxSync"]);
  });

  it("reports a missing cache user as an error", async () => {
    await signIn();
    clearCacheEncryption();
    await syncSingleFolder("INBOX");
    expect(progress).toMatchObject({
      status: "error",
      error: "Encryption not initialized. Please log in again.",
    });
    expect(mailOps()).toEqual([]);
  });
});

describe("deferred sync requests", () => {
  it("runs one sync 500 ms after the last of two requests", async () => {
    await signIn();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    requestCacheSync("INBOX");
    vi.advanceTimersByTime(100);
    requestCacheSync("INBOX");
    requestCacheSync("__imap__/acc/INBOX");
    vi.advanceTimersByTime(499);
    expect(mailOps()).toEqual([]);
    vi.advanceTimersByTime(1);
    vi.useRealTimers();
    await waitFor(() => progress.status === "complete", "the sync " + JSON.stringify(progress));
    expect(sentItems(server(), "folderOpen").map((i) => i.attrs.mailbox)).toEqual(["INBOX"]);
  });

  it("holds a request made during a bulk move until the move ends", async () => {
    await signIn();
    beginBulkOperation();
    requestCacheSync("Work");
    await new Promise((resolve) => setTimeout(resolve, 700));
    expect(mailOps()).toEqual([]);
    endBulkOperation();
    await waitFor(() => progress.status === "complete", "the sync");
    expect(sentItems(server(), "folderOpen").map((i) => i.attrs.mailbox)).toEqual(["Work"]);
  });
});

describe("syncing many folders", () => {
  it("sends warm folders 60 to a batch and the rest one by one", async () => {
    await signIn({ defaultTimeframe: "all", folders: [{ folder: "Off", enabled: false }] });
    const names = Array.from({ length: 61 }, (_, i) => `F${i}`);
    for (const name of names) {
      store().createFolder("ann", name);
      await warm(name);
    }
    await warm("INBOX");
    addDatedMessages(store(), folderOf("Work"), 1);
    await warm("Work");
    addDatedMessages(store(), folderOf("Work"), 1, { subject: () => "Late" });
    // Over one page of changes: the batch leaves it to the one-by-one path.
    addDatedMessages(store(), folderOf("INBOX"), 501);
    const events = recordEvents("norva:cache-delta");
    await startSync([...names, "INBOX", "Work", "Drafts", "Nowhere", "Off"]);

    // Then INBOX's two pages and the cold Drafts; Nowhere fails at its open.
    expect(opsPerPost("mailboxSync")).toEqual([60, 3, 1, 1, 1]);
    expect(progress).toMatchObject({
      status: "complete",
      error: "Completed with 1 folder errors",
      totalFolders: 65,
      completedFolders: 65,
      currentFolder: "",
    });
    expect(progress.startedAt).toBeGreaterThan(0);
    const work = events.seen.map((e) => e.detail as CacheDelta).find((d) => d.folder === "Work");
    expect(work?.added.map((e) => e.subject)).toEqual(["Late"]);
    expect((await cachedUids("INBOX")).length).toBe(501);
    expect((await getFolderMeta("Work"))?.syncID).toBe(String(folderOf("Work").seq));
    events.stop();
  });

  it("moves the folders of a failing batch to the one-by-one path", async () => {
    await signIn({ defaultTimeframe: "all" });
    await warm("INBOX");
    vi.spyOn(getZENROClient(), "batchRequest").mockRejectedValueOnce(new Error("network down"));
    await startSync(["INBOX"]);
    expect(mailOps()).toEqual(["folderOpen", "mailboxSync"]);
    expect(progress).toMatchObject({ status: "complete", error: "", completedFolders: 1 });
  });

  it("turns the batch off with norva-batch-sync 0", async () => {
    await signIn({ defaultTimeframe: "all" });
    await warm("INBOX");
    localStorage.setItem("norva-batch-sync", "0");
    await startSync(["INBOX"]);
    expect(opsPerPost("folderOpen")).toEqual([1]);
    expect(opsPerPost("mailboxSync")).toEqual([1]);
    expect(server().syncBodies()).toHaveLength(2);
  });

  it("ends a run cancelled during a pause as idle", async () => {
    await signIn({ defaultTimeframe: "all" });
    const run = startSync(["INBOX", "Work"]);
    pauseSync();
    await waitFor(() => progress.status === "paused", "the pause", 3000);
    cancelSync();
    await run;
    expect(progress.status).toBe("idle");
    expect(mailOps().filter((op) => op === "folderBrowse")).toEqual([]);
    // The cancel ended with its run.
    expect(await syncFolder("INBOX", "all")).toBe(2);
  });
});

describe("live enrichment against the server", () => {
  it("syncs a folder the server reports changed, once the sign-in sweep is over", async () => {
    await signIn({ defaultTimeframe: "all" });
    const live = await import("../../../src/mail/sync/liveEnrichment");
    live.beginLoginSweep();
    expect(await live.runInitialEnrichmentForAll(["INBOX"])).toMatchObject({ ok: 1 });
    const urlID = getZENROClient().getSessionId();
    const reports: string[] = [];
    getZENROClient().onAsync("mailboxModified", (el) => reports.push(String(el.UID)));
    server().pushAsync(urlID, '<mailboxModified mailbox="Work" mode="added" UID="3"/>');
    await waitFor(() => reports.length === 1, "the change report");
    expect(live.endLoginSweep()).toBe(1);
    server().pushAsync(urlID, '<mailboxModified mailbox="Work" mode="added" UID="4"/>');
    await waitFor(() => sentItems(server(), "folderOpen").length === 2, "the sync of Work");
    expect(sentItems(server(), "folderOpen").map((i) => i.attrs.mailbox)).toEqual([
      "INBOX",
      "Work",
    ]);
  });
});

describe("settings and client id", () => {
  it("merges stored settings over the defaults and stores them as XML text", async () => {
    await signIn();
    initSyncSettingsFromPrefs("{not json");
    expect(loadSyncSettings()).toMatchObject({ enabled: false, defaultTimeframe: "3months" });
    initSyncSettingsFromPrefs('{"enabled":true,"maxCacheSize":100}');
    const settings = loadSyncSettings();
    expect(settings).toMatchObject({ enabled: true, maxCacheSize: 100, includeAttachments: false });
    settings.folders = [
      { folder: "R&D <x>", enabled: true, timeframe: "1week", liveEnrichment: true },
    ];
    saveSyncSettings(settings);
    await waitFor(() => sentItems(server(), "prefsStore").length === 1, "prefsStore");
    const [item] = sentItems(server(), "prefsStore");
    expect(item.children.map((c) => c.tag)).toEqual(["CacheSettings"]);
    expect(JSON.parse(item.children[0].text)).toEqual(settings);
    expect(server().syncBodies().join("")).toContain("R&amp;D &lt;x&gt;");
    expect(loadSyncSettings()).toEqual(settings);
  });

  it("estimates 2 KiB per cached summary and 10 KiB per cached body", async () => {
    await signIn();
    await syncFolder("INBOX", "all");
    await cacheEmailContent("INBOX", "1", { htmlBody: "<p>Hi</p>" });
    expect(await getCacheSizeEstimate()).toEqual({ emails: 2, sizeBytes: 2 * 2048 + 10240 });
    clearCacheEncryption();
    expect(await getCacheSizeEstimate()).toEqual({ emails: 0, sizeBytes: 0 });
  });

  it("creates one client id per mode and keeps it", () => {
    const web = getClientID();
    expect(web).toMatch(/^web-[0-9a-z]+$/);
    expect(getClientID()).toBe(web);
    expect(localStorage.getItem("norva-sync-clientID-web")).toBe(web);
    window.NORVA_DESKTOP = true;
    try {
      const desktop = getClientID();
      expect(desktop).toMatch(/^desktop-[0-9a-z]+$/);
      expect(localStorage.getItem("norva-sync-clientID-desktop")).toBe(desktop);
    } finally {
      delete window.NORVA_DESKTOP;
    }
  });
});
