// Holds ordinary requests while a bulk mail operation runs and releases them,
// one at a time and in order, when the last bulk operation ends.

const EXEMPT = new Set(["messageMove", "messageCopy", "messageRemove", "mapMessageIdsToUids"]);
const TEARDOWN_TEXT = "Session teardown — queued request discarded";

interface QueuedRequest {
  op: string;
  run: () => Promise<unknown>;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

let depth = 0;
let queue: QueuedRequest[] = [];
let onBulkEnd: (() => void) | null = null;
let draining = false;

export function beginBulk(): void {
  depth += 1;
}

export function isBulkActive(): boolean {
  return depth > 0;
}

export function setOnBulkEnd(hook: (() => void) | null): void {
  onBulkEnd = hook;
}

export function gateRequest<T>(op: string, run: () => Promise<T>): Promise<T> {
  if (depth === 0 || EXEMPT.has(op)) return run();
  return new Promise<T>((resolve, reject) => {
    queue.push({ op, run, resolve: resolve as (value: unknown) => void, reject });
    console.log(`[bulkGate] queued ${op} (queue ${queue.length})`);
  });
}

export function endBulk(): void {
  depth = Math.max(0, depth - 1);
  console.log(`[bulkGate] end bulk, depth ${depth}, queue ${queue.length}`);
  if (depth > 0) return;
  try {
    onBulkEnd?.();
  } catch (err) {
    console.error("[bulkGate] onEndHook threw:", err);
  }
  if (queue.length > 0) void drainQueue();
}

async function drainQueue(): Promise<void> {
  if (draining) return;
  draining = true;
  try {
    while (queue.length > 0 && depth === 0) {
      const entry = queue.shift()!;
      try {
        entry.resolve(await entry.run());
      } catch (err) {
        entry.reject(err);
      }
    }
  } finally {
    draining = false;
  }
}

export function clearBulkQueue(): void {
  depth = 0;
  const discarded = queue;
  queue = [];
  if (discarded.length === 0) return;
  console.log(`[bulkGate] discarding ${discarded.length} queued request(s) at logout`);
  for (const entry of discarded) entry.reject(new Error(TEARDOWN_TEXT));
}
