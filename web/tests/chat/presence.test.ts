import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { usePresenceStore } from "../../src/chat/presence";
import { getAccountPresence, presenceSet } from "../../src/chat/presenceRequests";
import { stopAsyncPoll } from "../../src/core/asyncPoll";
import { runCleanups } from "../../src/core/cleanup";
import { initZENROClient } from "../../src/core/client";
import { clearPrefsCache, getPrefs, readPrefs } from "../../src/core/prefs";
import { clientServices } from "../../src/core/services";
import { useEngine } from "../helpers/engineFiles";
import { openSession, useZenroServer, waitFor } from "../helpers/zenroServer";

const { server } = useZenroServer();
useEngine();

beforeEach(() => {
  setActivePinia(createPinia());
  clearPrefsCache();
  account("ann").prefs = {};
  for (const name of ["ann", "cara"]) delete account(name).presence;
});
// Each test's store lets go of the page's events, as logout does.
afterEach(() => usePresenceStore().reset());

async function signedIn(user = "ann", password = user + "-pass") {
  const client = initZENROClient({ baseUrl: server().url });
  await client.login(user, password);
  return client;
}

type Account = { prefs: Record<string, string>; presence?: { presence: string; status: string } };
const account = (name: string) => server().users.get(name) as unknown as Account;

/** The request elements of one op sent by every client, without their request ids. */
const sent = (op: string) =>
  server()
    .syncBodies()
    .flatMap((b) => b.match(new RegExp(`<${op}\\b[^>]*?(/>|>.*?</${op}>)`, "g")) ?? [])
    .map((item) => item.replace(/ id="[^"]*"/, ""));

const storedPresence = (state: string, status = "") =>
  `<NorvaPresence>${state}</NorvaPresence><presence><subKey key="presence">${state}</subKey>` +
  (status ? `<subKey key="status">${status}</subKey>` : '<subKey key="status"/>') +
  '<subKey key="statusHistory"/></presence>';

const settle = () => new Promise((resolve) => setTimeout(resolve, 150));

describe("presence store in the client core", () => {
  // First in the file: the store plugs itself into the client core when its
  // module loads, and every test's clean-up goes back to the no-op services.
  it("is reset and initialised again by a session recovery", async () => {
    const client = await signedIn();
    const presence = usePresenceStore();
    expect(clientServices().presenceStore()).toBe(presence);
    await presence.initialize();
    await presence.setPresence("busy", "Deep work");
    server().switches.opStatus = { probe: 404 };
    await expect(client.request("probe")).rejects.toThrow("Session recovered — retry request");
    await waitFor(() => sent("presenceSet").length === 3, "the presence published again");
    expect(sent("presenceSet")).toEqual([
      "<presenceSet><presence>online</presence><status/></presenceSet>",
      "<presenceSet><presence>busy</presence><status>Deep work</status></presenceSet>",
      // The recovery's reset forgot the status text.
      "<presenceSet><presence>busy</presence><status/></presenceSet>",
    ]);
    expect([presence.currentPresence, presence.statusText]).toEqual(["busy", ""]);
  });
});

describe("presenceSet", () => {
  it("publishes the escaped state and stores it in the preferences", async () => {
    await signedIn();
    await readPrefs();
    const watcher = await openSession(server(), "cara", "cara-pass");
    await presenceSet("busy & <b>", { priority: 5 });
    await presenceSet("away", { statusText: "Lunch <1h> & back" });
    expect(sent("presenceSet")).toEqual([
      '<presenceSet priority="5"><presence>busy &amp; &lt;b&gt;</presence><status/></presenceSet>',
      "<presenceSet><presence>away</presence><status>Lunch &lt;1h&gt; &amp; back</status></presenceSet>",
    ]);
    expect(sent("prefsStore")).toEqual([
      `<prefsStore>${storedPresence("busy &amp; &lt;b&gt;")}</prefsStore>`,
      `<prefsStore>${storedPresence("away", "Lunch &lt;1h&gt; &amp; back")}</prefsStore>`,
    ]);
    expect(getPrefs()).toMatchObject({ NorvaPresence: "away", CanonicalPresence: "away" });
    expect(account("ann").presence).toEqual({ presence: "away", status: "Lunch <1h> & back" });
    // Other users' sessions are told; the chat store reads these.
    const told = server()
      .sessions.get(watcher.urlID)!
      .asyncQueue.map((e) => e.xml);
    expect(told.at(-1)).toBe(
      '<presence from="ann"><presence>away</presence><status>Lunch &lt;1h&gt; &amp; back</status></presence>',
    );
  });

  it("stores nothing when asked not to persist", async () => {
    await signedIn();
    await readPrefs();
    await presenceSet("in-meeting", { statusText: "Board", persist: false });
    expect(sent("presenceSet")).toHaveLength(1);
    expect(sent("prefsStore")).toEqual([]);
    expect(getPrefs()).toMatchObject({ NorvaPresence: "", CanonicalPresence: "" });
  });

  it("only logs a failed preference store, and hands a refused publication to the caller", async () => {
    await signedIn();
    await readPrefs();
    server().switches.opErrorText = { prefsStore: "Preferences are locked" };
    await expect(presenceSet("busy")).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledWith(
      "[Presence] storing the presence preferences failed:",
      expect.objectContaining({ message: "Preferences are locked" }),
    );
    server().switches.opErrorText = { presenceSet: "Presence is not available" };
    await expect(presenceSet("away")).rejects.toThrow("Presence is not available");
    expect(sent("prefsStore")).toHaveLength(1);
  });
});

describe("presence store", () => {
  it.each([
    ["the state other clients wrote first", "busy", "away", "busy"],
    ["the chosen state when the other is no state", "dnd", "away", "away"],
    ["online with neither set", "", "", "online"],
  ])("restores %s at sign-in", async (_, canonical, chosen, restored) => {
    account("ann").prefs = {
      NorvaPresence: `<NorvaPresence>${chosen}</NorvaPresence>`,
      presence: `<presence><subKey key="presence">${canonical}</subKey></presence>`,
    };
    await signedIn();
    const presence = usePresenceStore();
    expect(presence.currentPresence).toBe("offline");
    await presence.initialize();
    await presence.initialize(); // once per store life
    expect(presence.currentPresence).toBe(restored);
    expect(sent("presenceSet")).toEqual([
      `<presenceSet><presence>${restored}</presence><status/></presenceSet>`,
    ]);
    expect(sent("prefsStore")).toEqual([]);
  });

  it("follows a change made by another session of the same user, and ignores its own state", async () => {
    const client = await signedIn();
    const presence = usePresenceStore();
    await presence.initialize();
    await presence.setPresence("online", "At my desk");
    const other = await openSession(server(), "ann", "ann-pass");
    const pageReads = () =>
      server().requests.filter(
        (r) => r.path.includes(client.getSessionId()) && r.body.includes("<prefsRead"),
      ).length;

    await other.sync(`<prefsStore id="1">${storedPresence("in-meeting")}</prefsStore>`);
    await waitFor(() => presence.currentPresence === "in-meeting", "the other session's state");
    expect(sent("presenceSet").at(-1)).toBe(
      "<presenceSet><presence>in-meeting</presence><status>At my desk</status></presenceSet>",
    );
    expect(presence.statusText).toBe("At my desk");

    const reads = pageReads();
    const published = sent("presenceSet").length;
    await other.sync(`<prefsStore id="2">${storedPresence("in-meeting")}</prefsStore>`);
    await waitFor(() => pageReads() > reads, "the re-read");
    await settle();
    expect(sent("presenceSet")).toHaveLength(published);
    // Only the first session stored anything.
    expect(sent("prefsStore")).toHaveLength(3);
  });

  it("takes a state over only once it is published, and keeps it when that fails", async () => {
    await signedIn();
    const presence = usePresenceStore();
    await presence.initialize();
    server().switches.opHoldMs = { presenceSet: 100 };
    const setting = presence.setPresence("away", "Back at 3");
    await waitFor(() => presence.loading, "the call");
    expect(presence.currentPresence).toBe("online");
    await setting;
    expect([presence.currentPresence, presence.statusText, presence.loading]).toEqual([
      "away",
      "Back at 3",
      false,
    ]);
    expect(presence.presenceName).toBe("Away");

    server().switches.opErrorText = { presenceSet: "Presence is not available" };
    await expect(presence.setPresence("busy")).rejects.toThrow("Presence is not available");
    expect([presence.currentPresence, presence.statusText, presence.loading]).toEqual([
      "away",
      "Back at 3",
      false,
    ]);
  });

  it("names the states, and an unknown one by itself", () => {
    const presence = usePresenceStore();
    expect(presence.PRESENCE_STATES.map(presence.getPresenceName)).toEqual([
      "Online",
      "Away",
      "Be Right Back",
      "Busy",
      "In a Meeting",
      "On the Phone",
      "Out to Lunch",
      "Invisible",
    ]);
    expect(presence.getPresenceName("dnd")).toBe("dnd");
  });

  it("starts again after a failed start", async () => {
    await signedIn();
    const presence = usePresenceStore();
    server().switches.opErrorText = { prefsRead: "Preferences unavailable" };
    await expect(presence.initialize()).rejects.toThrow("Preferences unavailable");
    server().switches.opErrorText = {};
    await presence.initialize();
    expect(presence.currentPresence).toBe("online");
  });

  it("forgets the user at logout and stops following changes", async () => {
    const client = await signedIn();
    const presence = usePresenceStore();
    await presence.initialize();
    await presence.setPresence("busy", "Travelling");
    await runCleanups();
    expect([presence.currentPresence, presence.statusText]).toEqual(["offline", ""]);

    window.dispatchEvent(new Event("norva-zenro-network-recovered"));
    expect(console.log).not.toHaveBeenCalledWith("[Presence] network recovered");
    // A handler left behind would take over the stored "busy" and publish it.
    const published = sent("presenceSet").length;
    server().pushAsync(client.getSessionId(), "<prefsModified/>");
    await settle();
    expect(sent("presenceSet")).toHaveLength(published);
    expect(presence.currentPresence).toBe("offline");
  });
});

describe("getAccountPresence", () => {
  it("sends nothing without a session or addresses", async () => {
    expect(await getAccountPresence(["cara"])).toEqual({});
    await signedIn();
    expect(await getAccountPresence([])).toEqual({});
    expect(server().requests.filter((r) => r.path === "/sessionadmin.wovk")).toEqual([]);
  });

  it.each(["fields", "array"] as const)(
    "posts the four fields to the server's origin and reads %s answers",
    async (shape) => {
      server().switches.accountPresenceShape = shape;
      const client = await signedIn();
      const cara = await openSession(server(), "cara", "cara-pass");
      await cara.sync(
        '<presenceSet id="1"><presence>on-phone</presence><status>Call</status></presenceSet>',
      );
      // The page is served from elsewhere than the server.
      expect(window.location.origin).not.toBe(server().url);
      const answer = await getAccountPresence(["cara@example.test", "cleo", "nobody@example.test"]);
      expect(answer).toEqual({
        "cara@example.test": { presence: "on-phone", status: "Call" },
        cleo: { presence: "offline", status: "" },
      });
      const posts = server().requests.filter((r) => r.path === "/sessionadmin.wovk");
      expect(posts.map((r) => Object.fromEntries(new URLSearchParams(r.body)))).toEqual([
        {
          session: client.getSessionId(),
          op: "getAccountPresence",
          paramType: "json",
          param: '["cara@example.test","cleo","nobody@example.test"]',
        },
      ]);
    },
  );

  it("answers {} when the script refuses", async () => {
    const client = await signedIn();
    stopAsyncPoll(client); // the poll would notice the loss and repair it
    server().dropSession(client.getSessionId());
    expect(await getAccountPresence(["cara"])).toEqual({});
    expect(console.warn).toHaveBeenCalledWith(
      "[Presence] presence lookup failed:",
      expect.objectContaining({ message: "HTTP 401" }),
    );
  });
});
