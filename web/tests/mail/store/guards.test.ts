import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAsyncGuard, createSyncGuard } from "../../../src/mail/store/guards";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A run that ends when the test says so, recording its arguments. */
function controlled() {
  const calls: string[] = [];
  const ends: Array<() => void> = [];
  const fn = (name: string) =>
    new Promise<string>((resolve) => {
      calls.push(name);
      ends.push(() => resolve(name));
    });
  return { calls, fn, end: (i: number) => ends[i]() };
}

describe("createAsyncGuard", () => {
  // [behaviour, options, calls made while the first runs, runs, answers of those calls, drops]
  const cases: Array<[string, object, string[], string[], Array<string | undefined>, number]> = [
    ["drop (default)", {}, ["b", "c"], ["a"], [undefined, undefined], 2],
    ["wait", { wait: true }, ["b", "c"], ["a", "b", "c"], ["b", "c"], 0],
    ["queue keeps only the last", { queue: true }, ["b", "c"], ["a", "c"], [undefined, "c"], 0],
  ];
  it.each(cases)("%s", async (_name, options, later, runs, answers, drops) => {
    const { calls, fn, end } = controlled();
    const dropped = vi.fn();
    const guard = createAsyncGuard(fn, { ...options, onDropped: dropped });
    const first = guard.execute("a");
    expect(guard.isExecuting()).toBe(true);
    const pending = later.map((name) => guard.execute(name));
    end(0);
    expect(await first).toBe("a");
    for (let i = 1; i < runs.length; i++) {
      await vi.runAllTimersAsync();
      end(i);
    }
    expect(await Promise.all(pending)).toEqual(answers);
    expect(calls).toEqual(runs);
    expect(dropped).toHaveBeenCalledTimes(drops);
    await guard.waitForCompletion();
    expect(guard.isExecuting()).toBe(false);
  });

  it("drops every call while temporary, and runs again once released", async () => {
    const { calls, fn, end } = controlled();
    const dropped = vi.fn();
    const guard = createAsyncGuard(fn, { onDropped: dropped, wait: true });
    guard.setTemporary(true);
    expect(guard.isTemporary()).toBe(true);
    expect(await guard.execute("a")).toBeUndefined();
    expect(dropped).toHaveBeenCalledTimes(1);
    guard.setTemporary(false);
    const run = guard.execute("b");
    end(0);
    expect(await run).toBe("b");
    expect(calls).toEqual(["b"]);
  });

  it("cancel discards the queued call; start and end hooks frame each run", async () => {
    const { calls, fn, end } = controlled();
    const hooks: string[] = [];
    const guard = createAsyncGuard(fn, {
      queue: true,
      onStart: () => hooks.push("start"),
      onComplete: () => hooks.push("end"),
    });
    const first = guard.execute("a");
    const queued = guard.execute("b");
    guard.cancel();
    end(0);
    await first;
    await vi.runAllTimersAsync();
    expect(await queued).toBeUndefined();
    expect(calls).toEqual(["a"]);
    expect(hooks).toEqual(["start", "end"]);
  });

  it("a failing run rejects its caller and frees the guard", async () => {
    const guard = createAsyncGuard(async (fail: boolean) => {
      if (fail) throw new Error("boom");
      return "ok";
    });
    await expect(guard.execute(true)).rejects.toThrow("boom");
    expect(await guard.execute(false)).toBe("ok");
  });
});

describe("createSyncGuard", () => {
  function setup(threshold?: number) {
    let finish: () => void = () => undefined;
    const sync = vi.fn(
      () =>
        new Promise<void>((resolve) => {
          finish = resolve;
        }),
    );
    const skipped: string[] = [];
    const guard = createSyncGuard(sync, {
      threshold,
      debounceMs: 200,
      onSkipped: (reason) => skipped.push(reason),
    });
    return { guard, sync, skipped, finish: () => finish() };
  }

  it("syncs now, skips a second sync while one runs, and resets the count", async () => {
    const { guard, sync, skipped, finish } = setup();
    guard.notify();
    guard.notify();
    expect(guard.getCount()).toBe(2);
    const run = guard.syncNow();
    expect(guard.isSyncing()).toBe(true);
    expect(guard.getCount()).toBe(0);
    await guard.syncNow();
    expect(skipped).toEqual(["syncing"]);
    finish();
    await run;
    expect(sync).toHaveBeenCalledTimes(1);
    expect(guard.isSyncing()).toBe(false);
  });

  it("reaching the threshold during a sync schedules one after the debounce", async () => {
    const { guard, sync, finish } = setup(3);
    const run = guard.syncNow();
    guard.notify();
    guard.notify();
    finish();
    await run;
    await vi.advanceTimersByTimeAsync(500);
    expect(sync).toHaveBeenCalledTimes(1);
    const second = guard.syncNow();
    for (let i = 0; i < 3; i++) guard.notify();
    finish();
    await second;
    await vi.advanceTimersByTimeAsync(199);
    expect(sync).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(sync).toHaveBeenCalledTimes(3);
  });

  // [hold, its setter]
  const holds: Array<
    ["all" | "temporary", (g: ReturnType<typeof createSyncGuard>, on: boolean) => void]
  > = [
    ["all", (g, on) => g.setAllOperation(on)],
    ["temporary", (g, on) => g.setTemporary(on)],
  ];
  it.each(holds)(
    "the %s hold skips syncs; releasing it with changes syncs after the debounce",
    async (reason, hold) => {
      const { guard, sync, skipped } = setup();
      hold(guard, true);
      guard.notify();
      await guard.syncNow();
      expect(skipped).toEqual([reason]);
      expect(sync).not.toHaveBeenCalled();
      hold(guard, false);
      await vi.advanceTimersByTimeAsync(199);
      expect(sync).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(sync).toHaveBeenCalledTimes(1);
    },
  );

  it("releasing a hold without counted changes schedules nothing; syncNow cancels a pending debounce", async () => {
    const { guard, sync, finish } = setup();
    guard.setTemporary(true);
    guard.setTemporary(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sync).not.toHaveBeenCalled();
    guard.setAllOperation(true);
    guard.notify();
    guard.setAllOperation(false);
    const run = guard.syncNow();
    finish();
    await run;
    await vi.advanceTimersByTimeAsync(1000);
    expect(sync).toHaveBeenCalledTimes(1);
    guard.notify();
    guard.resetCount();
    expect(guard.getCount()).toBe(0);
  });
});
