import { afterAll, afterEach, beforeAll, beforeEach, vi } from "vitest";
import { startZenroServer } from "../../../testing/zenro-server/server.mjs";
import { peekZENROClient } from "../../src/core/client";
import { clearBulkQueue } from "../../src/core/requestGate";
import { resetClientServices } from "../../src/core/services";
import { cleanupSession } from "../../src/core/sessionState";
import { resetTransport } from "../../src/core/transport";

export type ZenroServer = Awaited<ReturnType<typeof startZenroServer>>;

/**
 * Starts the test server on a loopback port for the file's tests and resets
 * the page state around every test. Console lines are silenced.
 */
export function useZenroServer(): { server: () => ZenroServer } {
  let server: ZenroServer | null = null;
  beforeAll(async () => {
    server = await startZenroServer();
  });
  afterAll(async () => {
    await server?.close();
  });
  beforeEach(() => {
    for (const level of ["log", "warn", "error"] as const)
      vi.spyOn(console, level).mockImplementation(() => {});
    localStorage.clear();
    sessionStorage.clear();
    server!.resetSwitches();
    server!.mail.reset();
    server!.files.reset();
    for (const op of Object.keys(server!.handlers)) delete server!.handlers[op];
    for (const op of Object.keys(server!.opPeaks)) delete server!.opPeaks[op];
    server!.requests.length = 0;
    server!.hubCalls.length = 0;
    server!.calendar.recorded.length = 0;
  });
  afterEach(async () => {
    const client = peekZENROClient();
    if (client) {
      client.intentionalLogout = true;
      await client.logout().catch(() => undefined);
    }
    cleanupSession();
    clearBulkQueue();
    resetTransport();
    resetClientServices();
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });
  return { server: () => server! };
}

/** Resolves once `check` answers true, polling every few milliseconds. */
export async function waitFor(
  check: () => boolean,
  what = "condition",
  timeoutMs = 10000,
): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

/** Records the window events of the given names with their details. */
export function recordEvents(...names: string[]) {
  const seen: Array<{ name: string; detail: unknown }> = [];
  const listeners = names.map((name) => {
    const listener = (event: Event) =>
      seen.push({ name, detail: (event as CustomEvent).detail ?? null });
    window.addEventListener(name, listener);
    return [name, listener] as const;
  });
  return {
    seen,
    names: () => seen.map((e) => e.name),
    stop: () => listeners.forEach(([name, listener]) => window.removeEventListener(name, listener)),
  };
}

/**
 * A session of its own on the test server beside the page's client, as
 * another client of a user would hold one: `sync` posts request elements.
 */
export async function openSession(server: ZenroServer, userName: string, password: string) {
  const query = new URLSearchParams({ userName, password });
  const reply = await (await fetch(`${server.url}/ZENROLogin/?${query}`)).text();
  const urlID = /urlID="([^"]+)"/.exec(reply)?.[1];
  if (!urlID) throw new Error("sign-in failed: " + reply);
  return {
    urlID,
    sync: async (items: string) => {
      const url = `${server.url}/Session/${urlID}/sync`;
      return (await fetch(url, { method: "POST", body: `<ZENRO>${items}</ZENRO>` })).text();
    },
  };
}
