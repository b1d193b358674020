import { afterEach, describe, expect, it, vi } from "vitest";
import { initZENROClient } from "../../src/core/client";
import { armClosingBye, disarmClosingBye } from "../../src/core/resumeStore";
import { beginBulk, endBulk } from "../../src/core/requestGate";
import { resetTransport } from "../../src/core/transport";
import { scriptFetch } from "../helpers/fakeFetch";

afterEach(() => {
  disarmClosingBye();
  resetTransport();
  sessionStorage.clear();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("closing bye of a browser tab", () => {
  it("says bye to the session and the web-interface session when the page hides", async () => {
    const beacons: Array<{ url: string; body: string | null }> = [];
    vi.stubGlobal(
      "navigator",
      Object.assign(Object.create(navigator), {
        sendBeacon: (url: string, data?: Blob) => {
          beacons.push({ url, body: data ? "blob" : null });
          return true;
        },
      }),
    );
    let target: { baseUrl: string; urlID: string; httpSessionId: string } | null = {
      baseUrl: "http://zenro.test",
      urlID: "S1",
      httpSessionId: "W1",
    };
    armClosingBye(() => target);
    window.dispatchEvent(new Event("pagehide"));
    expect(beacons).toEqual([
      { url: "http://zenro.test/Session/S1/sync", body: "blob" },
      { url: "http://zenro.test/Session/W1/Bye.vusk", body: null },
    ]);
    expect(sessionStorage.getItem("norva-tab-bye-sent")).toBe("S1");
    target = null;
    window.dispatchEvent(new Event("pagehide"));
    disarmClosingBye();
    window.dispatchEvent(new Event("pagehide"));
    expect(beacons).toHaveLength(2);
  });
});

describe("requests during a bulk operation", () => {
  it("holds a request until the bulk operation ends, and sends a move at once", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const net = scriptFetch();
    const client = initZENROClient({ baseUrl: "http://zenro.test" });
    client.session = {
      urlID: "S1",
      userName: "ann",
      x2authRequired: false,
      changePasswordRequired: false,
    };
    client.configureTransport("S1");
    beginBulk();
    const held = client.request("folderSync");
    await client.request("messageMove");
    expect(net.sent.map((r) => r.body)).toEqual(['<ZENRO><messageMove id="req_1"/></ZENRO>']);
    endBulk();
    await held;
    expect(net.sent[1].body).toBe('<ZENRO><folderSync id="req_2"/></ZENRO>');
  });
});
