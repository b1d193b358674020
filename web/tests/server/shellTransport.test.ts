import { afterEach, describe, expect, it, vi } from "vitest";
import { initZENROClient } from "../../src/core/client";
import { getShellTransport, getTransport } from "../../src/core/transport";
import { installFakeShell } from "../helpers/fakeShell";
import { recordEvents, useZenroServer, waitFor } from "../helpers/zenroServer";

const { server } = useZenroServer();
const realFetch = globalThis.fetch;
let shell: ReturnType<typeof installFakeShell> | null = null;

afterEach(() => {
  shell?.uninstall();
  shell = null;
});

/** The page's own fetch fails the way WebKitGTK reports any failed load. */
function breakPageFetch() {
  const pageFetch = vi.fn(async () => {
    throw new TypeError("Load failed");
  });
  vi.stubGlobal("fetch", pageFetch);
  return pageFetch;
}

describe("inside the window shell", () => {
  it("falls back to the native proxy for login, requests and the long poll", async () => {
    shell = installFakeShell(realFetch);
    const pageFetch = breakPageFetch();
    const client = initZENROClient({ baseUrl: server().url });
    const session = await client.login("ann", "ann-pass");
    expect(session.userName).toBe("ann");
    expect(shell.calls.find((c) => c.command === "proxy_fetch")?.args).toMatchObject({
      method: "GET",
      body: null,
      contentType: null,
      cookie: null,
    });
    expect(shell.calls.find((c) => c.command === "offline_set_current_user")?.args).toEqual({
      username: "ann",
    });
    expect(localStorage.getItem("norva-resume-urlid")).toBe(session.urlID);
    await waitFor(
      () => client.getHttpSessionId() !== "",
      "the web-interface session through the host",
    );

    await waitFor(() => client.asyncPollInflightSince !== null, "the long poll");
    const poll = shell.calls.find(
      (c) => c.command === "proxy_fetch_status" && String(c.args.url).includes("ackSeq="),
    );
    expect(poll?.args).toMatchObject({
      method: "GET",
      body: null,
      contentType: null,
      cookie: null,
    });

    const events = recordEvents("norva-zenro-network-error");
    await client.request("noop");
    expect(getShellTransport()?.isUsingProxy()).toBe(true);
    expect(shell.calls.at(-1)).toMatchObject({
      command: "proxy_fetch_status",
      args: {
        url: `${server().url}/Session/${session.urlID}/sync`,
        method: "POST",
        contentType: "text/xml",
        cookie: null,
      },
    });

    // The page could reach the server again: the transport stays on the proxy.
    vi.stubGlobal("fetch", realFetch);
    const directBefore = pageFetch.mock.calls.length;
    await client.request("noop");
    events.stop();
    expect(pageFetch.mock.calls.length).toBe(directBefore);
    expect(events.seen).toEqual([]);

    const seen = vi.fn();
    client.onAsync("folderReport", seen);
    server().pushAsync(session.urlID, '<folderReport folder="INBOX"/>');
    await waitFor(() => seen.mock.calls.length === 1, "an event through the proxied poll");
  });

  it("reports a network error once when the proxy fails too", async () => {
    shell = installFakeShell(realFetch);
    const client = initZENROClient({ baseUrl: server().url });
    await client.login("ann", "ann-pass");
    breakPageFetch();
    shell.fail("proxy_fetch_status", "error sending request: connection refused");
    const events = recordEvents("norva-zenro-network-error");
    await expect(client.request("noop")).rejects.toThrow(
      "error sending request: connection refused",
    );
    events.stop();
    expect(
      events.seen.filter(
        (e) =>
          (e.detail as { message: string }).message === "error sending request: connection refused",
      ),
    ).toHaveLength(1);
  });

  it("keeps other failures of the page's fetch and does not switch", async () => {
    shell = installFakeShell(realFetch);
    const client = initZENROClient({ baseUrl: server().url });
    await client.login("ann", "ann-pass");
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => {
        throw new DOMException("The operation was aborted.", "AbortError");
      }),
    );
    await expect(client.request("noop")).rejects.toThrow("The operation was aborted.");
    expect(getShellTransport()?.isUsingProxy()).toBe(false);
  });

  it("starts from a direct transport again after logout", async () => {
    shell = installFakeShell(realFetch);
    const client = initZENROClient({ baseUrl: server().url });
    await client.login("ann", "ann-pass");
    getShellTransport()!.setProxyMode(true);
    await client.logout();
    expect(shell.commands()).toContain("offline_clear_current_user");
    const fresh = getTransport();
    expect(fresh).toBe(getShellTransport());
    expect(getShellTransport()!.isUsingProxy()).toBe(false);
  });

  it("turns a lost session on the proxied poll into a recovery", async () => {
    shell = installFakeShell(realFetch);
    const client = initZENROClient({ baseUrl: server().url });
    await client.login("ann", "ann-pass");
    await waitFor(() => client.asyncPollInflightSince !== null, "the long poll");
    server().switches.lostStatus = 550;
    server().dropSession(client.getSessionId());
    await waitFor(() => client.consecutiveTerminalFailures === 1, "the counted loss");
    const revival = shell.calls.find((c) => String(c.args.body ?? "").includes('id="recover"'));
    expect(revival).toMatchObject({
      command: "proxy_fetch_status",
      args: { method: "POST", cookie: null },
    });
  });
});
