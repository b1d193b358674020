import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { connect, type ConnectAuth } from "../../../src/app/layout/connect";
import { connectionPill } from "../../../src/app/layout/connectionPill";
import {
  connectionState,
  lastReason,
  markOffline,
  offlineMode,
  offlineReconnectCreds,
} from "../../../src/offline/gate";

const CREDS = { server: "https://mail.example.test", username: "ann", password: "ann-pass" };

type FakeAuth = { isLoggedIn: boolean; x2authRequired: boolean; login: Mock<ConnectAuth["login"]> };

function fakeAuth(overrides: Partial<FakeAuth> = {}): FakeAuth {
  return {
    isLoggedIn: false,
    x2authRequired: false,
    login: vi.fn<ConnectAuth["login"]>(async () => true),
    ...overrides,
  };
}

function fakeRouter() {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: "/", component: { render: () => null } },
      { path: "/login", component: { render: () => null } },
    ],
  });
  return router;
}

let recovered: number;
const onRecovered = () => recovered++;

beforeEach(async () => {
  recovered = 0;
  window.addEventListener("norva-zenro-network-recovered", onRecovered);
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  markOffline("navigator.offline");
  offlineMode.value = true;
  offlineReconnectCreds.value = null;
});

afterEach(() => {
  window.removeEventListener("norva-zenro-network-recovered", onRecovered);
  offlineMode.value = false;
  offlineReconnectCreds.value = null;
  vi.restoreAllMocks();
});

describe("Connect", () => {
  it("with a signed-in session only leaves the offline mode and says the network is back", async () => {
    const auth = fakeAuth({ isLoggedIn: true });
    await connect(auth, fakeRouter());
    expect([offlineMode.value, connectionState.value, lastReason.value]).toEqual([
      false,
      "online",
      "user reconnect",
    ]);
    expect(recovered).toBe(1);
    expect(auth.login).not.toHaveBeenCalled();
  });

  it("signs in once with the stored credentials, however often it is clicked", async () => {
    offlineReconnectCreds.value = CREDS;
    const auth = fakeAuth();
    const router = fakeRouter();
    await Promise.all([connect(auth, router), connect(auth, router)]);
    expect(auth.login.mock.calls).toEqual([[CREDS.server, "ann", "ann-pass"]]);
    expect([offlineMode.value, lastReason.value, offlineReconnectCreds.value]).toEqual([
      false,
      "reconnected",
      null,
    ]);
    // Done: the next click starts afresh.
    await connect(auth, router);
    expect(auth.login).toHaveBeenCalledTimes(1);
  });

  it("goes to the sign-in screen when the server asks for a second factor", async () => {
    offlineReconnectCreds.value = CREDS;
    const auth = fakeAuth();
    auth.login.mockImplementation(async () => {
      auth.x2authRequired = true;
      return true;
    });
    const router = fakeRouter();
    await connect(auth, router);
    expect(offlineMode.value).toBe(false);
    expect(router.currentRoute.value.path).toBe("/login");
  });

  it.each([
    ["refused", async () => false, "[StatusBar] reconnect unsuccessful — staying offline"],
    [
      "unreachable",
      async () => {
        throw new Error("Failed to fetch");
      },
      "[StatusBar] reconnect login failed (still offline?):",
    ],
  ])("stays offline when the sign-in is %s", async (_name, login, logged) => {
    offlineReconnectCreds.value = CREDS;
    await connect(fakeAuth({ login: vi.fn<ConnectAuth["login"]>(login) }), fakeRouter());
    expect([offlineMode.value, connectionState.value]).toEqual([true, "offline"]);
    expect(offlineReconnectCreds.value).toEqual(CREDS);
    expect(vi.mocked(console.warn).mock.calls[0][0]).toBe(logged);
  });

  it("without credentials goes online and to the sign-in screen", async () => {
    offlineReconnectCreds.value = { ...CREDS, password: "" };
    const router = fakeRouter();
    const auth = fakeAuth();
    await connect(auth, router);
    expect([offlineMode.value, lastReason.value]).toEqual([false, "reconnect needs login"]);
    expect(router.currentRoute.value.path).toBe("/login");
    expect(auth.login).not.toHaveBeenCalled();
  });
});

describe("connection pill", () => {
  const OFFLINE = {
    text: "Offline — reconnect",
    tooltip: "Offline — arbeitet aus dem lokalen Cache, versucht neu zu verbinden…",
  };
  it.each([
    ["/login", "disconnected", true, null],
    ["/", "active", false, null],
    ["/", "active", true, OFFLINE],
    [
      "/mail",
      "disconnected",
      false,
      { text: "reconnect…", tooltip: "Verbindung verloren — wird wiederhergestellt…" },
    ],
    [
      "/",
      "expired",
      false,
      { text: "connecting…", tooltip: "Verbindung zum Server wird hergestellt…" },
    ],
  ] as const)("on %s with the session %s, offline %s", (path, state, offline, expected) => {
    expect(connectionPill(path, state, offline)).toEqual(expected);
  });
});
