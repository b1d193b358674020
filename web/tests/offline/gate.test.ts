import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { config, DEFAULT_OFFLINE_CONFIG, updateConfig } from "../../src/offline/config";
import {
  connectionState,
  GATE_EVENT,
  installGateListeners,
  isOnline,
  lastReason,
  lastTransitionAt,
  markDegraded,
  markOffline,
  markOnline,
  offlineMode,
  offlineReconnectCreds,
  type ConnectionState,
  type GateTransition,
} from "../../src/offline/gate";

let heard: GateTransition[] = [];
const record = (e: Event) => heard.push((e as CustomEvent<GateTransition>).detail);

function setState(state: ConnectionState) {
  if (state === "online") markOnline("set up");
  else if (state === "offline") markOffline("set up");
  else {
    markOnline("set up");
    markDegraded("set up");
  }
}

beforeEach(() => {
  window.addEventListener(GATE_EVENT, record);
  heard = [];
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  window.removeEventListener(GATE_EVENT, record);
  Object.assign(config, { ...DEFAULT_OFFLINE_CONFIG, pinnedFolders: [] });
  vi.restoreAllMocks();
});

describe("transitions", () => {
  const mark = { markOnline, markDegraded, markOffline };
  it.each<[ConnectionState, keyof typeof mark, ConnectionState | null]>([
    ["online", "markOnline", null],
    ["online", "markDegraded", "degraded"],
    ["online", "markOffline", "offline"],
    ["degraded", "markOnline", "online"],
    ["degraded", "markDegraded", null],
    ["degraded", "markOffline", "offline"],
    ["offline", "markOnline", "online"],
    // A degraded report never lifts the gate out of offline.
    ["offline", "markDegraded", null],
    ["offline", "markOffline", null],
  ])("%s, %s → %s", (from, op, to) => {
    setState(from);
    heard = [];
    const reasonBefore = lastReason.value;
    mark[op]("why");
    expect(connectionState.value).toBe(to ?? from);
    expect(isOnline.value).toBe((to ?? from) !== "offline");
    if (to === null) {
      expect(heard).toEqual([]);
      expect(lastReason.value).toBe(reasonBefore);
    } else {
      expect(heard).toEqual([{ from, to, reason: "why" }]);
      expect(lastReason.value).toBe("why");
    }
  });

  it("stamps the time and logs when verbose", () => {
    setState("online");
    config.verboseLog = true;
    const before = Date.now();
    markDegraded("session expired");
    expect(lastTransitionAt.value).toBeGreaterThanOrEqual(before);
    expect(console.log).toHaveBeenCalledWith(
      "[offline]",
      "gate transition online → degraded (session expired)",
    );
    markOnline();
    expect(lastReason.value).toBe("network recovered");
  });

  it("keeps its state when dispatching the event fails", () => {
    setState("online");
    vi.spyOn(window, "dispatchEvent").mockImplementation(() => {
      throw new Error("no events");
    });
    markOffline("cable");
    expect(connectionState.value).toBe("offline");
  });
});

describe("listeners", () => {
  it("start offline when the browser is, and give one event per transition however often installed", () => {
    // The session module answers a recovery with "session recovered" of its
    // own unless its session is already active: make it so first.
    window.dispatchEvent(new Event("norva-zenro-network-recovered"));
    setState("online");
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    heard = [];
    installGateListeners();
    installGateListeners();
    expect(heard).toEqual([
      { from: "online", to: "offline", reason: "navigator.onLine=false at boot" },
    ]);

    const fire = (name: string, detail?: unknown) =>
      window.dispatchEvent(
        detail === undefined ? new Event(name) : new CustomEvent(name, { detail }),
      );
    const steps: [string, unknown, ConnectionState, string][] = [
      ["online", undefined, "online", "navigator.online"],
      ["norva-zenro-session-expired", undefined, "degraded", "session expired"],
      ["norva-zenro-network-recovered", undefined, "online", "zenro network recovered"],
      [
        "norva-zenro-network-error",
        { message: "Failed to fetch" },
        "degraded",
        "zenro network error: Failed to fetch",
      ],
      ["offline", undefined, "offline", "navigator.offline"],
      ["norva-zenro-session-recovered", undefined, "online", "session recovered"],
      ["norva-zenro-network-error", undefined, "degraded", "zenro network error: unknown"],
    ];
    for (const [name, detail, state, reason] of steps) {
      heard = [];
      fire(name, detail);
      expect(connectionState.value).toBe(state);
      expect(heard).toHaveLength(1);
      expect(heard[0]).toMatchObject({ to: state, reason });
    }
  });
});

describe("offline mode flag", () => {
  it("is the same flag on the global object", () => {
    offlineMode.value = true;
    expect(window.__NORVA_OFFLINE_GATE__!.offlineMode).toBe(true);
    window.__NORVA_OFFLINE_GATE__!.offlineMode = false;
    expect(offlineMode.value).toBe(false);
  });

  it("keeps the reconnect password out of storage and the log, even when verbose", () => {
    const password = "pw-7c1e-secret";
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    offlineReconnectCreds.value = { server: "https://mail.example", username: "ann", password };
    updateConfig({ verboseLog: true, enabled: true });
    setState("online");
    markOffline("cable");
    markOnline();
    const stored = [localStorage, sessionStorage].flatMap((s) =>
      Object.keys(s).map((k) => k + "=" + s.getItem(k)),
    );
    expect(stored.join("\n")).not.toContain(password);
    const logged = [console.log, console.warn, console.error].flatMap((f) =>
      vi.mocked(f).mock.calls.map((args) => JSON.stringify(args)),
    );
    expect(logged.length).toBeGreaterThan(0);
    expect(logged.join("\n")).not.toContain(password);
    offlineReconnectCreds.value = null;
  });
});
