import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as machinery from "../../src/offline/machinery";
import { config } from "../../src/offline/config";
import { observersAttached } from "../../src/offline/observers";
import * as replay from "../../src/offline/replay";
import { initOffline, isOfflineRunning } from "../../src/offline/start";
import { installFakeShell } from "../helpers/fakeShell";
import { installFakeOutbox } from "../helpers/fakeOutbox";

const cache = vi.hoisted(() => ({ ready: false, emails: 0 }));

vi.mock("../../src/mail/cache/desktopCache", async (original) => ({
  ...(await original<typeof import("../../src/mail/cache/desktopCache")>()),
  isDesktopCacheReady: () => cache.ready,
  getDesktopCacheStats: () => ({ folderCount: 1, emailCount: cache.emails }),
}));

// The machinery itself is tested on its own: here only what is started and stopped.
vi.mock("../../src/offline/machinery", () => ({
  startScheduler: vi.fn(async () => {}),
  stopScheduler: vi.fn(),
  computeBackfillPlan: vi.fn(async () => ({ enqueued: 0, scanned: 0 })),
  computeFilesPlan: vi.fn(async () => ({ enqueued: 0 })),
  scheduleActiveCalendarPrefetch: vi.fn(),
  scheduleModuleFullSync: vi.fn(),
  installPrefetchTriggers: vi.fn(async () => () => {}),
  startQuotaManager: vi.fn(),
  stopQuotaManager: vi.fn(),
  startExtractorLoop: vi.fn(),
  stopExtractorLoop: vi.fn(),
}));

const LOOPS = [
  "startScheduler",
  "startQuotaManager",
  "startExtractorLoop",
  "stopScheduler",
  "stopQuotaManager",
  "stopExtractorLoop",
] as const;

let shell: ReturnType<typeof installFakeShell>;
let logged: string[];

const called = (name: keyof typeof machinery) =>
  vi.mocked(machinery[name] as () => void).mock.calls.length;
const settle = (check: () => boolean, what: string) =>
  vi.waitFor(() => expect(check(), what).toBe(true), { timeout: 20000, interval: 20 });

beforeEach(() => {
  setActivePinia(createPinia());
  shell = installFakeShell();
  installFakeOutbox(shell);
  shell.answer("offline_init", () => "/data/norva/offline");
  shell.answer("offline_module_get_all", () => []);
  cache.ready = true;
  cache.emails = 3;
  vi.clearAllMocks();
  logged = [];
  for (const level of ["log", "info", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      logged.push(args.map(String).join(" "));
    });
  }
  vi.spyOn(replay, "startReplayLoop");
  vi.spyOn(replay, "stopReplayLoop");
});

afterEach(() => {
  config.enabled = false;
  shell.uninstall();
  vi.restoreAllMocks();
});

describe("the offline start", { timeout: 30000 }, () => {
  it("removes the boot mode and waits for the switch while offline mode is off", async () => {
    localStorage.setItem("norva-offline-boot-mode", "x");
    await initOffline();
    expect(localStorage.getItem("norva-offline-boot-mode")).toBeNull();
    expect(isOfflineRunning()).toBe(false);
    expect(shell.commands()).not.toContain("offline_init");
  });

  it("stays stopped outside the desktop shell, and with a failing native store", async () => {
    shell.uninstall();
    config.enabled = true;
    await initOffline();
    expect(isOfflineRunning()).toBe(false);
    expect(logged.join("\n")).toContain("offline mode is desktop-only and is not activated");

    shell = installFakeShell();
    shell.fail("offline_init", "disk full");
    config.enabled = false;
    await initOffline();
    config.enabled = true;
    await settle(
      () => logged.some((l) => l.startsWith("[offline] native storage init failed:")),
      "init error",
    );
    expect(logged.join("\n")).toContain("disk full");
    expect(isOfflineRunning()).toBe(false);
    expect(called("startScheduler")).toBe(0);
  });

  it("starts every loop, plans once with a populated index, and follows the switch off and on", async () => {
    config.enabled = true;
    await initOffline();
    expect(isOfflineRunning()).toBe(true);
    await settle(() => called("installPrefetchTriggers") === 1, "triggers installed");
    expect(called("startScheduler")).toBe(1);
    expect(called("startQuotaManager")).toBe(1);
    expect(called("startExtractorLoop")).toBe(1);
    expect(replay.startReplayLoop).toHaveBeenCalledTimes(1);
    expect(called("computeBackfillPlan")).toBe(1);
    expect(called("computeFilesPlan")).toBe(0);
    expect(vi.mocked(machinery.scheduleModuleFullSync).mock.calls.map((c) => c[0])).toEqual([
      "contacts",
      "notes",
      "tasks",
      "calendar",
    ]);
    expect(called("installPrefetchTriggers")).toBe(1);
    expect(logged).toContain("offline: file prefetch disabled (OVK Drive handles files)");
    expect(logged).toContain("offline: started · state=online");
    await settle(observersAttached, "observers attached");

    config.enabled = false;
    await settle(() => !isOfflineRunning(), "stopped");
    for (const name of ["stopScheduler", "stopQuotaManager", "stopExtractorLoop"] as const) {
      expect(called(name), name).toBe(1);
    }
    expect(replay.stopReplayLoop).toHaveBeenCalled();
    expect(observersAttached()).toBe(false);

    config.enabled = true;
    await settle(() => called("computeBackfillPlan") === 2, "planned again");
    for (const name of LOOPS.slice(0, 3)) expect(called(name), name).toBe(2);
    await settle(observersAttached, "observers attached again");
  });

  it("goes on with the other steps when one fails, and plans files only when asked to", async () => {
    vi.mocked(machinery.startScheduler).mockImplementationOnce(() => {
      throw new Error("scheduler broke");
    });
    vi.mocked(machinery.computeBackfillPlan).mockRejectedValueOnce(new Error("plan broke"));
    localStorage.setItem("norva-prefetch-files", "1");
    config.enabled = true;
    await initOffline();
    await settle(() => called("installPrefetchTriggers") === 1, "triggers installed");
    expect(called("startQuotaManager")).toBe(1);
    expect(called("computeFilesPlan")).toBe(1);
    const text = logged.join("\n");
    expect(text).toContain("[offline] stage3 error: Error: scheduler broke");
    expect(text).toContain("[offline] mail backfill plan failed: Error: plan broke");
    localStorage.removeItem("norva-prefetch-files");
  });
});
