import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import { initZENROClient } from "../../src/core/client";
import {
  config,
  DEFAULT_OFFLINE_CONFIG,
  hydrateFromPrefs,
  logIfVerbose,
  OFFLINE_CONFIG_KEY,
  onConfigChange,
  updateConfig,
  type OfflineConfig,
} from "../../src/offline/config";
import { useZenroServer, waitFor } from "../helpers/zenroServer";

const { server } = useZenroServer();

function resetConfig() {
  Object.assign(config, { ...DEFAULT_OFFLINE_CONFIG, pinnedFolders: [] });
}

beforeEach(async () => {
  resetConfig();
  await nextTick();
  localStorage.clear();
});

/** The module as a fresh page loads it, over what local storage holds. */
async function loadFresh(stored: string | null): Promise<OfflineConfig> {
  if (stored !== null) localStorage.setItem(OFFLINE_CONFIG_KEY, stored);
  vi.resetModules();
  const fresh = await import("../../src/offline/config");
  return { ...fresh.config };
}

describe("loading the configuration", () => {
  const defaults = { ...DEFAULT_OFFLINE_CONFIG };
  it.each([
    ["nothing stored", null, defaults, null],
    ["unreadable JSON", "{oops", defaults, "{oops"],
    ["a list", "[1,2]", defaults, "[1,2]"],
    [
      "the old default of 90 days",
      '{"retentionDays":90,"enabled":true}',
      { ...defaults, enabled: true },
      '{"enabled":true}',
    ],
    ["91 days", '{"retentionDays":91}', { ...defaults, retentionDays: 91 }, '{"retentionDays":91}'],
  ])("%s", async (_name, stored, expected, storedAfter) => {
    expect(await loadFresh(stored)).toEqual(expected);
    expect(localStorage.getItem(OFFLINE_CONFIG_KEY)).toBe(storedAfter);
  });
});

describe("changes", () => {
  it("a deep change rewrites the stored object and calls every listener, past one that throws", async () => {
    const seen: string[][] = [];
    const offFirst = onConfigChange(() => {
      throw new Error("listener broke");
    });
    const offSecond = onConfigChange((c) => seen.push([...c.pinnedFolders]));
    config.pinnedFolders.push("INBOX/Projects");
    await nextTick();
    offFirst();
    offSecond();
    expect(JSON.parse(localStorage.getItem(OFFLINE_CONFIG_KEY)!)).toEqual({
      ...DEFAULT_OFFLINE_CONFIG,
      pinnedFolders: ["INBOX/Projects"],
    });
    expect(seen).toEqual([["INBOX/Projects"]]);
    expect(console.error).toHaveBeenCalledWith(
      "[offline] config listener threw:",
      new Error("listener broke"),
    );
    // Removed listeners hear nothing more.
    config.verboseLog = true;
    await nextTick();
    expect(seen).toHaveLength(1);
  });

  it("keeps the value in memory when local storage refuses the write", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const heard = vi.fn();
    const off = onConfigChange(heard);
    config.storageQuotaMB = 100;
    await nextTick();
    off();
    expect(config.storageQuotaMB).toBe(100);
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("writes verbose lines only when asked", () => {
    logIfVerbose("quiet");
    config.verboseLog = true;
    logIfVerbose("loud", 2);
    expect(console.log).toHaveBeenCalledTimes(1);
    expect(console.log).toHaveBeenCalledWith("[offline]", "loud", 2);
  });
});

describe("mirroring to the server preferences", () => {
  afterEach(() => {
    resetConfig();
  });

  async function signedIn() {
    const client = initZENROClient({ baseUrl: server().url });
    await client.login("ann", "ann-pass");
    server().requests.length = 0;
    return client;
  }

  const storedBodies = () =>
    server()
      .syncBodies()
      .filter((b) => b.includes("<prefsStore"));

  it("sends the seven settings in one prefsStore, in order and escaped", async () => {
    await signedIn();
    updateConfig({ enabled: true, retentionDays: 30, pinnedFolders: ["A&B", "<Odd>"] });
    expect(config).toMatchObject({ enabled: true, retentionDays: 30, attachmentCapMB: 25 });
    await waitFor(() => storedBodies().length > 0, "prefsStore");
    expect(storedBodies()).toHaveLength(1);
    const inner = /<prefsStore[^>]*>(.*)<\/prefsStore>/s.exec(storedBodies()[0])![1];
    expect(inner).toBe(
      "<NorvaOfflineEnabled>true</NorvaOfflineEnabled>" +
        "<NorvaOfflineWritesEnabled>false</NorvaOfflineWritesEnabled>" +
        "<NorvaOfflineRetentionDays>30</NorvaOfflineRetentionDays>" +
        "<NorvaOfflineAttachmentCapMB>25</NorvaOfflineAttachmentCapMB>" +
        "<NorvaOfflineStorageQuotaMB>5000</NorvaOfflineStorageQuotaMB>" +
        '<NorvaOfflinePinnedFolders>["A&amp;B","&lt;Odd&gt;"]</NorvaOfflinePinnedFolders>' +
        "<NorvaOfflineVerboseLog>false</NorvaOfflineVerboseLog>",
    );
  });

  it("keeps the local value when the server refuses, and logs it", async () => {
    await signedIn();
    server().switches.opErrorText.prefsStore = "Preferences are read-only";
    updateConfig({ storageQuotaMB: 1234 });
    await waitFor(() => vi.mocked(console.warn).mock.calls.length > 0, "the warning");
    expect(console.warn).toHaveBeenCalledWith(
      "[offline] prefsStore push failed (kept local):",
      "Preferences are read-only",
    );
    expect(config.storageQuotaMB).toBe(1234);
    await nextTick();
    expect(JSON.parse(localStorage.getItem(OFFLINE_CONFIG_KEY)!)).toMatchObject({
      storageQuotaMB: 1234,
    });
  });

  it("sends nothing without a client", async () => {
    updateConfig({ verboseLog: true });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(config.verboseLog).toBe(true);
    expect(storedBodies()).toEqual([]);
  });
});

describe("hydrateFromPrefs", () => {
  it.each<[string, Record<string, unknown>, Partial<OfflineConfig>]>([
    ["nothing", {}, {}],
    ["a flag as text", { NorvaOfflineEnabled: "true" }, { enabled: true }],
    ["a flag as boolean", { NorvaOfflineWritesEnabled: true }, { writesEnabled: true }],
    ["other flag texts", { NorvaOfflineEnabled: "TRUE", NorvaOfflineVerboseLog: "yes" }, {}],
    ["a number as text", { NorvaOfflineRetentionDays: "30" }, { retentionDays: 30 }],
    ["a number", { NorvaOfflineAttachmentCapMB: 10 }, { attachmentCapMB: 10 }],
    ["a fraction", { NorvaOfflineStorageQuotaMB: "0.5" }, { storageQuotaMB: 0.5 }],
    ["zero", { NorvaOfflineRetentionDays: 0 }, {}],
    ["a negative number", { NorvaOfflineRetentionDays: "-5" }, {}],
    ["no number", { NorvaOfflineRetentionDays: "abc", NorvaOfflineStorageQuotaMB: "" }, {}],
    ["infinity", { NorvaOfflineAttachmentCapMB: "Infinity" }, {}],
    [
      "pinned folders",
      { NorvaOfflinePinnedFolders: '["INBOX","Work"]' },
      { pinnedFolders: ["INBOX", "Work"] },
    ],
    ["pinned folders that do not parse", { NorvaOfflinePinnedFolders: "[INBOX" }, {}],
    ["pinned folders that are no list", { NorvaOfflinePinnedFolders: '{"a":1}' }, {}],
  ])("%s", (_name, prefs, expected) => {
    // Every flag starts opposite to a "false" reading, so a wrong "true" shows.
    Object.assign(config, { enabled: true, writesEnabled: false, verboseLog: true });
    const before = { ...config, pinnedFolders: [...config.pinnedFolders] };
    hydrateFromPrefs(prefs);
    const flagsFalse = Object.fromEntries(
      Object.entries({
        enabled: "NorvaOfflineEnabled",
        writesEnabled: "NorvaOfflineWritesEnabled",
        verboseLog: "NorvaOfflineVerboseLog",
      })
        .filter(([, pref]) => pref in prefs)
        .map(([field]) => [field, false]),
    );
    expect({ ...config }).toEqual({ ...before, ...flagsFalse, ...expected });
  });
});
