import { describe, expect, it, vi } from "vitest";
import { initZENROClient, type _ZENROClient } from "../../src/core/client";
import {
  isAsyncPollStuck,
  kickAsyncPoll,
  startAsyncPoll,
  stopAsyncPoll,
} from "../../src/core/asyncPoll";
import { recordEvents, useZenroServer, waitFor } from "../helpers/zenroServer";

const { server } = useZenroServer();

async function signedIn(): Promise<_ZENROClient> {
  const client = initZENROClient({ baseUrl: server().url });
  await client.login("ann", "ann-pass");
  await waitFor(() => client.asyncPollInflightSince !== null, "the first poll");
  return client;
}

const polls = () =>
  server()
    .requests.filter((r) => r.method === "GET" && /^\/Session\/[^/]+\/$/.test(r.path))
    .map((r) => Object.fromEntries(new URLSearchParams(r.search)));

describe("long poll", () => {
  it("delivers new-mail and folder events in order and acknowledges them", async () => {
    const client = await signedIn();
    const seen: string[] = [];
    client.onAsync("mailboxModified", (e) => seen.push(`${e._tagName} ${e.mailbox} ${e.UID}`));
    client.onAsync("folderReport", (e) => seen.push(`${e._tagName} ${e.folder}`));
    const urlID = client.getSessionId();
    server().pushAsync(urlID, '<mailboxModified mailbox="INBOX" mode="added" UID="17"/>');
    server().pushAsync(urlID, '<folderReport folder="Sent" mode="changed"/>');
    await waitFor(() => seen.length === 2, "both events");
    expect(seen).toEqual(["mailboxModified INBOX 17", "folderReport Sent"]);
    await waitFor(() => polls().some((p) => p.ackSeq === "2"), "the acknowledgement");
    expect(client.asyncAckSeq).toBe(2);
    expect(polls()[0]).toMatchObject({
      ackSeq: "0",
      maxWait: "20",
      random: expect.stringMatching(/^\d+$/),
    });
  });

  it("keeps a single loop when started twice", async () => {
    const client = await signedIn();
    startAsyncPoll(client);
    startAsyncPoll(client);
    const seen = vi.fn();
    client.onAsync("folderReport", seen);
    for (let i = 0; i < 3; i++) {
      server().pushAsync(client.getSessionId(), `<folderReport n="${i}"/>`);
      await waitFor(() => seen.mock.calls.length === i + 1, "event " + i);
    }
    await new Promise((resolve) => setTimeout(resolve, 150));
    const session = server().sessions.get(client.getSessionId())!;
    expect(session.pollers.size).toBe(1);
    expect(seen).toHaveBeenCalledTimes(3);
  });

  it("restarts a poll that hangs and announces recovery", async () => {
    const client = await signedIn();
    expect(isAsyncPollStuck(client)).toBe(false);
    client.asyncPollInflightSince = Date.now() - 41000;
    expect(isAsyncPollStuck(client)).toBe(true);
    const events = recordEvents("norva-zenro-network-recovered");
    const before = polls().length;
    kickAsyncPoll(client);
    events.stop();
    await waitFor(
      () => polls().length > before && client.asyncPollInflightSince !== null,
      "a fresh poll",
    );
    expect(Date.now() - client.asyncPollInflightSince).toBeLessThan(40000);
    expect(events.names()).toEqual(["norva-zenro-network-recovered"]);
  });

  it("ends the loop and hands the loss over when the poll finds the session gone", async () => {
    const client = await signedIn();
    server().dropSession(client.getSessionId());
    await waitFor(() => getRecoverCount() === 1, "the recovery attempt");
    function getRecoverCount() {
      return server()
        .syncBodies()
        .filter((b) => b.includes('id="recover"')).length;
    }
    await waitFor(() => client.consecutiveTerminalFailures === 1, "the counted loss");
    expect(client.asyncPollInflightSince).toBeNull();
  });
});

describe("test server long poll", () => {
  it("answers an acknowledgement that is not a number as a bad request and keeps the queue", async () => {
    const client = initZENROClient({ baseUrl: server().url });
    const { urlID } = await client.login("ann", "ann-pass");
    stopAsyncPoll(client); // the test reads the queue itself
    server().pushAsync(urlID, '<folderReport folder="Sent"/>');
    const poll = (ackSeq: string) =>
      fetch(`${server().url}/Session/${urlID}/?ackSeq=${ackSeq}&maxWait=0`);
    const bad = await poll("abc");
    expect(bad.status).toBe(400);
    const good = await poll("0");
    expect(await good.text()).toContain('<folderReport folder="Sent"/>');
  });
});
