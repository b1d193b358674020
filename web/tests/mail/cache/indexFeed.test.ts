import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cacheIndexAndStore } from "../../../src/core/engine";
import { clearCacheEncryption, setCacheUsername } from "../../../src/mail/cache/cacheUser";
import { getFtsQueueDepth, queueForFtsIndex } from "../../../src/mail/cache/indexFeed";

vi.mock("../../../src/core/engine", () => ({ cacheIndexAndStore: vi.fn(() => 0) }));
vi.mock("../../../src/mail/cache/engineIndex", () => ({ engineChanged: vi.fn() }));

const indexed = vi.mocked(cacheIndexAndStore);
const summaries = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => ({ uid: String(from + i) }));
/** The engine calls so far as [folder, count, time]. */
const calls = () => indexed.mock.calls.map((c, i) => [c[1], (c[0] as unknown[]).length, times[i]]);
let times: number[];

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  vi.spyOn(console, "log").mockImplementation(() => {});
  times = [];
  indexed.mockReset().mockImplementation(() => {
    times.push(Date.now());
    return 0;
  });
  setCacheUsername("ann");
});

afterEach(async () => {
  setCacheUsername("ann");
  await vi.runAllTimersAsync();
  clearCacheEncryption();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("index feed", () => {
  it("feeds slices of 200 grouped by folder, in order, with the cache user", async () => {
    queueForFtsIndex("INBOX", summaries(1, 150));
    queueForFtsIndex("Sent", summaries(1, 100));
    queueForFtsIndex("INBOX", summaries(151, 10));
    expect(getFtsQueueDepth()).toBe(260);
    const groups = () => calls().map(([folder, count]) => [folder, count]);
    await vi.advanceTimersToNextTimerAsync();
    expect(groups()).toEqual([
      ["INBOX", 150],
      ["Sent", 50],
    ]);
    expect(getFtsQueueDepth()).toBe(60);
    await vi.advanceTimersToNextTimerAsync();
    expect(groups().slice(2)).toEqual([
      ["Sent", 50],
      ["INBOX", 10],
    ]);
    expect(indexed.mock.calls[3][0]).toEqual(summaries(151, 10));
    expect(indexed.mock.calls.every((c) => c[2] === "ann")).toBe(true);
    expect(getFtsQueueDepth()).toBe(0);
  });

  it("holds the drain back while 60 calls arrive within a second", async () => {
    for (let i = 0; i < 60; i++) {
      queueForFtsIndex("INBOX", summaries(i, 1));
      await vi.advanceTimersByTimeAsync(10);
    }
    // The last call came at 590 ms: from the 50th call on nothing is fed
    // until 500 ms after it.
    expect(calls().every(([, , at]) => (at as number) <= 490)).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    const late = calls().filter(([, , at]) => (at as number) > 490);
    expect(late.length).toBeGreaterThan(0);
    expect(late.every(([, , at]) => (at as number) >= 590 + 500)).toBe(true);
    expect(calls().reduce((n, [, count]) => n + (count as number), 0)).toBe(60);
    expect(getFtsQueueDepth()).toBe(0);
  });

  it("puts a slice back at the front without a cache user and retries after 1 s", async () => {
    clearCacheEncryption();
    queueForFtsIndex("INBOX", summaries(1, 3));
    await vi.advanceTimersByTimeAsync(0);
    queueForFtsIndex("Sent", summaries(9, 1));
    setCacheUsername("ann");
    await vi.advanceTimersByTimeAsync(999);
    expect(indexed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(calls()).toEqual([
      ["INBOX", 3, 1000],
      ["Sent", 1, 1000],
    ]);
  });

  it("drops a group the engine fails on and goes on with the rest", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    indexed.mockImplementationOnce(() => {
      throw new Error("engine trap");
    });
    queueForFtsIndex("INBOX", summaries(1, 2));
    queueForFtsIndex("Sent", summaries(1, 2));
    await vi.advanceTimersByTimeAsync(0);
    expect(indexed).toHaveBeenCalledTimes(2);
    expect(error).toHaveBeenCalledTimes(1);
    expect(getFtsQueueDepth()).toBe(0);
  });
});
