// The prefetch queue: jobs that copy what the user needs offline into the
// native store, highest priority first, at most eight at a time and only
// while the gate is not offline. Planners decide what to queue.
import { reactive } from "vue";
import { getErrorMessage } from "../core/errors";
import { config, logIfVerbose } from "./config";
import { connectionState, GATE_EVENT, type GateTransition } from "./gate";

export type PrefetchKind =
  "mail_body" | "mail_attachment" | "file_content" | "module_full" | "calendar_active";

export interface PrefetchJob {
  kind: string;
  target: string;
  /** Higher runs first. */
  priority: number;
  payload: Record<string, unknown>;
  createdAt?: number;
  attempts?: number;
}

export type QueuedJob = PrefetchJob & { createdAt: number; attempts: number };
export type PrefetchRunner = (job: QueuedJob) => Promise<void>;

const MAX_INFLIGHT = 8;
const TICK_GAP_MS = 20;
const MAX_ATTEMPTS = 3;
const RETRY_PRIORITY_DROP = 10;
// Failures that say the item is gone: retrying cannot help.
const GONE =
  /mailbox message is not found|mailbox does not exist|no such (message|mailbox)|does not exist|not found|invalid uid|expunged/i;

/** Prefetch jobs waiting and running, and today's totals (which only grow). */
export const stats = reactive({ pending: 0, inflight: 0, doneToday: 0, failedToday: 0 });
/** Jobs queued or running per folder named in their payload. */
export const folderActivity = reactive(new Map<string, number>());

// The queue is a list of blocks of equal priority, each in arrival order, so
// that a new job finds its place among the priorities, not among the jobs.
// Retried jobs go to the end whatever their priority; the blocks before the
// first such one stay in falling order and are searched by halving.
interface Block {
  priority: number;
  jobs: QueuedJob[];
  head: number;
}

let blocks: Block[] = [];
/** How many leading blocks are in strictly falling priority order. */
let sortedCount = 0;
const queued = new Set<string>();
const runners = new Map<string, PrefetchRunner>();
let started = false;
let starting = false;
let stopped = false;
let paused = false;
let onGate: ((event: Event) => void) | null = null;

const dedupeKey = (job: Pick<PrefetchJob, "kind" | "target">): string =>
  `${job.kind}::${job.target}`;

const folderOf = (job: PrefetchJob): string | null =>
  typeof job.payload?.folder === "string" && job.payload.folder ? job.payload.folder : null;

function countFolder(job: PrefetchJob, delta: 1 | -1): void {
  const folder = folderOf(job);
  if (!folder) return;
  const next = Math.max(0, (folderActivity.get(folder) ?? 0) + delta);
  if (next === 0) folderActivity.delete(folder);
  else folderActivity.set(folder, next);
}

/** Puts the job at block position `at`, joining the block before when it has its priority. */
function pushBlock(at: number, job: QueuedJob): void {
  const previous = blocks[at - 1];
  if (previous && previous.priority === job.priority) {
    previous.jobs.push(job);
    return;
  }
  blocks.splice(at, 0, { priority: job.priority, jobs: [job], head: 0 });
  const fallsAfterPrefix = at === sortedCount && (!previous || previous.priority > job.priority);
  if (at < sortedCount || fallsAfterPrefix) sortedCount += 1;
}

/** Before the first queued job of lower priority; equal priorities keep their order. */
function insertSorted(job: QueuedJob): void {
  let low = 0;
  let high = sortedCount;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (blocks[mid].priority < job.priority) high = mid;
    else low = mid + 1;
  }
  let at = low;
  if (at === sortedCount) {
    while (at < blocks.length && blocks[at].priority >= job.priority) at += 1;
  }
  pushBlock(at, job);
}

function takeFirst(): QueuedJob | undefined {
  const block = blocks[0];
  if (!block) return undefined;
  const job = block.jobs[block.head];
  block.head += 1;
  if (block.head >= block.jobs.length) {
    blocks.shift();
    // A single block is always in order.
    sortedCount = Math.max(blocks.length > 0 ? 1 : 0, sortedCount - 1);
  }
  return job;
}

export function registerRunner(kind: string, runner: PrefetchRunner): void {
  runners.set(kind, runner);
}

/** Whether a runner is registered for `kind`. */
export const hasRunner = (kind: string): boolean => runners.has(kind);

/** Whether the job was queued (not while offline mode is off, nor a second time). */
export function enqueueJob(job: PrefetchJob): boolean {
  if (!config.enabled) return false;
  const key = dedupeKey(job);
  if (queued.has(key)) return false;
  queued.add(key);
  // Built field by field: spreading the caller's object costs many times more.
  const { kind, target, priority, payload } = job;
  insertSorted({ kind, target, priority, payload, createdAt: Date.now(), attempts: 0 });
  stats.pending += 1;
  countFolder(job, 1);
  tick();
  return true;
}

export function pause(reason: string): void {
  paused = true;
  logIfVerbose(`prefetch paused: ${reason}`);
}

export function resume(reason = "default"): void {
  paused = false;
  logIfVerbose(`prefetch resumed: ${reason}`);
  tick();
}

/** Once, while offline mode is on; the runners are loaded before the first tick. */
export async function startScheduler(): Promise<void> {
  if (started || starting || !config.enabled) return;
  starting = true;
  stopped = false;
  try {
    const { registerPrefetchRunners } = await import("./prefetchRunners");
    registerPrefetchRunners();
  } finally {
    starting = false;
  }
  // Switched off while the runners were loading.
  if (stopped || !config.enabled) return;
  started = true;
  onGate = (event) => {
    if ((event as CustomEvent<GateTransition>).detail?.to === "online") tick();
  };
  window.addEventListener(GATE_EVENT, onGate);
  tick();
}

export function stopScheduler(): void {
  started = false;
  stopped = true;
  if (onGate) window.removeEventListener(GATE_EVENT, onGate);
  onGate = null;
}

export function clearQueue(): void {
  blocks = [];
  sortedCount = 0;
  queued.clear();
  stats.pending = 0;
}

export const isFolderActive = (folder: string): boolean => (folderActivity.get(folder) ?? 0) > 0;

function failed(job: QueuedJob, err: unknown): void {
  const message = getErrorMessage(err, String(err));
  if (GONE.test(message)) {
    stats.failedToday += 1;
    logIfVerbose(`prefetch dropped ${dedupeKey(job)}: ${message}`);
    return;
  }
  job.attempts += 1;
  if (job.attempts >= MAX_ATTEMPTS) {
    stats.failedToday += 1;
    logIfVerbose(`prefetch gave up ${dedupeKey(job)} after ${job.attempts} attempts: ${message}`);
    return;
  }
  job.priority = Math.max(0, job.priority - RETRY_PRIORITY_DROP);
  pushBlock(blocks.length, job);
  stats.pending += 1;
}

async function run(job: QueuedJob): Promise<void> {
  try {
    const runner = runners.get(job.kind);
    if (!runner) throw new Error(`no runner for ${job.kind}`);
    await runner(job);
    stats.doneToday += 1;
  } catch (err) {
    failed(job, err);
  } finally {
    stats.inflight -= 1;
    countFolder(job, -1);
    setTimeout(tick, TICK_GAP_MS);
  }
}

function tick(): void {
  if (!started || stopped || paused || connectionState.value === "offline") return;
  while (stats.inflight < MAX_INFLIGHT) {
    const job = takeFirst();
    if (!job) return;
    stats.pending -= 1;
    stats.inflight += 1;
    void run(job);
  }
}
