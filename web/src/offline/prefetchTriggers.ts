// What starts prefetching besides the offline start: newly arrived mail is
// fetched at once, and cache and mailbox changes plan the backfill again.
import { watch } from "vue";
import { NEW_MAIL_PRIORITY } from "../mail/imap/bodies";
import { computeBackfillPlan } from "./backfillPlan";
import { accountIdForFolder, isImapFolder } from "./folderKeys";
import { enqueueJob } from "./scheduler";
import { bodyMissingUids } from "./store";

const REPLAN_DELAY_MS = 30_000;
const DELTA_EVENTS = ["norva:cache-delta", "norva-cache-delta"];
const REPLAN_KINDS = new Set(["mailSyncComplete", "mailboxList"]);

interface DeltaDetail {
  folder?: string;
  added?: unknown[];
}

const uidOf = (entry: unknown): string => {
  if (typeof entry === "string" || typeof entry === "number") return String(entry);
  const uid = (entry as { uid?: unknown } | null)?.uid;
  return typeof uid === "string" || typeof uid === "number" ? String(uid) : "";
};

type MailStore = ReturnType<(typeof import("../mail/store"))["useMailStore"]>;

async function mailStore(): Promise<MailStore | null> {
  try {
    return (await import("../mail/store")).useMailStore();
  } catch {
    return null;
  }
}

/** A server folder must be a top-level mailbox; an unreadable store lets it pass. */
async function takesFolder(folder: string): Promise<boolean> {
  if (isImapFolder(folder)) return true;
  const store = await mailStore();
  if (!store) return true;
  return store.mailboxes.some((node) => node.path === folder);
}

/** Queues the bodies of newly arrived messages that are not stored. */
export async function onArrival(detail: DeltaDetail | null | undefined): Promise<void> {
  const folder = detail?.folder;
  const uids = (detail?.added ?? []).map(uidOf).filter((uid) => uid !== "");
  if (!folder || uids.length === 0) return;
  if (!(await takesFolder(folder))) {
    console.log(`offline: eager-fetch skipped non-mail folder ${folder}`);
    return;
  }
  for (const uid of await bodyMissingUids(accountIdForFolder(folder), folder, uids)) {
    enqueueJob({
      kind: "mail_body",
      target: `${folder}:${uid}`,
      priority: NEW_MAIL_PRIORITY,
      payload: { folder, uid },
    });
  }
}

let replanTimer: ReturnType<typeof setTimeout> | null = null;

/** One pending re-plan at a time, 30 s after the first trigger. */
export function scheduleReplan(): void {
  if (replanTimer) return;
  replanTimer = setTimeout(() => {
    replanTimer = null;
    computeBackfillPlan().catch((err: unknown) =>
      console.warn("[offline] mail backfill plan failed:", err),
    );
  }, REPLAN_DELAY_MS);
}

/** Installs the arrival and re-plan triggers; answers their removal. */
export async function installPrefetchTriggers(): Promise<() => void> {
  const onDelta = (event: Event) => {
    const detail = (event as CustomEvent<DeltaDetail>).detail;
    onArrival(detail).catch((err: unknown) =>
      console.warn("[offline] eager-fetch of new mail failed:", err),
    );
    if (detail?.folder) scheduleReplan();
  };
  const onNotify = (event: Event) => {
    const kind = (event as CustomEvent<{ kind?: string } | null>).detail?.kind;
    if (kind && REPLAN_KINDS.has(kind)) scheduleReplan();
  };
  for (const name of DELTA_EVENTS) window.addEventListener(name, onDelta);
  window.addEventListener("norva-notify", onNotify);
  const store = await mailStore();
  const stopWatch = store
    ? watch(
        () => store.mailboxes.length,
        () => scheduleReplan(),
      )
    : () => undefined;
  return () => {
    for (const name of DELTA_EVENTS) window.removeEventListener(name, onDelta);
    window.removeEventListener("norva-notify", onNotify);
    stopWatch();
    if (replanTimer) clearTimeout(replanTimer);
    replanTimer = null;
  };
}
