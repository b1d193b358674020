import { describe, expect, it, vi } from "vitest";
import { initZENROClient, type _ZENROClient } from "../../src/core/client";
import { handleNotifyPush, notifyHttp } from "../../src/core/notifyHub";
import { recordEvents, useZenroServer, waitFor } from "../helpers/zenroServer";

const { server } = useZenroServer();

async function signedIn(): Promise<_ZENROClient> {
  const client = initZENROClient({ baseUrl: server().url });
  await client.login("ann", "ann-pass");
  return client;
}

const acks = () =>
  server()
    .hubCalls.filter((c) => c.path === "ack")
    .map((c) => c.body);

function withEventsText(text: string) {
  server().handlers.getSessionData = ({ id }: { id: string }) =>
    `<sessionData id="${id}"><subKey key="events_b64"><base64>${text}</base64></subKey></sessionData>`;
}

describe("notify hub", () => {
  it("registers at sign-in, pulls on sessionDataModified, fires the events and acknowledges them", async () => {
    const client = await signedIn();
    expect(client.notifyLastSeenSeq).toBe(0);
    const notes = recordEvents("norva-notify");
    server().pushHubEvents(client.getSessionId(), [
      { kind: "mailAdded", payload: { mailbox: "INBOX", uid: 7 } },
      { kind: "filesChanged", payload: ["/a.txt"] },
    ]);
    await waitFor(() => acks().length === 1, "the acknowledgement");
    notes.stop();
    expect(notes.seen).toEqual([
      {
        name: "norva-notify",
        detail: { kind: "mailAdded", payload: { mailbox: "INBOX", uid: 7 } },
      },
      { name: "norva-notify", detail: { kind: "filesChanged", payload: ["/a.txt"] } },
    ]);
    expect(acks()).toEqual([{ sessionId: client.getSessionId(), upToSeq: 2 }]);
  });

  it("fires only events above the last seen, in list order", async () => {
    const client = await signedIn();
    client.notifyLastSeenSeq = 3;
    server().pushHubEvents(client.getSessionId(), [
      { seq: 3, kind: "old" },
      { seq: 5, kind: "five" },
      { seq: 4, kind: "four" },
    ]);
    const notes = recordEvents("norva-notify");
    await waitFor(() => acks().length === 1, "the acknowledgement");
    notes.stop();
    expect(notes.seen.map((e) => (e.detail as { kind: string }).kind)).toEqual(["five", "four"]);
    expect(acks()[0].upToSeq).toBe(5);
  });

  it("delivers each event once when pulls overlap", async () => {
    const client = await signedIn();
    client.notifyRegistered = true;
    const events = Array.from({ length: 25 }, (_, i) => ({
      seq: i + 1,
      kind: "k" + (i + 1),
      payload: i,
    }));
    withEventsText(Buffer.from(JSON.stringify(events)).toString("base64"));
    const notes = recordEvents("norva-notify");
    await Promise.all([handleNotifyPush(client), handleNotifyPush(client)]);
    notes.stop();
    expect(notes.seen).toHaveLength(25);
    expect(acks()).toEqual([{ sessionId: client.getSessionId(), upToSeq: 25 }]);
  });

  it.each([
    [
      "trailing NUL characters",
      Buffer.from('[{"seq":1,"kind":"x","payload":null}]\0\0\0').toString("base64"),
      1,
    ],
    ["an oversized text", "A".repeat(3000001), 0],
    ["a text that is not JSON", Buffer.from("not json").toString("base64"), 0],
  ])("handles %s", async (_name, text, delivered) => {
    const client = await signedIn();
    withEventsText(text);
    const notes = recordEvents("norva-notify");
    await handleNotifyPush(client);
    notes.stop();
    expect(notes.seen).toHaveLength(delivered);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(acks()).toHaveLength(delivered);
  });

  it("marks a path answering 404 dead until the next sign-in", async () => {
    const client = await signedIn();
    server().switches.hubStatus = 404;
    await expect(notifyHttp(client, "files/sync-request", { folder: "/" })).resolves.toBeNull();
    await expect(notifyHttp(client, "files/sync-request", { folder: "/" })).resolves.toBeNull();
    expect(server().hubCalls.filter((c) => c.path === "files/sync-request")).toHaveLength(1);
    server().switches.hubStatus = null;
    await client.logout();
    await client.login("ann", "ann-pass");
    await notifyHttp(client, "files/sync-request", { folder: "/" });
    expect(server().hubCalls.filter((c) => c.path === "files/sync-request")).toHaveLength(2);
  });

  it("runs without pushes when the hub refuses the registration", async () => {
    server().switches.hubRegisterOk = false;
    const client = await signedIn();
    expect(client.notifyRegistered).toBe(false);
    const getSessionData = vi.fn(() => "");
    server().handlers.getSessionData = getSessionData;
    server().pushAsync(client.getSessionId(), "<sessionDataModified/>");
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(getSessionData).not.toHaveBeenCalled();
  });
});
