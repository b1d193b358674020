import { afterEach, describe, expect, it, vi } from "vitest";
import { initZENROClient } from "../../src/core/client";
import { registerNotifyHub } from "../../src/core/notifyHub";
import { scriptFetch } from "../helpers/fakeFetch";

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("notify hub registration", () => {
  it.each([
    ['{"ok":true,"startSeq":8}', true, 7],
    ['{"ok":true}', true, 0],
    ['{"ok":true,"startSeq":"8"}', true, 0],
    ['{"ok":false,"startSeq":8}', false, 0],
    ["not json", false, 0],
  ])("reply %s registers: %s, last seen %i", async (body, registered, lastSeen) => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const net = scriptFetch({ body });
    const client = initZENROClient({ baseUrl: "http://zenro.test" });
    await expect(registerNotifyHub(client, "ann", "S1")).resolves.toBe(registered);
    expect([client.notifyRegistered, client.notifyLastSeenSeq]).toEqual([registered, lastSeen]);
    expect(net.sent[0]).toMatchObject({
      url: "http://zenro.test/sys/norvagw.wovk/notify/register",
      method: "POST",
      body: '{"account":"ann","sessionId":"S1"}',
      contentType: "application/json",
    });
  });
});
