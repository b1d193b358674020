import { describe, expect, it, vi } from "vitest";
import { initZENROClient } from "../../src/core/client";
import { clearPrefsCache, readPrefs } from "../../src/core/prefs";
import { isZoomEnabled } from "../../src/app/preferences/zoom";
import { DEFAULT_UI_PREFERENCES, usePreferences } from "../../src/app/preferences/usePreferences";
import { parseXml } from "../../../testing/zenro-server/xml.mjs";
import { useEngine } from "../helpers/engineFiles";
import { useZenroServer, waitFor } from "../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

/** The server's stored preference elements of a user. */
function serverPrefs(user = "ann"): Record<string, string> {
  const entry = server().users.get(user) as { prefs?: Record<string, string> };
  return (entry.prefs ??= {});
}

/** Signs in as ann, with her tab's user set as the sign-in does. */
async function signedIn(stored?: Record<string, string>) {
  const prefs = serverPrefs();
  for (const key of Object.keys(prefs)) delete prefs[key];
  Object.assign(prefs, stored);
  sessionStorage.setItem("norva-wopi-u", "ann");
  await initZENROClient({ baseUrl: server().url }).login("ann", "ann-pass");
}

/** Starts from the defaults, as if the server held an empty object. */
async function freshPrefs() {
  await signedIn({ Norva: "<Norva>{}</Norva>" });
  const api = usePreferences();
  await api.loadPreferences();
  localStorage.clear();
  return api;
}

const storeRequests = () =>
  server()
    .syncBodies()
    .filter((b) => b.includes("prefsStore"));
const snapshot = (key = "norva-ui-prefs-ann") =>
  JSON.parse(localStorage.getItem(key) ?? "null") as Record<string, unknown> | null;

describe("the first frame, before any request", () => {
  it.each<[string, Record<string, string>, Record<string, string>, string]>([
    ["the tab's user", { "norva-wopi-u": "ann" }, { "norva-ui-prefs-ann": "dark" }, "dark"],
    [
      "the last offline user",
      {},
      { "norva-offline-last-user": "ann", "norva-ui-prefs-ann": "dark" },
      "dark",
    ],
    ["the last snapshot", { "norva-wopi-u": "ann" }, { "norva-ui-prefs-last": "dark" }, "dark"],
    ["an unparsable snapshot", { "norva-wopi-u": "ann" }, { "norva-ui-prefs-ann": "{" }, "system"],
  ])("takes the theme from %s", async (_what, session, local, theme) => {
    for (const [key, value] of Object.entries(session)) sessionStorage.setItem(key, value);
    for (const [key, value] of Object.entries(local)) {
      const stored =
        key.startsWith("norva-ui-prefs-") && value !== "{" ? `{"theme":"${value}"}` : value;
      localStorage.setItem(key, stored);
    }
    vi.resetModules();
    const module = await import("../../src/app/preferences/usePreferences");
    const { prefs, loaded } = module.usePreferences();
    expect(prefs.theme).toBe(theme);
    expect(prefs.sidebarWidth).toBe(192);
    expect(loaded.value).toBe(false);
    expect(server().requests).toHaveLength(0);
  });
});

describe("server preference", () => {
  it("keeps an unknown key across a load and a save", async () => {
    const { prefs, loaded, loadPreferences, savePreferences } = await freshPrefs();
    serverPrefs().Norva = '<Norva>{"theme":"dark","laterKey":{"panes":[1,2]}}</Norva>';
    const answer = await loadPreferences();
    expect(answer).toBe(prefs);
    expect(loaded.value).toBe(true);
    expect(prefs).toEqual({
      ...DEFAULT_UI_PREFERENCES,
      theme: "dark",
      laterKey: { panes: [1, 2] },
    });
    expect(snapshot()).toEqual({ ...prefs });
    expect(snapshot("norva-ui-prefs-last")).toEqual({ ...prefs });

    await savePreferences();
    const stored = parseXml(serverPrefs().Norva).text;
    expect(JSON.parse(stored)).toMatchObject({ theme: "dark", laterKey: { panes: [1, 2] } });
  });

  it.each([
    ["a browser", false, "Norva"],
    ["the desktop", true, "NorvaDesktop"],
  ])("round-trips a value holding XML's special characters in %s", async (_, desktop, name) => {
    const { prefs, setPref, savePreferences, loadPreferences } = await freshPrefs();
    vi.stubGlobal("NORVA_DESKTOP", desktop);
    const tricky = 'a < b && c ]]> "d"';
    setPref("note", tricky, false);
    await savePreferences();
    expect(Object.keys(serverPrefs())).toContain(name);
    setPref("note", "changed", false);
    await loadPreferences();
    expect(prefs.note).toBe(tricky);
  });

  it.each<[string, string | undefined]>([
    ["without the element", undefined],
    ["with text that is not JSON", "<Norva>{theme</Norva>"],
    ["with a JSON array", "<Norva>[1]</Norva>"],
  ])("keeps what it has for a reply %s and still sets loaded", async (_, element) => {
    const { prefs, loaded, setPref, loadPreferences } = await freshPrefs();
    setPref("theme", "dark", false);
    loaded.value = false;
    serverPrefs().Norva = element ?? "";
    serverPrefs().Other = "<Other>x</Other>";
    await loadPreferences();
    expect(prefs.theme).toBe("dark");
    expect(loaded.value).toBe(true);
    if (element)
      expect(console.error).toHaveBeenCalledWith("[Prefs] Failed to parse:", expect.anything());
  });

  it("logs a failed read or store and carries on", async () => {
    const { prefs, loaded, loadPreferences, savePreferences, saving } = await freshPrefs();
    loaded.value = false;
    server().switches.opErrorText = { prefsRead: "no prefs", prefsStore: "read-only" };
    await expect(loadPreferences()).resolves.toBe(prefs);
    expect(loaded.value).toBe(true);
    await expect(savePreferences()).resolves.toBeUndefined();
    expect(saving.value).toBe(false);
    expect(console.error).toHaveBeenCalledWith("[Prefs] Failed to load:", expect.any(Error));
    expect(console.error).toHaveBeenCalledWith("[Prefs] Failed to save:", expect.any(Error));
  });

  it("drops a save asked for while one runs", async () => {
    const { savePreferences } = await freshPrefs();
    await Promise.all([savePreferences(), savePreferences()]);
    expect(storeRequests()).toHaveLength(1);
  });
});

describe("setPref", () => {
  it("snapshots each call at once and sends one store a second after the last", async () => {
    const { prefs, setPref } = await freshPrefs();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    setPref("sidebarWidth", 200);
    expect(snapshot()?.sidebarWidth).toBe(200);
    vi.advanceTimersByTime(600);
    setPref("theme", "dark");
    expect(snapshot()?.theme).toBe("dark");
    vi.advanceTimersByTime(600);
    setPref("density", "compact");
    expect(snapshot("norva-ui-prefs-last")?.density).toBe("compact");
    vi.advanceTimersByTime(999);
    expect(storeRequests()).toHaveLength(0);
    vi.advanceTimersByTime(1);
    vi.useRealTimers();
    await waitFor(() => serverPrefs().Norva.includes("compact"), "the store");
    expect(storeRequests()).toHaveLength(1);
    expect(prefs).toMatchObject({ sidebarWidth: 200, theme: "dark", density: "compact" });
  });

  it("with save false changes the snapshot only", async () => {
    const { setPref } = await freshPrefs();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    setPref("previewOnSelect", false, false);
    expect(snapshot()?.previewOnSelect).toBe(false);
    vi.advanceTimersByTime(2000);
    vi.useRealTimers();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(storeRequests()).toHaveLength(0);
  });
});

describe("isZoomEnabled", () => {
  const zoom = {
    MPZoomEnabled: "YES",
    MPZoomAccountId: "acc",
    MPZoomClientId: "cid",
    MPZoomClientSecret: "secret",
  };
  it.each<[string, Record<string, string>, boolean]>([
    ["all four set", zoom, true],
    ["enabled not YES", { ...zoom, MPZoomEnabled: "yes" }, false],
    ["an empty account", { ...zoom, MPZoomAccountId: "" }, false],
    ["an empty client id", { ...zoom, MPZoomClientId: "" }, false],
    ["no client secret", { ...zoom, MPZoomClientSecret: "" }, false],
  ])("%s → %s", async (_, values, expected) => {
    clearPrefsCache();
    localStorage.setItem("norva-offline-prefs-last", JSON.stringify(values));
    expect(isZoomEnabled()).toBe(expected);
  });

  it("reads the server's values", async () => {
    await initZENROClient({ baseUrl: server().url }).login("cara", "cara-pass");
    await readPrefs();
    expect(isZoomEnabled()).toBe(true);
    clearPrefsCache();
  });
});
