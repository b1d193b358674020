// Feeds stored attachments to the native text indexer in small batches, so
// that what the prefetcher stored becomes searchable, and keeps the counters
// the settings view shows.
import { reactive } from "vue";
import { logIfVerbose } from "./config";
import { whenUserPinned } from "./outbox";
import { invoke } from "./store";

const BATCH_LIMIT = 10;
const IDLE_SLEEP_MS = 60_000;
const BUSY_PAUSE_MS = 200;
const REFRESH_EVERY = 5;

interface TextCounters {
  processed: number;
  pending: number;
  ok: number;
  empty: number;
  error: number;
  encrypted: number;
}

type BatchReport = TextCounters;
type Progress = Omit<TextCounters, "processed">;

export const extractionCounters: TextCounters = reactive({
  processed: 0,
  pending: 0,
  ok: 0,
  empty: 0,
  error: 0,
  encrypted: 0,
});

let running = false;
// A loop started again after a stop must not run beside the one still ending.
let generation = 0;
let wake: (() => void) | null = null;

/** A pause that `stopExtractorLoop` cuts short. */
function sleep(ms: number): Promise<void> {
  if (!running) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      wake = null;
      resolve();
    }
    wake = done;
  });
}

const count = (value: unknown): number =>
  typeof value === "number" && Number.isFinite(value) ? value : 0;

/** Sets the counters to the indexer's totals. */
export async function refreshProgress(): Promise<void> {
  try {
    const totals = await invoke<Progress>("offline_attachment_text_progress");
    for (const key of ["pending", "ok", "empty", "error", "encrypted"] as const)
      extractionCounters[key] = count(totals[key]);
  } catch (err) {
    console.warn("[attachmentText] progress refresh failed:", err);
  }
}

async function loop(own: number): Promise<void> {
  logIfVerbose("[attachmentText] extractor loop starting");
  await whenUserPinned();
  let batches = 0;
  while (running && own === generation) {
    let report: BatchReport;
    try {
      report = await invoke<BatchReport>("offline_attachment_text_process_batch", {
        limit: BATCH_LIMIT,
      });
    } catch (err) {
      console.warn("[attachmentText] batch failed:", err);
      await sleep(IDLE_SLEEP_MS);
      continue;
    }
    for (const key of ["processed", "ok", "empty", "error", "encrypted"] as const)
      extractionCounters[key] += count(report[key]);
    extractionCounters.pending = count(report.pending);
    batches += 1;
    if (batches % REFRESH_EVERY === 0) await refreshProgress();
    if (count(report.processed) > 0) await sleep(BUSY_PAUSE_MS);
    else if (count(report.pending) === 0) await sleep(IDLE_SLEEP_MS);
  }
  logIfVerbose("[attachmentText] extractor loop stopped");
}

export function startExtractorLoop(): void {
  if (running) return;
  running = true;
  generation += 1;
  void loop(generation);
}

export function stopExtractorLoop(): void {
  running = false;
  wake?.();
}
