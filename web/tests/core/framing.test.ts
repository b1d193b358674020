import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initZENROClient, formRequestBody, type _ZENROClient } from "../../src/core/client";
import { resetTransport } from "../../src/core/transport";
import { scriptFetch } from "../helpers/fakeFetch";

const BASE = "http://zenro.test";

function connectedClient(
  options: Partial<Parameters<typeof initZENROClient>[0]> = {},
): _ZENROClient {
  const client = initZENROClient({ baseUrl: BASE + "/", ...options });
  client.session = {
    urlID: "S1",
    userName: "ann",
    x2authRequired: false,
    changePasswordRequired: false,
  };
  client.configureTransport("S1");
  return client;
}

beforeEach(() => {
  resetTransport();
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("request framing", () => {
  it("sends a fresh client's first request as req_1 and counts up", async () => {
    const net = scriptFetch(
      { body: '<ZENRO><response id="req_1"/></ZENRO>' },
      { body: "<ZENRO/>" },
    );
    const client = connectedClient();
    await client.request("noop");
    await client.request("noop");
    expect(net.sent[0]).toEqual({
      url: BASE + "/Session/S1/sync",
      method: "POST",
      body: '<ZENRO><noop id="req_1"/></ZENRO>',
      contentType: "text/xml",
    });
    expect(net.sent[1].body).toBe('<ZENRO><noop id="req_2"/></ZENRO>');
  });

  it.each([
    ["skips undefined values", { a: undefined, b: "x" }, '<op b="x" id="req_1"/>'],
    [
      "escapes markup and quotes",
      { q: `<a&"b'>` },
      '<op q="&lt;a&amp;&quot;b&apos;&gt;" id="req_1"/>',
    ],
    ["writes null as text", { n: null, k: 7 }, '<op n="null" k="7" id="req_1"/>'],
    ["keeps a caller's id in place", { id: "mine", z: "1" }, '<op id="req_1" z="1"/>'],
    ["puts a raw body inside", { body: "<x>1</x>" }, '<op id="req_1"><x>1</x></op>'],
    ["ignores an empty body", { body: "" }, '<op id="req_1"/>'],
  ])("%s", async (_name, params, element) => {
    const net = scriptFetch();
    await connectedClient().request("op", params);
    expect(net.sent[0].body).toBe(`<ZENRO>${element}</ZENRO>`);
  });

  it("serialises the child elements of a request body and nothing else", async () => {
    const net = scriptFetch();
    const client = connectedClient();
    const withChildren = formRequestBody({
      xmlList: [
        { node: "item", atts: { kind: 'a"b' }, body: { text: "1 < 2" } },
        { node: "empty" },
      ],
    });
    withChildren.appendChild(withChildren.ownerDocument.createTextNode("stray"));
    await client.request("op", { requestBody: withChildren });
    const empty = formRequestBody({});
    await client.request("op", { requestBody: empty, body: "<ignored/>" });
    expect(net.sent[0].body).toBe(
      '<ZENRO><op id="req_1"><item kind="a&quot;b">1 &lt; 2</item><empty/></op></ZENRO>',
    );
    expect(net.sent[1].body).toBe('<ZENRO><op id="req_2"/></ZENRO>');
  });

  it("numbers calendar handles per client and restarts after logout", async () => {
    scriptFetch();
    const client = connectedClient();
    expect(client.createFolderHandle("INBOX")).toBe("INBOX-MM-1");
    expect(client.createCacheSyncHandle("INBOX")).toBe("INBOX-CACHE-1");
    expect([
      client.createCalendarHandle("Calendar"),
      client.createCalendarHandle("Calendar"),
    ]).toEqual(["Calendar-CMU-1", "Calendar-CMU-2"]);
    await client.logout();
    expect(client.createCalendarHandle("Calendar")).toBe("Calendar-CMU-1");
  });
});

describe("reply splitting", () => {
  it("keeps the request's data, drops other ids and dispatches elements without id", async () => {
    scriptFetch({
      body:
        '<ZENRO><folder id="req_1" name="INBOX"> <sub a="1"/></folder><folder id="req_9"/>' +
        '<mailboxModified mailbox="Sent" mode="add">  text  </mailboxModified><response id="req_1"/></ZENRO>',
    });
    const asyncSeen: unknown[] = [];
    const onAsyncMessage = vi.fn();
    const client = connectedClient({ onAsyncMessage });
    client.onAsync("mailboxModified", (e) => asyncSeen.push(e));
    const onData = vi.fn();
    const result = await client.request("op", {}, onData);
    const folder = {
      _tagName: "folder",
      id: "req_1",
      name: "INBOX",
      _children: [{ _tagName: "sub", a: "1" }],
    };
    expect(result).toEqual({ id: "req_1", data: [folder] });
    expect(onData).toHaveBeenCalledWith(folder);
    const modified = { _tagName: "mailboxModified", mailbox: "Sent", mode: "add", _text: "text" };
    expect(asyncSeen).toEqual([modified]);
    expect(onAsyncMessage).toHaveBeenCalledWith(modified);
  });

  it.each([
    [
      "the last errorText wins",
      '<response id="req_1" errorText="first"/><response id="req_1" errorText="second"/>',
      "second",
    ],
    ["an empty errorText is unknown", '<response id="req_1" errorText=""/>', "Unknown error"],
    ["errorText on any element", '<other errorText="bad thing"/>', "bad thing"],
  ])("fails when %s", async (_name, content, text) => {
    scriptFetch({ body: `<ZENRO>${content}</ZENRO>` });
    await expect(connectedClient().request("op")).rejects.toThrow(new Error(text));
  });

  it("answers empty data for a bare response element", async () => {
    scriptFetch({ body: '<ZENRO><response id="req_1"/></ZENRO>' });
    await expect(connectedClient().request("op")).resolves.toEqual({ id: "req_1", data: [] });
  });

  it.each([
    ["Mailbox folder has not been opened", 1],
    ["Folder Has Not Been Opened", 0],
  ])("fires the stale-handle event for %j %i time(s)", async (text, times) => {
    scriptFetch({ body: `<ZENRO><response id="req_1" errorText="${text}"/></ZENRO>` });
    const stale = vi.fn();
    window.addEventListener("norva:folder-handle-stale", stale);
    await expect(connectedClient().request("op")).rejects.toThrow(text);
    window.removeEventListener("norva:folder-handle-stale", stale);
    expect(stale).toHaveBeenCalledTimes(times);
  });

  it("keeps running handlers after one throws, and removes exactly one registration", () => {
    scriptFetch();
    const client = connectedClient();
    const calls: string[] = [];
    const handler = () => calls.push("b");
    client.onAsync("x", () => {
      throw new Error("boom");
    });
    const removeFirst = client.onAsync("x", handler);
    client.onAsync("x", handler);
    vi.spyOn(console, "error").mockImplementation(() => {});
    client.dispatchAsync({ _tagName: "x" });
    removeFirst();
    client.dispatchAsync({ _tagName: "x" });
    expect(calls).toEqual(["b", "b", "b"]);
  });
});

describe("request failures", () => {
  it.each([
    ["without a session", (c: _ZENROClient) => (c.session = null), "Not connected"],
    [
      "when unrecoverable",
      (c: _ZENROClient) => (c.sessionUnrecoverable = true),
      "Session unrecoverable — re-login required",
    ],
  ])("refuses to send %s", async (_name, setup, text) => {
    const net = scriptFetch();
    const client = connectedClient();
    setup(client);
    await expect(client.request("op")).rejects.toThrow(text);
    await expect(client.batchRequest([{ op: "a" }])).rejects.toThrow(text);
    expect(net.sent).toHaveLength(0);
  });

  it("reports other HTTP statuses and passes network errors through", async () => {
    scriptFetch({ status: 503, body: "busy" }, new TypeError("socket hang up"));
    const client = connectedClient();
    await expect(client.request("op")).rejects.toThrow("HTTP 503");
    await expect(client.request("op")).rejects.toThrow("socket hang up");
  });
});

describe("batches", () => {
  it("gives every item its own id and its own error without throwing", async () => {
    const net = scriptFetch({
      body:
        '<ZENRO><row id="b1i0" n="1"/><response id="b2i1" errorText="folder has not been opened"/>' +
        '<row id="b3i2" n="3"/><row id="b3i2" n="4"/><row id="b9i0"/><taskEvent kind="x"/></ZENRO>',
    });
    const client = connectedClient();
    const tasks = vi.fn();
    client.onAsync("taskEvent", tasks);
    const stale = vi.fn();
    window.addEventListener("norva:folder-handle-stale", stale);
    const third = vi.fn();
    const result = await client.batchRequest([
      { op: "a", params: { x: "1" } },
      { op: "b" },
      { op: "c", dataCallback: third },
    ]);
    window.removeEventListener("norva:folder-handle-stale", stale);
    expect(net.sent[0].body).toBe(
      '<ZENRO><a x="1" id="b1i0"/><b id="b2i1"/><c id="b3i2"/></ZENRO>',
    );
    expect(result).toEqual([
      { id: "b1i0", data: [{ _tagName: "row", id: "b1i0", n: "1" }] },
      { id: "b2i1", data: [], error: "folder has not been opened" },
      {
        id: "b3i2",
        data: [
          { _tagName: "row", id: "b3i2", n: "3" },
          { _tagName: "row", id: "b3i2", n: "4" },
        ],
      },
    ]);
    expect(third).toHaveBeenCalledTimes(2);
    expect(tasks).toHaveBeenCalledTimes(1);
    expect(stale).not.toHaveBeenCalled();
  });

  it("answers an empty batch without a request", async () => {
    const net = scriptFetch();
    await expect(connectedClient().batchRequest([])).resolves.toEqual([]);
    expect(net.sent).toHaveLength(0);
  });
});

describe("client configuration", () => {
  it.each([
    // The test page is served over http: the base URL follows its scheme.
    ["https://mail.example.test/", "http://mail.example.test", "http://mail.example.test/", false],
    [
      "http://mail.example.test:8080/zenro/",
      "http://mail.example.test:8080/zenro",
      "http://mail.example.test:8080/",
      false,
    ],
    ["not a url/", "not a url/", "not a url/", false], // kept as given
  ])("normalises %s", (given, baseUrl, urlBase, secure) => {
    const client = initZENROClient({ baseUrl: given });
    expect([client.getBaseUrl(), client.getSessionURLBase(), client.getSecure()]).toEqual([
      baseUrl,
      urlBase,
      secure,
    ]);
    expect([client.isConnected(), client.getSessionId(), client.getUserName()]).toEqual([
      false,
      "",
      "",
    ]);
  });

  it("keeps one client per page", async () => {
    vi.resetModules();
    const fresh = await import("../../src/core/client");
    expect(() => fresh.getZENROClient()).toThrow("ZENRO client not initialized");
    const first = fresh.initZENROClient({ baseUrl: BASE });
    const second = fresh.initZENROClient({ baseUrl: BASE });
    expect(fresh.getZENROClient()).toBe(second);
    expect(second).not.toBe(first);
  });
});
