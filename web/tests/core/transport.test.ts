import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  getShellTransport,
  getTransport,
  HttpStatusError,
  RequestTimeoutError,
  resetTransport,
  WebTransport,
} from "../../src/core/transport";
import { installFakeShell } from "../helpers/fakeShell";

let shell: ReturnType<typeof installFakeShell> | null = null;

beforeEach(() => {
  resetTransport();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  shell?.uninstall();
  shell = null;
  resetTransport();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

/** A shell whose proxy answers from a table instead of the network. */
function shellAnswering(status: number, body: string) {
  shell = installFakeShell(vi.fn(async () => new Response(body, { status })));
  const transport = getTransport();
  transport.configure({ baseUrl: "https://mail.example.test/", sessionId: "S9" });
  return transport;
}

describe("transports", () => {
  it.each([
    ["sync", "https://mail.example.test/sync"],
    ["/sync", "https://mail.example.test/sync"],
    ["https://other.test/x", "https://other.test/x"],
    ["http://plain.test/y", "http://plain.test/y"],
  ])("builds %s as %s", (path, url) => {
    const transport = new WebTransport();
    transport.configure({ baseUrl: "https://mail.example.test/" });
    expect(transport.buildUrl(path)).toBe(url);
  });

  it("picks the shell transport inside the window shell and the web one elsewhere", () => {
    expect(getTransport()).toBeInstanceOf(WebTransport);
    resetTransport();
    shell = installFakeShell();
    expect(getTransport()).toBe(getShellTransport());
  });

  it("refuses to post without a session id", async () => {
    const transport = new WebTransport();
    transport.configure({ baseUrl: "https://mail.example.test" });
    await expect(transport.postXML("<ZENRO/>")).rejects.toThrow("Session not configured");
  });

  it.each([
    [550, "Session expired (async poll HTTP 550)"],
    [404, "Session expired (async poll HTTP 404)"],
    [502, "HTTP 502"],
  ])("throws for a long poll answered %i with the status attached", async (status, text) => {
    const transport = shellAnswering(status, "x");
    const failure = await getShellTransport()!
      .pollAsync(3)
      .catch((err: unknown) => err);
    expect(failure).toBeInstanceOf(HttpStatusError);
    expect(failure).toMatchObject({ message: text, status });
    expect(shell!.calls[0].args).toEqual({
      url: expect.stringMatching(
        /^https:\/\/mail\.example\.test\/Session\/S9\/\?ackSeq=3&maxWait=20&random=\d+$/,
      ),
      method: "GET",
      body: null,
      contentType: null,
      cookie: null,
    });
    expect(transport.isConfigured()).toBe(true);
  });

  it("downloads bytes through the proxy once it is in use", async () => {
    shellAnswering(200, "héllo");
    const transport = getShellTransport()!;
    transport.setProxyMode(true);
    const bytes = await transport.getBytes("/Session/S9/file.bin");
    expect(new TextDecoder().decode(bytes)).toBe("héllo");
    expect(shell!.calls[0]).toEqual({
      command: "proxy_fetch_base64",
      args: { url: "https://mail.example.test/Session/S9/file.bin" },
    });
  });
});

describe("time limit", () => {
  /** A fetch that answers only when it is aborted, as a server that never replies. */
  const silentFetch = vi.fn(
    (_url: string, init: RequestInit = {}) =>
      new Promise<Response>((_, reject) =>
        init.signal?.addEventListener("abort", () => reject(init.signal!.reason as Error)),
      ),
  );

  it.each([
    ["the page's fetch", () => vi.stubGlobal("fetch", silentFetch)],
    [
      "the native proxy",
      () => {
        shell = installFakeShell(silentFetch as unknown as typeof fetch);
        getTransport();
        getShellTransport()!.setProxyMode(true);
      },
    ],
  ])("gives up on a silent server after the configured timeout through %s", async (_road, use) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      use();
      const transport = getTransport();
      transport.configure({ baseUrl: "https://mail.example.test", sessionId: "S9", timeout: 1000 });
      const failure = transport.postXML("<ZENRO/>").catch((err: unknown) => err);
      await vi.advanceTimersByTimeAsync(999);
      let settled = false;
      void failure.then(() => (settled = true));
      await Promise.resolve();
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(await failure).toBeInstanceOf(RequestTimeoutError);
      expect(((await failure) as Error).message).toBe("Request timed out after 1000 ms");
    } finally {
      vi.useRealTimers();
    }
  });

  it("ends a request at once when the caller aborts it", async () => {
    vi.stubGlobal("fetch", silentFetch);
    const transport = new WebTransport();
    transport.configure({ baseUrl: "https://mail.example.test", timeout: 60000 });
    const controller = new AbortController();
    const pending = transport.request({ method: "GET", path: "/x", signal: controller.signal });
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
  });
});
