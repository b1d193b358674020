// Feeds the mirrored search content into the engine's mail index in slices
// of 10 while the page is idle, so typing and scrolling are not held up.
import { ref } from "vue";
import { enrichSearchContent } from "../cache/engineIndex";
import type { MailSyncRow } from "./mirrorDb";

export interface EnrichJob {
  mailbox: string;
  uid: number;
  body: string;
  attachments: string;
  exts: string[];
}

const SLICE = 10;
const IDLE_TIMEOUT_MS = 5000;
const FALLBACK_DELAY_MS = 50;

/** True while jobs wait. */
export const enrichBusy = ref(false);

let queue: EnrichJob[] = [];
let scheduled = false;

export function jobOf(row: MailSyncRow): EnrichJob {
  const exts = new Set<string>();
  for (const a of row.attachments ?? []) {
    if (typeof a?.extension === "string" && a.extension) exts.add(a.extension.toLowerCase());
  }
  return {
    mailbox: row.mailbox,
    uid: row.uid,
    body: row.body_keywords ?? "",
    attachments: [row.attachment_names, row.attachment_content_keywords]
      .filter((t): t is string => typeof t === "string" && t !== "")
      .join(" "),
    exts: [...exts],
  };
}

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  if (typeof requestIdleCallback === "function") {
    requestIdleCallback(drain, { timeout: IDLE_TIMEOUT_MS });
  } else {
    setTimeout(drain, FALLBACK_DELAY_MS);
  }
}

function drain(): void {
  scheduled = false;
  for (const job of queue.splice(0, SLICE)) {
    try {
      enrichSearchContent(job.mailbox, String(job.uid), job.body, job.attachments, job.exts);
    } catch (err) {
      console.warn(`[MailMirror] enriching ${job.mailbox}/${job.uid} failed:`, err);
    }
  }
  enrichBusy.value = queue.length > 0;
  if (queue.length > 0) schedule();
}

export function queueEnrichment(rows: MailSyncRow[]): void {
  if (rows.length === 0) return;
  for (const row of rows) queue.push(jobOf(row));
  enrichBusy.value = true;
  schedule();
}

/** Drops the waiting jobs (at logout). */
export function clearEnrichmentQueue(): void {
  queue = [];
  enrichBusy.value = false;
}
