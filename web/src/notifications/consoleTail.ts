// The desktop program keeps the page's console in its console log file, and
// notes long tasks and stalled frames there with the labelled work that
// overlapped them.
import { diagSpansOverlapping } from "../core/diagSpans";

const LEVELS = ["log", "info", "warn", "error"] as const;
type Level = (typeof LEVELS)[number];

const SPAM_WINDOW_MS = 5000;
const FRAME_STALL_MS = 100;

function formatArg(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.stack || value.message;
  try {
    const json = JSON.stringify(value);
    return json === undefined ? String(value) : json;
  } catch {
    return String(value);
  }
}

export function formatLine(level: Level, args: readonly unknown[], at: Date = new Date()): string {
  return `${at.toISOString()} [${level.toUpperCase()}] ${args.map(formatArg).join(" ")}`;
}

const storedOff = (key: string): boolean => {
  try {
    return localStorage.getItem(key) === "0";
  } catch {
    return false;
  }
};

/** Copies every console line to `append`; "Not connected" lines at most once per 5 s. Returns the uninstall. */
export function installConsoleTail(append: (line: string) => Promise<unknown>): () => void {
  if (storedOff("norva-console-tail")) return () => {};
  const originals = new Map<Level, (...args: unknown[]) => void>();
  let lastSpam = -Infinity;
  let suppressed = 0;
  let writing = false;

  function tail(level: Level, args: unknown[]): void {
    if (writing) return;
    let line = formatLine(level, args);
    if (line.includes("Not connected")) {
      const now = Date.now();
      if (now - lastSpam < SPAM_WINDOW_MS) {
        suppressed += 1;
        return;
      }
      if (suppressed > 0)
        line += ` (suppressed ${suppressed} 'Not connected' spam events in last 5s)`;
      lastSpam = now;
      suppressed = 0;
    }
    writing = true;
    try {
      append(line).catch(() => undefined);
    } finally {
      writing = false;
    }
  }

  for (const level of LEVELS) {
    const original = console[level].bind(console);
    originals.set(level, original);
    console[level] = (...args: unknown[]) => {
      original(...args);
      tail(level, args);
    };
  }
  return () => {
    for (const [level, original] of originals) console[level] = original;
  };
}

const since = (ms: number) => `t+${Math.round(ms)}ms`;

/** Logs long tasks and gaps between animation frames. Returns the uninstall. */
export function installStallWatch(
  observer: typeof PerformanceObserver | undefined = globalThis.PerformanceObserver,
): () => void {
  if (storedOff("norva-longtask")) return () => {};
  let longTasks: PerformanceObserver | null = null;
  try {
    longTasks = observer
      ? new observer((list) => {
          for (const entry of list.getEntries()) {
            const end = entry.startTime + entry.duration;
            console.warn(
              `[LONGTASK] ${Math.round(entry.duration)}ms at ${since(entry.startTime)} — ${diagSpansOverlapping(entry.startTime, end)}`,
            );
          }
        })
      : null;
    longTasks?.observe({ entryTypes: ["longtask"] });
  } catch {
    longTasks = null;
  }

  let last: number | null = null;
  let frame = 0;
  let running = true;
  const onFrame = (at: number) => {
    if (!running) return;
    // A hidden page gets no frames: the gap after it is no stall.
    const visible = document.visibilityState === "visible";
    if (visible && last !== null && at - last > FRAME_STALL_MS)
      console.warn(
        `[FRAME-STALL] ${Math.round(at - last)}ms between frames at ${since(at)} — ${diagSpansOverlapping(last, at)}`,
      );
    last = visible ? at : null;
    frame = requestAnimationFrame(onFrame);
  };
  if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(onFrame);
  return () => {
    running = false;
    longTasks?.disconnect();
    if (typeof cancelAnimationFrame === "function") cancelAnimationFrame(frame);
  };
}
