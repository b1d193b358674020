import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanupNames, runCleanups } from "../../../src/core/cleanup";
import { cacheIndexAndStore, cacheInit } from "../../../src/core/engine";
import { requestMailSyncForFolder } from "../../../src/mail/mirror/mailMirror";
import { syncSingleFolder } from "../../../src/mail/sync/folderSync";
import {
  beginLoginSweep,
  endLoginSweep,
  isLoginSweepActive,
  onMailboxModified,
  queueInitialEnrichmentForFolder,
  resetLiveEnrichmentTracking,
  runInitialEnrichmentForAll,
} from "../../../src/mail/sync/liveEnrichment";
import { initSyncSettingsFromPrefs } from "../../../src/mail/sync/settings";
import { useEngine } from "../../helpers/engineFiles";

// The header syncs are held by the test, the mirror only records its requests.
vi.mock("../../../src/mail/sync/folderSync", async (original) => ({
  ...(await original<typeof import("../../../src/mail/sync/folderSync")>()),
  syncSingleFolder: vi.fn(),
}));
vi.mock("../../../src/mail/mirror/mailMirror", () => ({ requestMailSyncForFolder: vi.fn() }));

useEngine();

const sync = vi.mocked(syncSingleFolder);
const mirror = vi.mocked(requestMailSyncForFolder);
let releases: Array<() => void> = [];
let active = 0;
let peak = 0;

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  cacheInit("ann");
  releases = [];
  active = peak = 0;
  sync.mockReset().mockImplementation(
    () =>
      new Promise<void>((resolve) => {
        active += 1;
        peak = Math.max(peak, active);
        releases.push(() => {
          active -= 1;
          resolve();
        });
      }),
  );
  mirror.mockReset();
  initSyncSettingsFromPrefs(
    JSON.stringify({
      enabled: true,
      folders: [
        { folder: "Off", enabled: false, timeframe: "all", liveEnrichment: false },
        { folder: "Live", enabled: true, timeframe: "all", liveEnrichment: true },
        { folder: "LiveEmpty", enabled: true, timeframe: "all", liveEnrichment: true },
      ],
    }),
  );
});
afterEach(() => {
  resetLiveEnrichmentTracking();
  vi.restoreAllMocks();
});

/** Lets the held syncs finish, and any started meanwhile, until none is left. */
async function releaseAll() {
  for (let round = 0; round < 50; round++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    const pending = releases;
    releases = [];
    pending.forEach((release) => release());
  }
}

const syncedFolders = () => sync.mock.calls.map(([folder]) => folder);

describe("live enrichment", () => {
  it("syncs at most 6 folders at once and each only once until logout", async () => {
    const folders = Array.from({ length: 9 }, (_, i) => `F${i}`);
    const all = [...folders, "Off", "__imap__/acc/INBOX", "__local__/Notes", ""];
    const run = runInitialEnrichmentForAll(all);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(active).toBe(6);
    await releaseAll();
    expect(await run).toEqual({ ok: 9, skipped: 0, failed: 0 });
    expect(peak).toBe(6);
    expect(syncedFolders().sort()).toEqual(folders);

    sync.mockClear();
    const more = runInitialEnrichmentForAll([...all, "F9"]);
    await releaseAll();
    expect(await more).toMatchObject({ ok: 1, skipped: 9 });
    expect(syncedFolders()).toEqual(["F9"]);

    expect(cleanupNames()).toContain("liveEnrichment");
    await runCleanups();
    sync.mockClear();
    const again = runInitialEnrichmentForAll(["F0"]);
    await releaseAll();
    expect(await again).toMatchObject({ ok: 1, skipped: 0 });
  });

  it("does nothing while the settings are off", async () => {
    initSyncSettingsFromPrefs('{"enabled":false}');
    expect(await runInitialEnrichmentForAll(["INBOX"])).toEqual({ ok: 0, skipped: 0, failed: 0 });
    onMailboxModified("INBOX");
    expect(sync).not.toHaveBeenCalled();
  });

  it("only remembers changed folders during a sign-in sweep", async () => {
    beginLoginSweep();
    expect(isLoginSweepActive()).toBe(true);
    onMailboxModified("INBOX");
    onMailboxModified("Work");
    onMailboxModified("INBOX");
    onMailboxModified("Off");
    expect(sync).not.toHaveBeenCalled();
    expect(endLoginSweep()).toBe(2);
    expect(isLoginSweepActive()).toBe(false);
    onMailboxModified("INBOX");
    await releaseAll();
    expect(syncedFolders()).toEqual(["INBOX"]);
    // A changed folder counts as kicked: the later sweep leaves it out.
    expect(await runInitialEnrichmentForAll(["INBOX"])).toMatchObject({ ok: 0, skipped: 1 });
  });

  it("syncs a folder once more when asked while its sync runs", async () => {
    const first = queueInitialEnrichmentForFolder("INBOX");
    await new Promise((resolve) => setTimeout(resolve, 0));
    void queueInitialEnrichmentForFolder("INBOX");
    void queueInitialEnrichmentForFolder("INBOX");
    await releaseAll();
    await first;
    expect(syncedFolders()).toEqual(["INBOX", "INBOX"]);
  });

  it("asks the mirror only for live folders with cached summaries", async () => {
    cacheIndexAndStore(
      [{ uid: "1", subject: "Hi", date: "2026-01-01T00:00:00", size: 1 }],
      "Live",
      "ann",
    );
    cacheIndexAndStore(
      [{ uid: "1", subject: "Hi", date: "2026-01-01T00:00:00", size: 1 }],
      "INBOX",
      "ann",
    );
    const run = runInitialEnrichmentForAll(["Live", "LiveEmpty", "INBOX"]);
    await releaseAll();
    await run;
    expect(mirror.mock.calls).toEqual([["Live"]]);
  });
});
