// Sign-in on loopback against the test server: from submit to signed in,
// split into the protocol login, the preference read and the rest (language
// and skin, heartbeat, mail cache preparation), median and p95 over 50 runs.
import { createPinia, setActivePinia } from "pinia";
import { expect, it, vi } from "vitest";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";
import { useAuthStore } from "../../web/src/app/auth/store";
import { _ZENROClient } from "../../web/src/core/client";
import * as prefs from "../../web/src/core/prefs";
import { cleanupSession } from "../../web/src/core/sessionState";
import { initEngine } from "../../web/src/core/engine";
import { engineDir, serveEngineFrom } from "../../web/tests/helpers/engineFiles";

const RUNS = 50;

/** Wraps `target[name]` so each call adds its time to `spent`. */
function timed<T extends object>(target: T, name: keyof T, spent: number[]) {
  const original = target[name] as (...args: unknown[]) => Promise<unknown>;
  vi.spyOn(target, name as never).mockImplementation(async function (
    this: unknown,
    ...args: unknown[]
  ) {
    const start = performance.now();
    try {
      return await original.apply(this, args);
    } finally {
      spent.push(performance.now() - start);
    }
  } as never);
}

function summary(label: string, values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `sign-in ${label}: median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms`;
}

it("reports the sign-in time", async () => {
  for (const level of ["log", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
  serveEngineFrom(engineDir);
  await initEngine();
  vi.unstubAllGlobals();
  const server = await startZenroServer();
  const login: number[] = [];
  const reads: number[] = [];
  timed(_ZENROClient.prototype, "login", login);
  timed(prefs, "readPrefs", reads);
  const total: number[] = [];
  try {
    for (let i = 0; i < RUNS; i++) {
      setActivePinia(createPinia());
      const auth = useAuthStore();
      const start = performance.now();
      expect(await auth.login(server.url, "ann", "ann-pass")).toBe(true);
      total.push(performance.now() - start);
      await auth.logout();
      cleanupSession();
    }
  } finally {
    await server.close();
  }
  const rest = total.map((t, i) => t - login[i] - reads[i]);
  process.stdout.write(
    [
      summary("total", total),
      summary("protocol login", login),
      summary("preferences", reads),
      summary("cache and the rest", rest),
    ].join("\n") + "\n",
  );
  expect(total).toHaveLength(RUNS);
}, 180000);
