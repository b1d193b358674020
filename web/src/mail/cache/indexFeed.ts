// Feeds summaries into the engine index in slices, yielding to bursts of
// incoming summaries so that a folder list filling quickly is not held up.
import { cacheIndexAndStore } from "../../core/engine";
import { getEncryptedUsername } from "./cacheUser";
import { engineChanged } from "./engineIndex";
import type { CachedEmail } from "./types";

const SLICE = 200;
const BURST_WINDOW_MS = 1000;
const BURST_CALLS = 50;
const QUIET_MS = 500;
const NO_USER_RETRY_MS = 1000;
const LOG_EVERY_MS = 5000;

interface Entry {
  folder: string;
  item: CachedEmail;
}

let queue: Entry[] = [];
let enqueueTimes: number[] = [];
let drainScheduled = false;
let queued = 0;
let drained = 0;
let lastLog = 0;

function scheduleDrain(delayMs: number): void {
  if (drainScheduled) return;
  drainScheduled = true;
  setTimeout(drain, delayMs);
}

export function queueForFtsIndex(folder: string, emails: CachedEmail[]): void {
  for (const item of emails) queue.push({ folder, item });
  queued += emails.length;
  enqueueTimes.push(Date.now());
  scheduleDrain(0);
}

export function getFtsQueueDepth(): number {
  return queue.length;
}

function inBurst(now: number): boolean {
  enqueueTimes = enqueueTimes.filter((t) => now - t < BURST_WINDOW_MS);
  const last = enqueueTimes[enqueueTimes.length - 1];
  return last !== undefined && now - last < QUIET_MS && enqueueTimes.length >= BURST_CALLS;
}

function drain(): void {
  drainScheduled = false;
  const now = Date.now();
  if (queue.length === 0) return;
  if (inBurst(now)) return scheduleDrain(QUIET_MS);
  const user = getEncryptedUsername();
  const slice = queue.splice(0, SLICE);
  if (user === null) {
    queue = slice.concat(queue);
    return scheduleDrain(NO_USER_RETRY_MS);
  }
  const groups = new Map<string, CachedEmail[]>();
  for (const { folder, item } of slice) {
    const group = groups.get(folder);
    if (group) group.push(item);
    else groups.set(folder, [item]);
  }
  for (const [folder, items] of groups) {
    try {
      cacheIndexAndStore(items, folder, user);
    } catch (err) {
      console.error(`[FtsQueue] indexing ${items.length} summaries of ${folder} failed:`, err);
    }
  }
  drained += slice.length;
  engineChanged();
  if (now - lastLog >= LOG_EVERY_MS) {
    lastLog = now;
    console.log(`[FtsQueue] queued ${queued}, drained ${drained}, waiting ${queue.length}`);
  }
  if (queue.length > 0) scheduleDrain(0);
}
