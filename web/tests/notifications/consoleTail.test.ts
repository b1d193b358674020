import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { diagBegin, diagEnd } from "../../src/core/diagSpans";
import {
  formatLine,
  installConsoleTail,
  installStallWatch,
} from "../../src/notifications/consoleTail";

const NOW = new Date("2026-12-17T12:00:00.000Z");
let lines: string[];
let uninstall: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  lines = [];
  for (const level of ["log", "info", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(() => {
  uninstall?.();
  vi.restoreAllMocks();
  vi.useRealTimers();
  localStorage.clear();
});

const tail = () => (uninstall = installConsoleTail(async (line) => void lines.push(line)));

describe("the console tail", () => {
  it("appends each console line with its time, level and arguments", () => {
    tail();
    const err = new Error("boom");
    err.stack = "Error: boom\n    at here";
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    console.log("[Main] ready", 3, { a: [1] });
    console.info("plain");
    console.warn("[IMAP] failed:", err);
    console.error(undefined, null, circular);
    expect(lines).toEqual([
      '2026-12-17T12:00:00.000Z [LOG] [Main] ready 3 {"a":[1]}',
      "2026-12-17T12:00:00.000Z [INFO] plain",
      "2026-12-17T12:00:00.000Z [WARN] [IMAP] failed: Error: boom\n    at here",
      "2026-12-17T12:00:00.000Z [ERROR] undefined null [object Object]",
    ]);
  });

  it("writes 'Not connected' lines at most once per 5 s, the next one with the count", () => {
    tail();
    console.warn("request failed: Not connected");
    vi.advanceTimersByTime(1000);
    console.warn("request failed: Not connected");
    console.error("Not connected");
    console.log("other");
    vi.advanceTimersByTime(4000);
    console.warn("request failed: Not connected");
    expect(lines.map((l) => l.slice(25))).toEqual([
      "[WARN] request failed: Not connected",
      "[LOG] other",
      "[WARN] request failed: Not connected (suppressed 2 'Not connected' spam events in last 5s)",
    ]);
  });

  it("is off when norva-console-tail is 0, and a failing append stays quiet", async () => {
    localStorage.setItem("norva-console-tail", "0");
    tail();
    console.log("not kept");
    expect(lines).toEqual([]);
    localStorage.clear();
    uninstall = installConsoleTail(() => Promise.reject(new Error("no file")));
    console.log("x");
    await vi.advanceTimersByTimeAsync(0);
  });

  it("formats a line from its parts", () => {
    expect(formatLine("info", ["a", 1, true], NOW)).toBe(
      "2026-12-17T12:00:00.000Z [INFO] a 1 true",
    );
  });
});

describe("the stall watch", () => {
  it("logs long tasks and frame gaps over 100 ms with the labelled spans", () => {
    let observed:
      ((list: { getEntries(): Array<{ startTime: number; duration: number }> }) => void) | null =
      null;
    class FakeObserver {
      constructor(cb: typeof observed) {
        observed = cb;
      }
      observe() {}
      disconnect() {}
    }
    const frames: Array<(t: number) => void> = [];
    vi.stubGlobal("requestAnimationFrame", (cb: (t: number) => void) => frames.push(cb));
    vi.stubGlobal("cancelAnimationFrame", () => {});
    uninstall = installStallWatch(FakeObserver as unknown as typeof PerformanceObserver);
    const span = diagBegin("parse-folder");
    diagEnd(span);
    const spanAt = span.start;
    observed!({ getEntries: () => [{ startTime: spanAt, duration: 180.4 }] });
    frames.shift()!(1000);
    frames.shift()!(1016);
    frames.shift()!(1250);
    const warned = vi.mocked(console.warn).mock.calls.map((c) => String(c[0]));
    expect(warned[0]).toMatch(
      new RegExp(`^\\[LONGTASK\\] 180ms at t\\+${Math.round(spanAt)}ms — parse-folder=`),
    );
    expect(warned[1]).toBe("[FRAME-STALL] 234ms between frames at t+1250ms — (no labelled spans)");
    expect(warned).toHaveLength(2);
    vi.unstubAllGlobals();
  });

  it("is off when norva-longtask is 0", () => {
    localStorage.setItem("norva-longtask", "0");
    const raf = vi.fn();
    vi.stubGlobal("requestAnimationFrame", raf);
    uninstall = installStallWatch(undefined);
    expect(raf).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});
