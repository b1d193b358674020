import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  getShellTransport,
  getTransport,
  HttpStatusError,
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
