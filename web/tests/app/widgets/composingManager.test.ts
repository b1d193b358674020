import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  createComposingManager,
  createTimerRegistry,
} from "../../../src/app/widgets/composingManager";

beforeEach(() => {
  vi.useFakeTimers({ now: 1700000000000 });
});
afterEach(() => vi.useRealTimers());

describe("typing timers", () => {
  it("restarts a contact's timer on a new typing notice", () => {
    const composing = createComposingManager();
    const expired = vi.fn();
    composing.setComposing("ann", expired);
    vi.advanceTimersByTime(9000);
    composing.setComposing("ann", expired);
    vi.advanceTimersByTime(9000);
    expect(expired).not.toHaveBeenCalled();
    expect(composing.isComposing("ann")).toBe(true);
    vi.advanceTimersByTime(1000);
    expect(expired).toHaveBeenCalledTimes(1);
    expect(composing.isComposing("ann")).toBe(false);
  });

  it("takes a default and a per-call duration, clears one or all", () => {
    const composing = createComposingManager(500);
    const [ann, bob, cy] = [vi.fn(), vi.fn(), vi.fn()];
    composing.setComposing("ann", ann);
    composing.setComposing("bob", bob, 2000);
    composing.setComposing("cy", cy, 2000);
    vi.advanceTimersByTime(500);
    expect([ann, bob].map((f) => f.mock.calls.length)).toEqual([1, 0]);
    composing.clearComposing("bob");
    expect(composing.isComposing("bob")).toBe(false);
    composing.clearAll();
    vi.advanceTimersByTime(5000);
    expect([bob, cy].map((f) => f.mock.calls.length)).toEqual([0, 0]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("names generated timers timer-<n>-<ms> and replaces a timer under the same id", () => {
    const timers = createTimerRegistry();
    const tick = vi.fn();
    expect(timers.setTimeout(() => {}, 100)).toBe("timer-1-1700000000000");
    vi.advanceTimersByTime(5);
    expect(timers.setInterval(tick, 10)).toBe("timer-2-1700000000005");
    timers.setInterval(tick, 10, "poll");
    timers.setInterval(tick, 10, "poll");
    expect(timers.count()).toBe(3);
    vi.advanceTimersByTime(30);
    expect(tick).toHaveBeenCalledTimes(6);
    vi.advanceTimersByTime(100);
    expect([timers.has("timer-1-1700000000000"), timers.count()]).toEqual([false, 2]);
    timers.clear("poll");
    timers.clearAll();
    expect([timers.count(), vi.getTimerCount()]).toEqual([0, 0]);
  });
});
