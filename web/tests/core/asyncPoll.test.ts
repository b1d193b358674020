import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initZENROClient, type _ZENROClient } from "../../src/core/client";
import {
  handleAsyncResponse,
  isAsyncPollStuck,
  startAsyncPoll,
  stopAsyncPoll,
} from "../../src/core/asyncPoll";
import { resetTransport } from "../../src/core/transport";
import { recordEvents } from "../helpers/zenroServer";

type PollReply = { status: number; body: string } | Error;

let pollReplies: PollReply[] = [];
let pollUrls: string[] = [];
let client: _ZENROClient;

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ["log", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
  pollReplies = [];
  pollUrls = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      if (String(url).endsWith("/sync")) return new Response("<ZENRO/>");
      pollUrls.push(String(url));
      const reply = pollReplies.shift();
      if (!reply) return new Promise(() => {}); // held open like a quiet server
      if (reply instanceof Error) throw reply;
      return new Response(reply.body, { status: reply.status });
    }),
  );
  resetTransport();
  client = initZENROClient({ baseUrl: "http://zenro.test" });
  client.session = {
    urlID: "S1",
    userName: "ann",
    x2authRequired: false,
    changePasswordRequired: false,
  };
  client.configureTransport("S1");
});

afterEach(() => {
  stopAsyncPoll(client);
  client.session = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const ackOf = (url: string) => new URL(url).searchParams.get("ackSeq");

describe("long-poll loop", () => {
  it("acknowledges the sequence of the last reply", async () => {
    pollReplies.push({ status: 200, body: '<ZENRO respSeq="17"><prefsModified/></ZENRO>' });
    startAsyncPoll(client);
    await vi.advanceTimersByTimeAsync(100);
    expect(pollUrls.map(ackOf)).toEqual(["0", "17"]);
    expect(pollUrls[0]).toMatch(
      /^http:\/\/zenro\.test\/Session\/S1\/\?ackSeq=0&maxWait=20&random=\d+$/,
    );
  });

  it("announces one network error for a run of failures and one recovery after it", async () => {
    const events = recordEvents("norva-zenro-network-error", "norva-zenro-network-recovered");
    pollReplies.push(
      new TypeError("Failed to fetch"),
      new TypeError("Failed to fetch"),
      new TypeError("Failed to fetch"),
      { status: 200, body: '<ZENRO respSeq="1"/>' },
    );
    startAsyncPoll(client);
    await vi.advanceTimersByTimeAsync(4000);
    expect(client.asyncNetworkFailures).toBe(3);
    await vi.advanceTimersByTimeAsync(2000);
    events.stop();
    expect(events.seen).toEqual([
      { name: "norva-zenro-network-error", detail: { message: "Failed to fetch" } },
      { name: "norva-zenro-network-recovered", detail: null },
    ]);
    expect(client.asyncNetworkFailures).toBe(0);
  });

  it("retries a 503 after two seconds without any event", async () => {
    const events = recordEvents("norva-zenro-network-error", "norva-zenro-network-recovered");
    pollReplies.push({ status: 503, body: "busy" });
    startAsyncPoll(client);
    await vi.advanceTimersByTimeAsync(1999);
    expect(pollUrls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    events.stop();
    expect(pollUrls).toHaveLength(2);
    expect(events.seen).toEqual([]);
  });

  it("stops when another client takes the page's place", async () => {
    pollReplies.push(new TypeError("Failed to fetch"));
    startAsyncPoll(client);
    await vi.advanceTimersByTimeAsync(0);
    const next = initZENROClient({ baseUrl: "http://zenro.test" });
    await vi.advanceTimersByTimeAsync(10000);
    expect(pollUrls).toHaveLength(1);
    stopAsyncPoll(next);
  });

  it("drops a reply for a stopped loop unless it brings new elements, and never lowers the sequence", () => {
    const seen: string[] = [];
    client.onAsync("folderReport", (e) => seen.push(String(e.n)));
    handleAsyncResponse(client, '<ZENRO respSeq="5"><folderReport n="a"/></ZENRO>');
    handleAsyncResponse(client, '<ZENRO respSeq="5"><folderReport n="again"/></ZENRO>', true);
    handleAsyncResponse(client, '<ZENRO respSeq="3"><folderReport n="old"/></ZENRO>', true);
    handleAsyncResponse(client, '<ZENRO respSeq="6"><folderReport n="late"/></ZENRO>', true);
    handleAsyncResponse(client, '<ZENRO respSeq="4"/>');
    handleAsyncResponse(client, '<ZENRO respSeq="9"><broken></ZENRO>');
    expect(seen).toEqual(["a", "late"]);
    expect(client.asyncAckSeq).toBe(6);
  });
});

describe("stuck detection", () => {
  it.each([
    [
      "a GET outstanding for 41 s",
      () => (client.asyncPollInflightSince = Date.now() - 41000),
      true,
    ],
    [
      "a GET outstanding for 39 s",
      () => (client.asyncPollInflightSince = Date.now() - 39000),
      false,
    ],
    ["no GET for 81 s", () => (client.asyncPollLastActivityAt = Date.now() - 81000), true],
    ["no GET for 79 s", () => (client.asyncPollLastActivityAt = Date.now() - 79000), false],
  ])("with %s answers %s", (_name, setup, expected) => {
    setup();
    expect(isAsyncPollStuck(client)).toBe(expected);
  });

  it("answers a quiet push channel once per ten minutes", () => {
    client.asyncPollInflightSince = Date.now() - 1000;
    client.asyncPollLastEventAt = Date.now() - 600001;
    expect(isAsyncPollStuck(client)).toBe(true);
    expect(isAsyncPollStuck(client)).toBe(false);
  });
});
