import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NotifyItem } from "../../src/core/services";
import { recordEvents } from "../helpers/zenroServer";

type Behaviour = "ok" | "fail" | "hang" | "gone";

// The session module keeps page-wide state: each test loads a fresh page.
async function loadPage(onDisconnect?: () => void) {
  vi.resetModules();
  const client = await import("../../src/core/client");
  const state = await import("../../src/core/sessionState");
  const services = await import("../../src/core/services");
  const gate = await import("../../src/core/requestGate");
  const notices: NotifyItem[] = [];
  services.provideClientServices({ pushNotifyItem: async (item) => void notices.push(item) });
  // Requests may take longer than a beat's own 45-second limit.
  const zenro = client.initZENROClient({
    baseUrl: "http://zenro.test",
    onDisconnect,
    timeout: 60000,
  });
  zenro.session = {
    urlID: "S1",
    userName: "ann",
    x2authRequired: false,
    changePasswordRequired: false,
  };
  zenro.configureTransport("S1");
  zenro.lastRequestSuccessAt = 0;
  return { zenro, state, gate, services, notices };
}

let behaviour: Behaviour = "ok";
let noops: number[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ["log", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
  behaviour = "ok";
  noops = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      if (String(init.body).includes('<noop id="req_')) noops.push(Date.now());
      if (!String(url).endsWith("/sync")) return new Promise(() => {}); // the long poll stays quiet
      switch (behaviour) {
        case "fail":
          throw new TypeError("Failed to fetch");
        case "hang":
          return new Promise(() => {});
        case "gone":
          return new Response("gone", { status: 404 });
        default:
          return new Response("<ZENRO/>");
      }
    }),
  );
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("heartbeat", () => {
  it("leaves disconnected for active with the recovered event and no notice", async () => {
    const { state, notices } = await loadPage();
    const events = recordEvents("norva-zenro-session-recovered", "norva-zenro-session-expired");
    state.startHeartbeat();
    events.stop();
    expect(events.names()).toEqual(["norva-zenro-session-recovered"]);
    expect(state.getSessionState()).toBe("active");
    expect(notices).toEqual([]);
  });

  it("beats every 10 seconds, skipping beats within 30 seconds of a successful request", async () => {
    const { state } = await loadPage();
    const start = Date.now();
    state.startHeartbeat();
    await vi.advanceTimersByTimeAsync(9999);
    expect(noops).toEqual([]);
    await vi.advanceTimersByTimeAsync(70001);
    expect(noops.map((t) => t - start)).toEqual([10000, 40000, 70000]);
    state.stopHeartbeat();
    await vi.advanceTimersByTimeAsync(60000);
    expect(noops).toHaveLength(3);
  });

  it("reports a failed beat, alternating the connection notices", async () => {
    const { state, notices } = await loadPage();
    state.startHeartbeat(0);
    behaviour = "fail";
    await vi.advanceTimersByTimeAsync(0);
    expect(state.getSessionState()).toBe("error");
    await vi.advanceTimersByTimeAsync(10000);
    behaviour = "ok";
    await vi.advanceTimersByTimeAsync(10000);
    expect(state.getSessionState()).toBe("active");
    expect(notices).toEqual([
      {
        id: "connection::ovk::lost",
        kind: "system",
        title: "OVK disconnected",
        body: "Reconnecting… (Failed to fetch)",
        meta: "OVK",
        persistent: true,
        actions: [],
      },
      {
        id: "connection::ovk::reconnected",
        kind: "system",
        title: "OVK reconnected",
        body: "Server connection restored.",
        meta: "OVK",
        persistent: false,
        auto_dismiss_ms: 6000,
        actions: [],
      },
    ]);
  });

  it("cuts a beat off after 45 seconds and never runs two at once", async () => {
    const { state } = await loadPage();
    behaviour = "hang";
    state.startHeartbeat(0);
    await vi.advanceTimersByTimeAsync(1);
    state.kickHeartbeat("test");
    await expect(state.noop()).resolves.toBe(true); // answers the state while a beat runs
    await vi.advanceTimersByTimeAsync(44000);
    expect(noops).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(state.getSessionState()).toBe("error");
    expect(noops).toHaveLength(1);
  });

  it("counts a request repaired underneath as a successful beat", async () => {
    const { zenro, state } = await loadPage();
    state.startHeartbeat(60000);
    zenro.sessionUnrecoverable = false;
    behaviour = "gone";
    // The old session id answers the revival: the request path reports a repair.
    vi.mocked(fetch)
      .mockImplementationOnce(async () => new Response("gone", { status: 404 }))
      .mockImplementationOnce(async () => new Response("<ZENRO/>"));
    await expect(state.noop()).resolves.toBe(true);
    expect(state.getSessionState()).toBe("active");
  });

  it("turns network events into state changes, except during bulk operations", async () => {
    const { state, gate, notices } = await loadPage();
    state.startHeartbeat(60000);
    gate.beginBulk();
    window.dispatchEvent(
      new CustomEvent("norva-zenro-network-error", { detail: { message: "offline" } }),
    );
    expect(state.getSessionState()).toBe("active");
    gate.endBulk();
    window.dispatchEvent(new CustomEvent("norva-zenro-network-error", { detail: {} }));
    expect(state.getSessionState()).toBe("error");
    expect(notices.map((n) => n.body)).toEqual(["Reconnecting… (network error)"]);
    window.dispatchEvent(new Event("norva-zenro-network-recovered"));
    expect(state.getSessionState()).toBe("active");
  });
});

describe("recovery", () => {
  it("answers false after 60 seconds when the attempt hangs, and a later loss tries again", async () => {
    const { state, services } = await loadPage();
    // The old session revives, but restarting messaging never finishes.
    services.provideClientServices({
      imStore: () => ({ reset() {}, initialize: () => new Promise<void>(() => {}) }),
    });
    const first = state.tryRecoverSession();
    expect(state.tryRecoverSession()).toBe(first);
    await vi.advanceTimersByTimeAsync(59999);
    let settled = false;
    void first.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(first).resolves.toBe(false);
    expect(state.tryRecoverSession()).not.toBe(first);
  });

  it("escalates the third unrepaired loss seen by the long poll", async () => {
    const onDisconnect = vi.fn();
    const { zenro, state } = await loadPage(onDisconnect);
    behaviour = "gone";
    const events = recordEvents("norva-zenro-session-unrecoverable");
    for (let i = 0; i < 3; i++)
      await zenro.handleAsyncSessionLost("Session expired (async poll HTTP 404)");
    await zenro.handleAsyncSessionLost("Session expired (async poll HTTP 404)");
    events.stop();
    expect(events.seen).toEqual([
      {
        name: "norva-zenro-session-unrecoverable",
        detail: {
          reason: "3 consecutive failed recoveries (Session expired (async poll HTTP 404))",
          at: expect.any(Number),
        },
      },
    ]);
    expect(onDisconnect).toHaveBeenCalledTimes(1);
    expect(state.sessionStateRef.value).toBe("expired");
  });

  it("expires the session when nothing repairs it", async () => {
    const { state } = await loadPage();
    state.startHeartbeat(60000);
    behaviour = "gone";
    const events = recordEvents("norva-zenro-session-expired");
    await expect(state.triggerSessionExpired("Session expired (HTTP 404)")).resolves.toBe(false);
    events.stop();
    expect(state.getSessionState()).toBe("expired");
    expect(events.names()).toEqual(["norva-zenro-session-expired"]);
  });
});

describe("not-found page", () => {
  it.each([
    ["", false],
    ["<html><body>see /NotFound.vusk</body></html>", true],
    ["<html><head><title> Session Expired </title></head></html>", true],
    ["<html><head><title>session not found</title></head></html>", true],
    ["<!DOCTYPE html><html><body><h1>Page NOT\n  Found</h1>", true],
    ["<!DOCTYPE html>" + "x".repeat(130) + " not found", false],
    ["x".repeat(520) + "<title>Session Expired</title>", false],
    ['<ZENRO><response id="req_1"/></ZENRO>', false],
  ])("%j is the not-found page: %s", async (text, expected) => {
    const { isNotFoundHtml } = await import("../../src/core/sessionLoss");
    expect(isNotFoundHtml(text)).toBe(expected);
  });
});
