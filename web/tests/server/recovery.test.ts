import { describe, expect, it, vi } from "vitest";
import { initZENROClient, type _ZENROClient } from "../../src/core/client";
import { provideClientServices, type ResettableStore } from "../../src/core/services";
import { getSessionState, onSessionEvent } from "../../src/core/sessionState";
import { stopAsyncPoll } from "../../src/core/asyncPoll";
import { recordEvents, useZenroServer, waitFor } from "../helpers/zenroServer";

const { server } = useZenroServer();

async function signedIn(onDisconnect = vi.fn()): Promise<_ZENROClient> {
  const client = initZENROClient({ baseUrl: server().url, onDisconnect });
  await client.login("ann", "ann-pass");
  return client;
}

const recoverProbes = () =>
  server()
    .syncBodies()
    .filter((b) => b.includes('id="recover"'));

function fakeStore(name: string, calls: string[]): ResettableStore {
  return {
    reset: () => void calls.push(name + ".reset"),
    initialize: () => void calls.push(name + ".initialize"),
  };
}

describe("session loss and recovery", () => {
  it("repairs three simultaneous losses with one revival of the old session id", async () => {
    const client = await signedIn();
    const urlID = client.getSessionId();
    // Replies held back a little so that all three losses meet one recovery.
    Object.assign(server().switches, { opStatus: { probe: 404 }, hangMs: 150 });
    const results = await Promise.allSettled([1, 2, 3].map(() => client.request("probe")));
    expect(results.map((r) => r.status === "rejected" && (r.reason as Error).message)).toEqual(
      Array(3).fill("Session recovered — retry request"),
    );
    expect(recoverProbes()).toEqual(['<ZENRO><noop id="recover"/></ZENRO>']);
    expect(client.getSessionId()).toBe(urlID);
    expect(client.consecutiveTerminalFailures).toBe(0);
    expect(getSessionState()).toBe("active");
  });

  it("signs in again silently with the stored password and reopens folders and messaging", async () => {
    const calls: string[] = [];
    provideClientServices({
      getStoredCredentials: () => ({ server: server().url, username: "ann", password: "ann-pass" }),
      getOpenFolders: () => ["INBOX", "__imap__/acct/INBOX", "Sent", "__local__/Drafts"],
      clearFolderCache: () => void calls.push("clearFolderCache"),
      requestCacheSync: (mailbox) => void calls.push("sync " + mailbox),
      imStore: () => fakeStore("im", calls),
      presenceStore: () => fakeStore("presence", calls),
    });
    const client = await signedIn();
    const oldUrlID = client.getSessionId();
    server().dropSession(oldUrlID);
    const events = recordEvents("norva-zenro-session-recovered");
    await expect(client.request("noop")).rejects.toThrow("Session recovered — retry request");
    events.stop();
    expect(client.getSessionId()).not.toBe(oldUrlID);
    expect(server().sessions.has(client.getSessionId())).toBe(true);
    expect(recoverProbes()).toHaveLength(1);
    expect(calls).toEqual([
      "clearFolderCache",
      "sync INBOX",
      "sync Sent",
      "im.reset",
      "presence.reset",
      "im.initialize",
      "presence.initialize",
    ]);
    expect(events.names()).toEqual(["norva-zenro-session-recovered"]);
    await expect(client.request("noop")).resolves.toMatchObject({ data: [] });
  });

  it("goes on to the second tier when the revival answers an errorText, and expires without a password", async () => {
    const client = await signedIn();
    const states: string[] = [];
    const unsubscribe = onSessionEvent((e) => states.push(`${e.state}: ${e.reason}`));
    Object.assign(server().switches, {
      opStatus: { probe: 404 },
      syncErrorText: "Session is closing",
    });
    await expect(client.request("probe")).rejects.toThrow(/^Session expired$/);
    unsubscribe();
    expect(recoverProbes()).toHaveLength(1);
    expect(states).toEqual(["expired: Session expired (HTTP 404)"]);
    expect(getSessionState()).toBe("expired");
  });

  it("gives up for good after three unrepaired losses", async () => {
    const onDisconnect = vi.fn();
    const client = await signedIn(onDisconnect);
    server().switches.lostStatus = 550;
    stopAsyncPoll(client); // the poll would count the same loss too
    server().dropSession(client.getSessionId());
    const events = recordEvents("norva-zenro-session-unrecoverable");
    for (let i = 0; i < 3; i++)
      await expect(client.request("noop")).rejects.toThrow(/^Session expired$/);
    await expect(client.request("noop")).rejects.toThrow(
      "Session unrecoverable — re-login required",
    );
    events.stop();
    expect(events.seen).toEqual([
      {
        name: "norva-zenro-session-unrecoverable",
        detail: { reason: "Session expired (HTTP 550)", at: expect.any(Number) },
      },
    ]);
    expect(onDisconnect).toHaveBeenCalledTimes(1);
    expect(client.isConnected()).toBe(false);
    expect(sessionStorage.getItem("norva-resume-urlid")).toBeNull();
  });

  it("treats the server's not-found page as a loss without counting it", async () => {
    const client = await signedIn();
    server().switches.syncNotFoundHtml = true;
    for (let i = 0; i < 3; i++)
      await expect(client.request("noop")).rejects.toThrow(/^Session expired$/);
    expect(recoverProbes()).toHaveLength(3);
    expect(client.consecutiveTerminalFailures).toBe(0);
    expect(client.sessionUnrecoverable).toBe(false);
  });

  it("never signs in again while signing out of a session the server dropped", async () => {
    provideClientServices({
      getStoredCredentials: () => ({ server: server().url, username: "ann", password: "ann-pass" }),
    });
    const client = await signedIn();
    const urlID = client.getSessionId();
    server().dropSession(urlID);
    const logins = () => server().requests.filter((r) => r.path === "/ZENROLogin/").length;
    const before = logins();
    const openBefore = new Set(server().sessions.keys());
    const events = recordEvents("norva-zenro-session-recovered");
    await client.logout();
    events.stop();
    expect(logins()).toBe(before);
    expect([...server().sessions.keys()].filter((id) => !openBefore.has(id))).toEqual([]);
    expect(client.intentionalLogout).toBe(true);
    expect(client.notifyRegistered).toBe(false);
    expect(client.isConnected()).toBe(false);
    expect(events.names()).toEqual([]);
  });

  it("sees a bye on the long poll, revives the session and restarts the poll", async () => {
    const client = await signedIn();
    const handled = vi.fn();
    client.onAsync("folderReport", handled);
    await waitFor(() => client.asyncPollInflightSince !== null, "the first poll");
    const generation = client._pollGeneration;
    server().switches.pollBye = true;
    server().pushAsync(client.getSessionId(), '<folderReport mailbox="INBOX"/>');
    await waitFor(() => recoverProbes().length === 1, "the revival");
    // The bye reply's own elements are not dispatched; the restarted poll,
    // which has not acknowledged them, receives them once.
    await waitFor(
      () => client._pollGeneration > generation + 1 && handled.mock.calls.length > 0,
      "the restarted poll",
    );
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(handled).toHaveBeenCalledTimes(1);
    expect(getSessionState()).toBe("active");
  });
});
