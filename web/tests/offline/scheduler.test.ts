import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { config } from "../../src/offline/config";
import { markOffline, markOnline } from "../../src/offline/gate";
import {
  clearQueue,
  enqueueJob,
  folderActivity,
  isFolderActive,
  pause,
  registerRunner,
  resume,
  startScheduler,
  stats,
  stopScheduler,
  type QueuedJob,
} from "../../src/offline/scheduler";

interface Run {
  settled?: boolean;
  job: QueuedJob;
  priority: number;
  resolve: () => void;
  reject: (err: Error) => void;
}

let runs: Run[] = [];
const targets = () => runs.map((r) => r.job.target);
const job = (target: string, priority: number, folder?: string) => ({
  kind: "t",
  target,
  priority,
  payload: folder ? { folder, uid: target } : {},
});

/** Lets the scheduler's 20 ms gaps pass. */
const settle = async (ms = 20) => {
  await vi.advanceTimersByTimeAsync(ms);
};

beforeEach(async () => {
  vi.useFakeTimers();
  config.enabled = true;
  markOnline("test");
  runs = [];
  registerRunner(
    "t",
    (queued) =>
      new Promise<void>((resolve, reject) =>
        runs.push({ job: queued, priority: queued.priority, resolve, reject }),
      ),
  );
  stopScheduler();
  clearQueue();
  resume("test");
  await startScheduler();
});

afterEach(async () => {
  // Ends whatever still runs, so the counters start from 0 again.
  stopScheduler();
  for (const run of runs) run.resolve();
  await settle(100);
  clearQueue();
  vi.useRealTimers();
});

describe("the prefetch queue", () => {
  it("runs the highest priority first, equal ones in arrival order, eight at a time", async () => {
    pause("test");
    for (const [t, p] of [
      ["a", 100],
      ["b", 500],
      ["c", 100],
      ["d", 999],
      ["e", 500],
      ["f", 90],
      ["g", 150],
      ["h", 100],
      ["i", 140],
      ["j", 0],
    ] as const)
      enqueueJob(job(t, p));
    expect(stats.pending).toBe(10);
    resume("test");
    expect(targets()).toEqual(["d", "b", "e", "g", "i", "a", "c", "h"]);
    expect(stats).toMatchObject({ pending: 2, inflight: 8 });
    runs[0].resolve();
    // A run's end frees its slot for the next tick, 20 ms later.
    await vi.advanceTimersByTimeAsync(19);
    expect(runs).toHaveLength(8);
    await vi.advanceTimersByTimeAsync(1);
    expect(targets().slice(8)).toEqual(["f"]);
    expect(stats).toMatchObject({ pending: 1, inflight: 8 });
  });

  it("keeps one job per kind and target until the queue is cleared", async () => {
    pause("test");
    expect(enqueueJob(job("x", 100))).toBe(true);
    expect(enqueueJob(job("x", 900))).toBe(false);
    expect(stats.pending).toBe(1);
    clearQueue();
    expect(stats.pending).toBe(0);
    expect(enqueueJob(job("x", 100))).toBe(true);
    resume("test");
    expect(targets()).toEqual(["x"]);
    runs[0].resolve();
    await settle();
    // Finished, and still not queued again.
    expect(enqueueJob(job("x", 100))).toBe(false);
  });

  it("ignores jobs while offline mode is off", () => {
    config.enabled = false;
    expect(enqueueJob(job("off", 100))).toBe(false);
    expect(stats.pending).toBe(0);
    expect(runs).toHaveLength(0);
  });

  it("starts nothing while paused or while the gate is offline; the gate coming back starts work at once", async () => {
    pause("route change");
    enqueueJob(job("p", 100));
    await settle(100);
    expect(runs).toHaveLength(0);
    resume();
    expect(targets()).toEqual(["p"]);

    markOffline("test");
    enqueueJob(job("q", 100));
    await settle(100);
    expect(targets()).toEqual(["p"]);
    markOnline("back");
    expect(targets()).toEqual(["p", "q"]);
  });

  it("starts nothing before the start and after the stop", async () => {
    stopScheduler();
    enqueueJob(job("s", 100));
    await settle(100);
    expect(runs).toHaveLength(0);
    await startScheduler();
    expect(targets()).toEqual(["s"]);
  });
});

describe("the queue's order against a plain list", () => {
  it("starts jobs in the order of a list kept by the rules, with retries and arrivals mixed in", async () => {
    // A small generator, so that a failure repeats.
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    interface Modeled {
      target: string;
      priority: number;
      attempts: number;
    }
    const list: Modeled[] = [];
    const running: Modeled[] = [];
    const started: string[] = [];
    const startFromList = () => {
      while (running.length < 8 && list.length > 0) {
        const job = list.shift()!;
        started.push(job.target);
        running.push(job);
      }
    };
    let next = 0;
    const arrive = (ticking = true) => {
      const job = { target: `j${next++}`, priority: 100 + random(30) * 10, attempts: 0 };
      enqueueJob({ kind: "t", target: job.target, priority: job.priority, payload: {} });
      const at = list.findIndex((m) => m.priority < job.priority);
      list.splice(at < 0 ? list.length : at, 0, job);
      if (ticking) startFromList();
    };
    pause("test");
    for (let n = 0; n < 60; n += 1) arrive(false);
    resume("test");
    startFromList();
    for (let step = 0; step < 400 && running.length > 0; step += 1) {
      const job = running.splice(random(running.length), 1)[0];
      const run = runs.find((r) => r.job.target === job.target && !r.settled)!;
      run.settled = true;
      if (random(10) < 4) {
        run.reject(new Error("connection reset"));
        job.attempts += 1;
        if (job.attempts < 3) {
          job.priority = Math.max(0, job.priority - 10);
          list.push(job);
        }
      } else run.resolve();
      await settle();
      startFromList();
      if (random(5) < 2) arrive();
      expect(targets()).toEqual(started);
    }
    expect(started.length).toBeGreaterThan(200);
  });
});

describe("failed prefetch jobs", () => {
  it("retries a network failure twice, each time at the end and 10 lower, then drops it", async () => {
    const before = stats.failedToday;
    enqueueJob(job("net", 500));
    runs[0].reject(new Error("HTTP 502 fetching INBOX:1:2"));
    await settle();
    runs[1].reject(new Error("Load failed"));
    await settle();
    expect(runs.map((r) => r.priority)).toEqual([500, 490, 480]);
    expect(stats.failedToday).toBe(before);
    runs[2].reject(new Error("timeout"));
    await settle(100);
    expect(runs).toHaveLength(3);
    expect(stats.failedToday).toBe(before + 1);
  });

  it("puts a retried job behind the queued ones whatever their priority", async () => {
    for (let n = 0; n < 8; n += 1) enqueueJob(job(`busy${n}`, 900));
    enqueueJob(job("low", 5));
    expect(runs).toHaveLength(8);
    runs[0].reject(new Error("socket hang up"));
    await settle();
    expect(targets()[8]).toBe("low");
    runs[1].resolve();
    await settle();
    expect(targets()[9]).toBe("busy0");
  });

  it.each([
    "Mailbox message is not found",
    "mailbox does not exist",
    "NO such message",
    "no such mailbox 'Old'",
    "file does not exist",
    "message not found",
    "Invalid UID",
    "message expunged",
  ])("drops a job for good on %j", async (message) => {
    const before = stats.failedToday;
    enqueueJob(job(`gone-${message}`, 100));
    runs[0].reject(new Error(message));
    await settle(100);
    expect(runs).toHaveLength(1);
    expect(stats.failedToday).toBe(before + 1);
  });

  it("fails a kind without runner with its own message, like any other failure", async () => {
    const before = stats.failedToday;
    const seen: string[] = [];
    const warn = vi.spyOn(console, "log").mockImplementation((...args) => {
      seen.push(args.join(" "));
    });
    config.verboseLog = true;
    enqueueJob({ kind: "unknown_kind", target: "u", priority: 1, payload: {} });
    await settle(100);
    config.verboseLog = false;
    warn.mockRestore();
    expect(stats.failedToday).toBe(before + 1);
    expect(seen.join("\n")).toContain("no runner for unknown_kind");
  });
});

describe("counters", () => {
  it("counts done jobs and the jobs of each folder, never below 0, removed at 0", async () => {
    const done = stats.doneToday;
    pause("test");
    enqueueJob(job("1", 100, "INBOX"));
    enqueueJob(job("2", 100, "INBOX"));
    enqueueJob(job("3", 100, "Work"));
    expect(Object.fromEntries(folderActivity)).toEqual({ INBOX: 2, Work: 1 });
    resume("test");
    runs[0].resolve();
    runs[2].resolve();
    await settle();
    expect(Object.fromEntries(folderActivity)).toEqual({ INBOX: 1 });
    expect(isFolderActive("Work")).toBe(false);
    // A retried job is not counted again: its second end finds the folder at 0.
    runs[1].reject(new Error("offline"));
    await settle();
    expect(folderActivity.has("INBOX")).toBe(false);
    runs[3].resolve();
    await settle();
    expect(folderActivity.has("INBOX")).toBe(false);
    expect(stats.doneToday).toBe(done + 3);
    expect(stats).toMatchObject({ pending: 0, inflight: 0 });
  });
});
