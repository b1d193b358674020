// The front end's side of the native outbox: journals the user's changes as
// operations (kind, target, JSON arguments), drives each entry through its
// states and mirrors the queue's counters for the status bar and the
// settings view.
import { computed, reactive } from "vue";
import { provideClientServices } from "../core/services";
import { config, logIfVerbose } from "./config";
import { invoke } from "./store";

export type OutboxStatus = "pending" | "inflight" | "done" | "failed" | "conflict";

export interface OutboxOp {
  id: number;
  ts: number;
  accountId: string;
  kind: string;
  target: string;
  args: Record<string, unknown>;
  baseTs: number | null;
  status: OutboxStatus;
  attempts: number;
  nextAttemptAt: number | null;
  lastError: string | null;
  doneTs: number | null;
}

export interface OutboxCounts {
  pending: number;
  inflight: number;
  failed: number;
  conflict: number;
  done: number;
}

export const KICK_EVENT = "norva-offline-outbox-kick";
export const ENQUEUED_EVENT = "norva-offline-outbox-enqueued";

export const counts: OutboxCounts = reactive({
  pending: 0,
  inflight: 0,
  failed: 0,
  conflict: 0,
  done: 0,
});

export const queueLength = computed(
  () => counts.pending + counts.inflight + counts.failed + counts.conflict,
);

type Args = Record<string, unknown>;

const text = (value: unknown): string =>
  value === undefined || value === null ? "" : String(value);

/** The message list of an operation: its `uids`, else its single `uid`. */
const uidsKey = (args: Args): string =>
  Array.isArray(args.uids) ? args.uids.map(text).join(",") : text(args.uid);

const FILE_KINDS = new Set([
  "file_upload",
  "file_delete",
  "file_rename",
  "file_acl_change",
  "share_change",
  "subscribe",
  "unsubscribe",
]);

const ITEM_KEYS: Record<string, [string, string]> = {
  edit_note: ["note", "noteId"],
  edit_task: ["task", "taskId"],
  edit_contact: ["contact", "contactId"],
  edit_calendar: ["event", "eventId"],
  save_draft: ["draft", "draftId"],
};

/** What an operation acts on; operations on one target may supersede each other. */
export function targetKey(kind: string, args: Args): string {
  switch (kind) {
    case "mark_read":
    case "delete":
      return `${text(args.folder)}:${uidsKey(args)}`;
    case "flag":
    case "label":
      return `${text(args.folder)}:${text(args.uid)}`;
    case "move":
    case "copy":
      return `${text(args.from)}→${text(args.to)}:${uidsKey(args)}`;
    case "file_move":
      return `file:${text(args.from)}→${text(args.to)}`;
    case "pref_set":
      return `pref:${text(args.key)}`;
  }
  if (FILE_KINDS.has(kind)) return `file:${text(args.path)}`;
  const item = ITEM_KEYS[kind];
  if (item) return `${item[0]}:${text(args[item[1]])}`;
  return `unknown:${Date.now()}`;
}

const number = (value: unknown): number | null => (typeof value === "number" ? value : null);
const string = (value: unknown): string | null => (typeof value === "string" ? value : null);

function parseArgs(json: unknown): Args {
  try {
    const value: unknown = JSON.parse(String(json));
    if (value && typeof value === "object" && !Array.isArray(value)) return value as Args;
  } catch {
    // unreadable arguments: an empty object
  }
  return {};
}

export function toOutboxOp(row: Record<string, unknown>): OutboxOp {
  return {
    id: Number(row.id),
    ts: Number(row.ts),
    accountId: text(row.account_id),
    kind: text(row.kind),
    target: text(row.target),
    args: parseArgs(row.args_json),
    baseTs: number(row.base_ts),
    status: text(row.status) as OutboxStatus,
    attempts: Number(row.attempts) || 0,
    nextAttemptAt: number(row.next_attempt_at),
    lastError: string(row.last_error),
    doneTs: number(row.done_ts),
  };
}

function dispatch(name: string, detail?: unknown): void {
  try {
    window.dispatchEvent(new CustomEvent(name, { detail }));
  } catch {
    // no page to tell
  }
}

export async function refreshCounts(): Promise<void> {
  try {
    const fresh = await invoke<OutboxCounts>("offline_outbox_counts");
    for (const key of Object.keys(counts) as Array<keyof OutboxCounts>) {
      counts[key] = Number(fresh[key]) || 0;
    }
  } catch (err) {
    logIfVerbose("refreshCounts failed:", err);
  }
}

const refreshLater = () => void refreshCounts();

/** Journals an operation; answers its id, or −1 while offline mode is off. */
export async function enqueue(
  accountId: string,
  kind: string,
  args: Args,
  { target, baseTs }: { target?: string; baseTs?: number } = {},
): Promise<number> {
  if (!config.enabled) return -1;
  const key = target ?? targetKey(kind, args);
  const id = await invoke<number>("offline_outbox_enqueue", {
    accountId,
    kind,
    target: key,
    argsJson: JSON.stringify(args),
    baseTs: baseTs ?? null,
  });
  logIfVerbose(`outbox.enqueue kind=${kind} target=${key} id=${id}`);
  refreshLater();
  dispatch(ENQUEUED_EVENT, { id, kind, target: key });
  return id;
}

async function list(command: string, limit: number): Promise<OutboxOp[]> {
  const rows = await invoke<Array<Record<string, unknown>>>(command, { limit });
  return rows.map(toOutboxOp);
}

/** The due pending operations, oldest first. */
export const pending = (limit = 200) => list("offline_outbox_pending", limit);
/** Every unfinished operation, newest first. */
export const all = (limit = 500) => list("offline_outbox_all", limit);

export async function markInflight(id: number): Promise<void> {
  await invoke("offline_outbox_mark_inflight", { id });
}

async function mark(command: string, args: Args): Promise<void> {
  await invoke(command, args);
  refreshLater();
}

export const markDone = (id: number) => mark("offline_outbox_mark_done", { id });
export const markPending = (id: number, nextAttemptAt: number, lastError: string | null) =>
  mark("offline_outbox_mark_pending", { id, nextAttemptAt, lastError });
export const markFailed = (id: number, lastError: string) =>
  mark("offline_outbox_mark_failed", { id, lastError });
export const markConflict = (id: number, lastError: string) =>
  mark("offline_outbox_mark_conflict", { id, lastError });

export async function cancel(id: number): Promise<boolean> {
  const deleted = await invoke<boolean>("offline_outbox_delete", { id });
  await refreshCounts();
  return deleted;
}

/** Makes a failed or waiting operation due now and asks for a replay. */
export async function retry(id: number): Promise<void> {
  await markPending(id, Date.now(), null);
  await refreshCounts();
  dispatch(KICK_EVENT);
}

// ---- the offline user whose outbox this page replays

let pinned = false;
let resolvePinned: () => void = () => {};
const pinnedPromise = new Promise<void>((resolve) => (resolvePinned = resolve));

export function markUserPinned(): void {
  if (pinned) return;
  pinned = true;
  resolvePinned();
  dispatch(KICK_EVENT);
}

export const isUserPinned = (): boolean => pinned;
export const whenUserPinned = (): Promise<void> => pinnedPromise;

// The sign-in tells the outbox once it has chosen the offline user.
provideClientServices({ markUserPinned });

export {
  all as outboxAll,
  cancel as outboxCancel,
  counts as outboxCounts,
  enqueue as outboxEnqueue,
  retry as outboxRetry,
};
