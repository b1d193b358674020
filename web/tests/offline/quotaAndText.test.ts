import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { config } from "../../src/offline/config";
import {
  extractionCounters,
  refreshProgress,
  startExtractorLoop,
  stopExtractorLoop,
} from "../../src/offline/extractorLoop";
import { markUserPinned } from "../../src/offline/outbox";
import {
  bumpQuotaCheck,
  startQuotaManager,
  stopQuotaManager,
  sweepOnce,
} from "../../src/offline/quota";
import { installFakeShell } from "../helpers/fakeShell";

const MIB = 1_048_576;
let shell: ReturnType<typeof installFakeShell>;
let totalBytes = 0;
let bodyBytes = 0;

const count = (command: string) => shell.commands().filter((c) => c === command).length;
const sweeps = () => count("offline_inventory");

beforeEach(() => {
  shell = installFakeShell();
  Object.assign(config, { enabled: true, storageQuotaMB: 5000, verboseLog: false });
  totalBytes = 1000;
  bodyBytes = 10_000;
  shell.answer("offline_inventory", () => ({
    root: "/r",
    bodies_db_bytes: 0,
    outbox_db_bytes: 0,
    total_bytes: totalBytes,
  }));
  shell.answer("offline_body_stats", () => ({ count: 3, bytes: bodyBytes }));
  shell.answer("offline_attachment_stats", () => ({ count: 0, bytes: 0, unique_blobs: 0 }));
  shell.answer("offline_file_stats", () => ({ count: 0, bytes: 0, unique_blobs: 0 }));
  shell.answer("offline_blob_stats", () => ({ count: 0, bytes: 0 }));
  shell.answer("offline_module_get_all", () => []);
  shell.answer("offline_body_evict_lru", (args) => args.bytesToFree);
});

afterEach(() => {
  stopQuotaManager();
  stopExtractorLoop();
  shell.uninstall();
  vi.useRealTimers();
});

describe("the quota sweep", () => {
  // First in the file: the user is pinned once for the page's life.
  it("waits until a user is pinned", async () => {
    let done = false;
    const sweep = sweepOnce().then(() => (done = true));
    await new Promise((r) => setTimeout(r, 20));
    expect(done).toBe(false);
    expect(sweeps()).toBe(0);
    markUserPinned();
    await sweep;
    expect(sweeps()).toBe(1);
  });

  it.each([
    ["one byte over", 5000 * MIB + 1, 10_000, [{ bytesToFree: 1 }]],
    ["exactly at the quota", 5000 * MIB, 10_000, []],
    [
      "over by no more than the bodies hold",
      5000 * MIB + 10_000,
      10_000,
      [{ bytesToFree: 10_000 }],
    ],
    ["over by more than the bodies hold", 5000 * MIB + 10_001, 10_000, []],
  ])("%s: evicts %j", async (_what, total, bodies, evictions) => {
    totalBytes = total;
    bodyBytes = bodies;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await sweepOnce();
    warn.mockRestore();
    expect(
      shell.calls.filter((c) => c.command === "offline_body_evict_lru").map((c) => c.args),
    ).toEqual(evictions);
  });

  it("sweeps at start and every five minutes, plus once 2 s after a burst of stores", async () => {
    vi.useFakeTimers();
    bumpQuotaCheck();
    await vi.advanceTimersByTimeAsync(5000);
    expect(sweeps()).toBe(0);
    startQuotaManager();
    await vi.advanceTimersByTimeAsync(0);
    expect(sweeps()).toBe(1);
    bumpQuotaCheck();
    await vi.advanceTimersByTimeAsync(1999);
    expect(sweeps()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sweeps()).toBe(2);
    // A hundred stores over five seconds.
    for (let n = 0; n < 100; n += 1) {
      bumpQuotaCheck();
      await vi.advanceTimersByTimeAsync(50);
    }
    await vi.advanceTimersByTimeAsync(2000);
    expect(sweeps() - 2).toBeGreaterThanOrEqual(2);
    expect(sweeps() - 2).toBeLessThanOrEqual(3);
    const before = sweeps();
    await vi.advanceTimersByTimeAsync(300_000 - 7000);
    expect(sweeps()).toBe(before + 1);
    stopQuotaManager();
    bumpQuotaCheck();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(sweeps()).toBe(before + 1);
  });

  it("logs a failing sweep and keeps the interval", async () => {
    vi.useFakeTimers();
    shell.fail(
      "offline_inventory",
      "offline: no current user — call offline_set_current_user first",
    );
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    startQuotaManager();
    await vi.advanceTimersByTimeAsync(300_000);
    expect(warn).toHaveBeenCalledWith(
      "[offline] quota sweep failed:",
      expect.stringContaining("no current user"),
    );
    warn.mockRestore();
    expect(sweeps()).toBe(2);
  });
});

describe("the attachment text loop", () => {
  const BATCH = "offline_attachment_text_process_batch";
  const report = (processed: number, pending: number) => ({
    processed,
    ok: processed,
    empty: 0,
    error: 0,
    encrypted: 0,
    pending,
  });
  let script: Array<ReturnType<typeof report> | Error>;

  beforeEach(() => {
    vi.useFakeTimers();
    script = [];
    Object.assign(extractionCounters, {
      processed: 0,
      pending: 0,
      ok: 0,
      empty: 0,
      error: 0,
      encrypted: 0,
    });
    shell.answer(BATCH, () => {
      const next = script.shift() ?? report(0, 0);
      if (next instanceof Error) throw next;
      return next;
    });
    shell.answer("offline_attachment_text_progress", () => ({
      pending: 7,
      ok: 100,
      empty: 2,
      error: 1,
      encrypted: 3,
    }));
  });

  it("adds the batch reports, pausing 200 ms after work, and takes the totals every fifth batch", async () => {
    script = [report(10, 40), report(10, 30), report(0, 30), report(10, 20), report(10, 10)];
    startExtractorLoop();
    await vi.advanceTimersByTimeAsync(0);
    expect(count(BATCH)).toBe(1);
    expect(shell.calls[0].args).toEqual({ limit: 10 });
    expect(extractionCounters).toMatchObject({ processed: 10, ok: 10, pending: 40 });
    await vi.advanceTimersByTimeAsync(199);
    expect(count(BATCH)).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    // The second processed something; the third did not but work is pending: no pause.
    await vi.advanceTimersByTimeAsync(200);
    expect(count(BATCH)).toBe(4);
    expect(extractionCounters).toMatchObject({ processed: 30, ok: 30, pending: 20 });
    await vi.advanceTimersByTimeAsync(200);
    expect(count(BATCH)).toBe(5);
    expect(extractionCounters).toEqual({
      processed: 40,
      pending: 7,
      ok: 100,
      empty: 2,
      error: 1,
      encrypted: 3,
    });
  });

  it("polls once a minute when idle and retries a failed batch a minute later", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    script = [new Error("offline: no current user — call offline_set_current_user first")];
    startExtractorLoop();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(count(BATCH)).toBe(1);
    expect(warn).toHaveBeenCalledWith(
      "[attachmentText] batch failed:",
      expect.stringContaining("no current user"),
    );
    warn.mockRestore();
    await vi.advanceTimersByTimeAsync(1);
    expect(count(BATCH)).toBe(2);
    // Nothing processed, nothing pending: a minute's sleep.
    await vi.advanceTimersByTimeAsync(59_999);
    expect(count(BATCH)).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(count(BATCH)).toBe(3);
  });

  it("ends at once when stopped during the minute's sleep, and can start again", async () => {
    startExtractorLoop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(count(BATCH)).toBe(1);
    stopExtractorLoop();
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(count(BATCH)).toBe(1);
    startExtractorLoop();
    await vi.advanceTimersByTimeAsync(0);
    expect(count(BATCH)).toBe(2);
  });

  it("keeps the counters when the progress cannot be read", async () => {
    shell.fail("offline_attachment_text_progress", "offline: no current user");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    extractionCounters.ok = 5;
    await refreshProgress();
    expect(warn).toHaveBeenCalledWith(
      "[attachmentText] progress refresh failed:",
      "offline: no current user",
    );
    warn.mockRestore();
    expect(extractionCounters.ok).toBe(5);
  });
});
