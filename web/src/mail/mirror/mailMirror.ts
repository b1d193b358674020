// The notify hub's mail mirror: asks the hub for the search content (body
// keywords, attachment names and contents) a mailbox lacks, keeps the rows
// it pushes, feeds them to the engine's index, prunes rows of messages that
// are gone and carries rows along when messages move.
import { registerCleanup } from "../../core/cleanup";
import { isDesktopMode } from "../../core/desktopBridge";
import { cacheGetEmails } from "../../core/engine";
import type { HubCall } from "../../core/services";
import { offlineMode } from "../../offline/gate";
import type { CacheDelta } from "../sync/delta";
import { isServerFolder } from "../sync/requests";
import { clearEnrichmentQueue, enrichBusy, queueEnrichment } from "./enrichQueue";
import {
  allRows,
  countByMailbox,
  deleteKeys,
  getRows,
  mailboxRows,
  moveRows,
  putRows,
  rowKey,
  type MailSyncRow,
} from "./mirrorDb";

export { enrichBusy, type MailSyncRow };

interface HubContext {
  notifyHttp: HubCall;
  account: string;
  sessionId: string;
}

interface AddedPayload {
  rows?: MailSyncRow[];
  syncMailbox?: string;
}

interface CompletePayload {
  mailbox?: string;
  staleClientUIDs?: Array<number | string>;
  rowsSent?: number;
  more?: boolean;
  nextOffset?: number;
  totalMissing?: number;
}

const PAGE_LIMIT = 200;
const REPEAT_MS = 2000;

let hub: HubContext | null = null;
/** The running paged request of each mailbox. */
const running = new Map<string, HubContext & { knownUIDs: number[] }>();
const requestedAt = new Map<string, number>();
/** Folders asked for before there was a hub context. */
const waiting = new Set<string>();
/** Rows of messages being moved: kept until `transferRows` carries them over. */
const protectedKeys = new Set<string>();

const log = (what: string, err: unknown) => console.warn(`[MailMirror] ${what}:`, err);
const isOffline = () => offlineMode.value;

async function requestPage(mailbox: string, offset: number): Promise<void> {
  const request = running.get(mailbox);
  if (!request) return;
  try {
    const reply = (await request.notifyHttp("mail/sync-request", {
      account: request.account,
      sessionId: request.sessionId,
      mailbox,
      knownUIDs: request.knownUIDs,
      limit: PAGE_LIMIT,
      offset,
    })) as { ok?: unknown } | null;
    if (!reply?.ok && running.get(mailbox) === request) running.delete(mailbox);
  } catch (err) {
    log(`sync request of ${mailbox} failed`, err);
    if (running.get(mailbox) === request) running.delete(mailbox);
  }
}

export async function requestMailSync(
  notifyHttp: HubCall,
  account: string,
  sessionId: string,
  mailbox: string,
): Promise<void> {
  if (isOffline()) return;
  const first = hub === null;
  hub = { notifyHttp, account, sessionId };
  if (first) flushPendingFolderKicks();
  const last = requestedAt.get(mailbox);
  if (last !== undefined && Date.now() - last < REPEAT_MS) return;
  requestedAt.set(mailbox, Date.now());
  const knownUIDs = await getKnownUIDs(mailbox);
  running.set(mailbox, { ...hub, knownUIDs });
  await requestPage(mailbox, 0);
}

export function requestMailSyncForFolder(folder: string): void {
  if (!isServerFolder(folder) || isOffline()) return;
  if (!hub) {
    waiting.add(folder);
    return;
  }
  const { notifyHttp, account, sessionId } = hub;
  void requestMailSync(notifyHttp, account, sessionId, folder);
}

/** Requests the folders that waited for the hub context. */
export function flushPendingFolderKicks(): void {
  if (!hub) return;
  const folders = [...waiting];
  waiting.clear();
  folders.forEach(requestMailSyncForFolder);
}

/** UIDs of the mailbox's rows that carry content (placeholders do not count). */
export async function getKnownUIDs(mailbox: string): Promise<number[]> {
  try {
    return (await mailboxRows(mailbox))
      .filter((row) => !row.pending_enrichment)
      .map((row) => Number(row.uid))
      .filter((uid) => Number.isFinite(uid));
  } catch (err) {
    log(`reading the rows of ${mailbox} failed`, err);
    return [];
  }
}

export async function getMailSyncRowCountsByFolder(): Promise<Record<string, number>> {
  try {
    return Object.fromEntries(await countByMailbox());
  } catch (err) {
    log("counting rows failed", err);
    return {};
  }
}

/** Deletes the rows of the UIDs, except those a running move protects. */
export async function deleteUids(mailbox: string, uids: Array<number | string>): Promise<void> {
  const keys = uids.map((uid) => rowKey(mailbox, uid)).filter((k) => !protectedKeys.has(k));
  try {
    await deleteKeys(keys);
  } catch (err) {
    log(`deleting rows of ${mailbox} failed`, err);
  }
}

/** Placeholder rows for messages whose content the hub has not sent yet. */
export async function markPending(
  rows: Array<Partial<MailSyncRow> & { mailbox: string; uid: number }>,
): Promise<void> {
  try {
    const keys = rows.map((row) => rowKey(row.mailbox, row.uid));
    const existing = await getRows(keys);
    const placeholders = rows.flatMap((row, i) =>
      existing[i] && !existing[i].pending_enrichment
        ? []
        : [
            {
              ...row,
              key: keys[i],
              body_keywords: "",
              attachment_names: "",
              attachment_content_keywords: "",
              pending_enrichment: true,
            },
          ],
    );
    await putRows(placeholders);
  } catch (err) {
    log("writing placeholder rows failed", err);
  }
}

export function beginMoveTransfer(mailbox: string, uids: Array<number | string>): void {
  for (const uid of uids) protectedKeys.add(rowKey(mailbox, uid));
}

export function finishMoveTransfer(mailbox: string, uids: Array<number | string>): void {
  for (const uid of uids) protectedKeys.delete(rowKey(mailbox, uid));
}

export async function transferRows(
  moves: Array<{ fromMailbox: string; fromUid: number; toMailbox: string; toUid: number }>,
): Promise<void> {
  try {
    const written = await moveRows(
      moves.map((m) => ({
        fromKey: rowKey(m.fromMailbox, m.fromUid),
        mailbox: m.toMailbox,
        uid: m.toUid,
      })),
    );
    queueEnrichment(written.filter((row) => !row.pending_enrichment));
  } catch (err) {
    log("carrying rows over failed", err);
  } finally {
    for (const m of moves) protectedKeys.delete(rowKey(m.fromMailbox, m.fromUid));
  }
}

export function declareKnownToNotifyHub(mailbox: string, uids: Array<number | string>): void {
  if (!hub || !isServerFolder(mailbox)) return;
  const rows = uids
    .map(Number)
    .filter((uid) => Number.isInteger(uid) && uid > 0)
    .map((uid) => ({ mailbox, uid }));
  hub
    .notifyHttp("mail/declare-known", { sessionId: hub.sessionId, rows })
    .catch((err) => log("declaring known rows failed", err));
}

/** UIDs the engine cache holds for a mailbox, with whether each body is indexed. */
function engineUids(mailbox: string): Map<string, boolean> {
  const emails = cacheGetEmails(mailbox) as Array<{ uid?: unknown; bodyIndexed?: unknown }>;
  return new Map(emails.map((e) => [String(e.uid), e.bodyIndexed === true]));
}

/** Deletes the rows of messages the engine cache no longer holds. */
export async function runStaleSweep(): Promise<{
  scanned: number;
  pruned: number;
  folders: number;
}> {
  const result = { scanned: 0, pruned: 0, folders: 0 };
  if (isOffline()) return result;
  if (!isDesktopMode() && !(await import("../cache/sitecoatCache")).isSitecoatCacheReady())
    return result;
  let counts: Map<string, number>;
  try {
    counts = await countByMailbox();
  } catch (err) {
    log("stale sweep failed", err);
    return result;
  }
  for (const mailbox of counts.keys()) {
    let held: Map<string, boolean>;
    try {
      held = engineUids(mailbox);
    } catch (err) {
      log(`stale sweep skips ${mailbox}`, err);
      continue;
    }
    const rows = await mailboxRows(mailbox);
    const gone = rows.filter((row) => !held.has(String(row.uid))).map((row) => row.uid);
    await deleteUids(mailbox, gone);
    result.scanned += rows.length;
    result.pruned += gone.length;
    result.folders += 1;
  }
  console.log("[MailMirror] stale sweep:", result);
  return result;
}

/** Feeds the stored content again where the engine cache lost it (after a rebuild). */
export async function replayEnrichmentToWasm(): Promise<number> {
  try {
    const rows = (await allRows()).filter(
      (row) =>
        !row.pending_enrichment &&
        !!(row.body_keywords || row.attachment_names || row.attachment_content_keywords),
    );
    const indexed = new Map<string, Map<string, boolean>>();
    const replay = rows.filter((row) => {
      if (!indexed.has(row.mailbox)) indexed.set(row.mailbox, engineUids(row.mailbox));
      return indexed.get(row.mailbox)?.get(String(row.uid)) !== true;
    });
    queueEnrichment(replay);
    return replay.length;
  } catch (err) {
    log("replaying the enrichment failed", err);
    return 0;
  }
}

/** Forgets the hub context and the running requests. */
export function unregisterMailSyncDefaults(): void {
  hub = null;
  running.clear();
  requestedAt.clear();
  waiting.clear();
}

async function onRowsAdded(payload: AddedPayload): Promise<void> {
  const rows = (payload.rows ?? [])
    .filter((row) => row && typeof row.mailbox === "string" && Number.isFinite(Number(row.uid)))
    .map((row) => ({
      ...row,
      uid: Number(row.uid),
      key: rowKey(row.mailbox, Number(row.uid)),
      pending_enrichment: false,
    }));
  if (rows.length === 0) return;
  try {
    await putRows(rows);
  } catch (err) {
    log("storing pushed rows failed", err);
    return;
  }
  queueEnrichment(rows);
  const mailbox = payload.syncMailbox ?? rows[0].mailbox;
  window.dispatchEvent(new CustomEvent("norva-mail-sync-added", { detail: { mailbox, rows } }));
}

async function onSyncComplete(payload: CompletePayload): Promise<void> {
  const { mailbox } = payload;
  if (typeof mailbox !== "string") return;
  await deleteUids(mailbox, payload.staleClientUIDs ?? []);
  if (payload.more === true && running.has(mailbox)) {
    await requestPage(mailbox, Number(payload.nextOffset) || 0);
    return;
  }
  running.delete(mailbox);
  const { rowsSent, staleClientUIDs, totalMissing } = payload;
  window.dispatchEvent(
    new CustomEvent("norva-mail-sync-done", {
      detail: { mailbox, rowsSent, staleClientUIDs, totalMissing },
    }),
  );
}

// Pushes are handled one after another: the end of a page must not overtake its rows.
let pushes = Promise.resolve();

window.addEventListener("norva-notify", (event) => {
  const { kind, payload } =
    (event as CustomEvent<{ kind?: string; payload?: unknown }>).detail ?? {};
  if (!payload || typeof payload !== "object") return;
  let handle: (() => Promise<void>) | null = null;
  if (kind === "mailAdded") handle = () => onRowsAdded(payload);
  else if (kind === "mailSyncComplete") handle = () => onSyncComplete(payload);
  if (handle) pushes = pushes.then(handle).catch((err) => log(`handling ${kind} failed`, err));
});

window.addEventListener("norva:cache-delta", (event) => {
  const delta = (event as CustomEvent<CacheDelta>).detail;
  if (delta?.removed?.length) void deleteUids(delta.folder, delta.removed);
});

registerCleanup("mailMirror", () => {
  unregisterMailSyncDefaults();
  clearEnrichmentQueue();
  protectedKeys.clear();
});
