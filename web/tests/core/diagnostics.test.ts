import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Both modules keep page-wide state: every test loads fresh copies.
async function load() {
  vi.resetModules();
  return {
    log: await import("../../src/core/debugLog"),
    spans: await import("../../src/core/diagSpans"),
  };
}

let clock = 1000;

beforeEach(() => {
  clock = 1000;
  localStorage.clear();
  vi.spyOn(performance, "now").mockImplementation(() => clock);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("protocol debug log", () => {
  it("writes only when switched on, the runtime override winning over storage", async () => {
    const { log } = await load();
    const lines = vi.spyOn(console, "log").mockImplementation(() => {});
    log.dlog("poll", "quiet");
    expect(lines).not.toHaveBeenCalled();
    window.__norvaDebug!.on();
    log.dlog("poll", "loud", 42);
    localStorage.setItem("norva-debug-znro", "1");
    window.__norvaDebug!.off();
    log.dlog("poll", "quiet again");
    expect(lines.mock.calls).toEqual([["[norva-debug] poll loud", 42]]);
    expect(window.__norvaDebug!.key()).toBe("norva-debug-znro");
  });

  it("measures raw replies and masks session ids and secrets", async () => {
    const { log } = await load();
    localStorage.setItem("norva-debug-znro", "1");
    const lines = vi.spyOn(console, "log").mockImplementation(() => {});
    const raw = '<session urlID="abc123" userName="ann"/> /Session/abc123/sync';
    log.draw("reply", "login", raw);
    log.draw("reply", "none", null);
    expect(lines.mock.calls).toEqual([
      [
        `[norva-debug] reply raw login (${raw.length}b)`,
        '<session urlID="***" userName="ann"/> /Session/***/sync',
      ],
      ["[norva-debug] reply raw none (0b)", "<null>"],
    ]);
  });
});

describe("timing spans", () => {
  it("keeps the last 400 closed spans", async () => {
    const { spans } = await load();
    localStorage.setItem("norva-diag", "0");
    // The oldest span is the longest: once pushed out, the report no longer names it.
    for (let i = 0; i < 401; i++) {
      const span = spans.diagBegin("s" + i);
      clock += 1000 - i;
      spans.diagEnd(span);
    }
    expect(spans.diagSpansOverlapping(0, clock).split(", ").slice(0, 2)).toEqual([
      "s1=999ms",
      "s2=998ms",
    ]);
  });

  it.each([
    [59, null, false],
    [60, null, true],
    [60, "0", false],
  ])("a span of %i ms with norva-diag=%s warns: %s", async (ms, diag, warns) => {
    const { spans } = await load();
    if (diag !== null) localStorage.setItem("norva-diag", diag);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const span = spans.diagBegin("zenro.parse:op");
    clock += ms;
    spans.diagEnd(span);
    expect(warn.mock.calls).toEqual(warns ? [[`[DIAG] span zenro.parse:op blocked ${ms}ms`]] : []);
  });

  it("reports overlapping spans longest first, at most six, with the open ones", async () => {
    const { spans } = await load();
    const durations = [5, 30, 10, 20, 40, 1, 15];
    durations.forEach((ms, i) => {
      const span = spans.diagBegin("s" + i);
      clock += ms;
      spans.diagEnd(span);
    });
    const outer = spans.diagBegin("outer");
    spans.diagBegin("inner");
    expect(spans.diagSpansOverlapping(0, clock)).toBe(
      "s4=40ms, s1=30ms, s3=20ms, s6=15ms, s2=10ms, s0=5ms open=[outer > inner]",
    );
    expect(spans.diagSpansOverlapping(clock + 1, clock + 5)).toBe(" open=[outer > inner]");
    spans.diagEnd(outer);
    expect(spans.diagSpansOverlapping(clock + 100, clock + 200)).toBe(" open=[inner]");
    spans.diagEnd(undefined);
  });

  it("answers no labelled spans for a quiet period with nothing open", async () => {
    const { spans } = await load();
    expect(spans.diagSpansOverlapping(0, 10)).toBe("(no labelled spans)");
  });

  it("measures the gap since the last request ended", async () => {
    const { spans } = await load();
    expect(spans.diagOpStart()).toBe(0);
    spans.diagOpEnd();
    clock += 1234.4;
    expect(spans.diagOpStart()).toBe(1234);
  });
});
