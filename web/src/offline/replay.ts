// Replays the journal whenever the server can be reached: one drain at a
// time, the due operations collapsed and sent in the order the user made
// them, each outcome recorded with a back-off, and a circuit breaker that
// pauses the queue after a run of failures.
import { getErrorMessage } from "../core/errors";
import { config } from "./config";
import { coalesce } from "./coalesce";
import { connectionState, GATE_EVENT, type GateTransition } from "./gate";
import * as outbox from "./outbox";
import { dispatchOp, isImapScoped } from "./replayDispatch";

export interface DrainResult {
  done: number;
  failed: number;
  conflicts: number;
}

const DRAIN_LIMIT = 500;
const BREAKER_THRESHOLD = 5;
const BREAKER_PAUSE_MS = 120_000;
const BREAKER_LIMIT = 100;
const LOOP_INTERVAL_MS = 15_000;

let draining = false;
let stopped = false;
let consecutiveFailures = 0;
let pruned = false;

/** The wait before the next try of an operation tried `attempts` times before. */
export const backoffMs = (attempts: number): number => Math.min(60_000, 500 * 2 ** (attempts + 1));

const shownTarget = (op: outbox.OutboxOp): string => {
  const { to, folder, from } = op.args;
  const shown = [to, folder, from].find((v) => v !== undefined && v !== null && v !== "");
  return shown === undefined ? "?" : String(shown);
};

const isOffline = () => connectionState.value === "offline";

/** Entries of external IMAP folders left from older runs: nothing can replay them. */
async function bootPrune(): Promise<void> {
  try {
    const unreplayable = (await outbox.all(500)).filter((op) => isImapScoped(op.args));
    await Promise.all(unreplayable.map((op) => outbox.cancel(op.id)));
    if (unreplayable.length > 0) {
      console.log(
        `[offline] outbox boot-prune: removed ${unreplayable.length} un-replayable __imap__/ op(s)`,
      );
    }
  } catch (err) {
    console.warn("[offline] outbox boot-prune failed:", err);
  }
}

async function postpone(op: outbox.OutboxOp, error: string): Promise<void> {
  const delay = backoffMs(op.attempts);
  await outbox.markPending(op.id, Date.now() + delay, error);
  consecutiveFailures += 1;
  console.warn(
    `[offline] outbox RETRY ${op.kind} → ${shownTarget(op)} ` +
      `(attempt ${op.attempts + 1}, +${delay}ms): ${error}`,
  );
}

type Outcome = "done" | "retry" | "failed";

async function replayOne(op: outbox.OutboxOp, merged: outbox.OutboxOp[]): Promise<Outcome> {
  await outbox.markInflight(op.id);
  const outcome = await dispatchOp(op);
  if (outcome.ok) {
    await outbox.markDone(op.id);
    consecutiveFailures = 0;
    // The merged label changes reached the server with it.
    for (const earlier of merged) void outbox.cancel(earlier.id).catch(() => false);
    return "done";
  }
  const error = outcome.error || (outcome.retriable ? "transient" : "fatal");
  if (outcome.retriable) {
    await postpone(op, error);
    for (const earlier of merged) {
      await outbox.markPending(earlier.id, Date.now() + backoffMs(op.attempts), error);
    }
    return "retry";
  }
  await outbox.markFailed(op.id, error);
  for (const earlier of merged) await outbox.markFailed(earlier.id, error);
  consecutiveFailures = 0;
  console.error(`[offline] outbox FAILED ${op.kind} → ${shownTarget(op)}: ${error}`);
  return "failed";
}

async function tripBreaker(): Promise<void> {
  console.warn(
    `[offline] outbox.drain: ${consecutiveFailures} consecutive failures — pausing 2 min`,
  );
  consecutiveFailures = 0;
  const until = Date.now() + BREAKER_PAUSE_MS;
  for (const op of await outbox.pending(BREAKER_LIMIT)) {
    await outbox.markPending(op.id, until, op.lastError ?? "circuit-breaker paused");
  }
}

async function drain(result: DrainResult): Promise<void> {
  const due = await outbox.pending(DRAIN_LIMIT);
  if (due.length === 0) {
    consecutiveFailures = 0;
    return;
  }
  const { kept, superseded, absorbed } = coalesce(due);
  for (const op of superseded) void outbox.cancel(op.id).catch(() => false);
  console.log(
    `[offline] outbox.drain: ${due.length} pending, ${kept.length} after coalesce, ` +
      `${superseded.length} cancelled`,
  );
  for (const op of kept) {
    if (stopped || isOffline()) break;
    const merged = absorbed.get(op.id) ?? [];
    try {
      const outcome = await replayOne(op, merged);
      if (outcome === "done") result.done += 1;
      else if (outcome === "failed") result.failed += 1;
    } catch (err) {
      await postpone(op, getErrorMessage(err, String(err))).catch(() => undefined);
    }
  }
  if (consecutiveFailures >= BREAKER_THRESHOLD) await tripBreaker();
}

/** Replays the due operations once; a drain already running makes this one a no-op. */
export async function drainOnce(): Promise<DrainResult> {
  const result: DrainResult = { done: 0, failed: 0, conflicts: 0 };
  if (draining || !config.enabled || !outbox.isUserPinned()) return result;
  draining = true;
  try {
    if (!pruned) {
      pruned = true;
      await bootPrune();
    }
    if (!isOffline()) await drain(result);
  } finally {
    draining = false;
  }
  return result;
}

let loop: {
  timer: ReturnType<typeof setInterval>;
  onGate: (event: Event) => void;
} | null = null;

/** Runs a drain while the loop is on, logging what it did. */
export function scheduleDrain(): void {
  if (!loop) return;
  drainOnce()
    .then(({ done, failed, conflicts }) => {
      if (done || failed || conflicts) {
        console.log(`[offline] outbox.drain done=${done} failed=${failed} conflicts=${conflicts}`);
      }
    })
    .catch((err: unknown) => console.error("[offline] outbox drain error:", err));
}

export function startReplayLoop(): void {
  if (loop || !config.enabled) return;
  stopped = false;
  const onGate = (event: Event) => {
    if ((event as CustomEvent<GateTransition>).detail?.to === "online") scheduleDrain();
  };
  loop = { timer: setInterval(scheduleDrain, LOOP_INTERVAL_MS), onGate };
  window.addEventListener(outbox.ENQUEUED_EVENT, scheduleDrain);
  window.addEventListener(outbox.KICK_EVENT, scheduleDrain);
  window.addEventListener(GATE_EVENT, onGate);
  scheduleDrain();
}

export function stopReplayLoop(): void {
  stopped = true;
  if (!loop) return;
  clearInterval(loop.timer);
  window.removeEventListener(outbox.ENQUEUED_EVENT, scheduleDrain);
  window.removeEventListener(outbox.KICK_EVENT, scheduleDrain);
  window.removeEventListener(GATE_EVENT, loop.onGate);
  loop = null;
}
