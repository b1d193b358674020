// The IMAP bridge's live events: new mail and changed mailboxes (announced,
// prefetched and cleaned), and the accounts' connections lost and restored.
import { invoke } from "../../core/native";
import type { NotifyItem } from "../../core/services";
import { imapFolderKey } from "../../offline/folderKeys";
import { notifyCleaningResult, notifyMail, pushNotifyItem } from "../../notifications/policy";
import { loadJobs } from "../../settings/cleaning/jobs";
import { applyMoves, evaluateJob } from "../../settings/cleaning/matching";
import { enqueueImapFolderBackfill, NEW_MAIL_PRIORITY } from "./bodies";
import { mirrorHeaders } from "./headerMirror";
import { imapApi } from "./imapApi";
import { flattenTree } from "./mailboxTrees";
import { seenKey, type SeenUidBaseline } from "./seenUids";
import { toEmail } from "./toEmail";
import type { ImapAccount, ImapMailbox, MessageSummary } from "./types";

/** More new messages than this at once are taken in without announcing them. */
export const ANNOUNCE_LIMIT = 25;
const RECONNECTED_SHOWN_MS = 6000;

export type ImapEvent =
  | { type: "new_mail" | "mailbox_changed"; account_id: string; mailbox: string }
  | { type: "connection_state"; account_id: string; healthy: boolean; reason?: string | null };

/** What the handler needs of the store. */
export interface LiveEventHost {
  seen: SeenUidBaseline;
  account(id: string): ImapAccount | undefined;
  /** The account's tree, loaded when the store has none. */
  tree(id: string): Promise<ImapMailbox[]>;
  isOpen(accountId: string, mailbox: string): boolean;
  isOpenAccount(accountId: string): boolean;
  refreshMailbox(): Promise<void>;
}

export function parseImapEvent(payload: unknown): ImapEvent | null {
  let value = payload;
  try {
    if (typeof value === "string") value = JSON.parse(value);
  } catch {
    return null;
  }
  const event = value as Partial<ImapEvent> | null;
  if (!event || typeof event !== "object" || typeof event.account_id !== "string") return null;
  if (event.type === "connection_state")
    return typeof event.healthy === "boolean" ? (event as ImapEvent) : null;
  if (event.type === "new_mail" || event.type === "mailbox_changed")
    return typeof event.mailbox === "string" ? (event as ImapEvent) : null;
  return null;
}

export function accountLabel(account: ImapAccount | undefined, id: string): string {
  return account?.name || account?.email || id;
}

export function createLiveEvents(host: LiveEventHost) {
  const healthy = new Map<string, boolean>();

  async function announce(accountId: string, mailbox: string, fresh: MessageSummary[]) {
    const box = flattenTree(await host.tree(accountId)).find((m) => m.path === mailbox);
    const account = host.account(accountId);
    for (const msg of fresh) {
      const sender = msg.from?.[0];
      await notifyMail({
        source: { kind: "imap", accountId },
        mailbox,
        mailboxName: box?.name,
        mailboxAttributes: box?.attributes ?? [],
        sourceLabel: account?.name || account?.email,
        uid: msg.uid,
        subject: msg.subject,
        fromName: sender?.name ?? "",
        fromEmail: sender?.email ?? "",
        isFlagged: (msg.flags ?? []).some((f) => /flagged/i.test(f)),
      });
    }
  }

  async function clean(accountId: string, mailbox: string, fresh: MessageSummary[]) {
    const jobs = (await loadJobs()).filter(
      (job) =>
        job.enabled &&
        job.accountId === accountId &&
        (job.sourceFolders.length === 0 || job.sourceFolders.includes(mailbox)),
    );
    for (const job of jobs) {
      try {
        const matches = await evaluateJob(job, fresh);
        if (matches.length === 0) continue;
        const moved = await applyMoves(accountId, matches, job.targetFolder);
        if (moved > 0)
          await notifyCleaningResult({
            accountId,
            jobId: job.id,
            jobName: job.name,
            sourceMailbox: mailbox,
            destMailbox: job.targetFolder || "(unknown)",
            matched: matches.length,
            moved,
          });
      } catch (err) {
        console.warn("[IMAP] cleaning job", job.id, "failed:", err);
      }
    }
  }

  async function mailboxEvent(accountId: string, mailbox: string): Promise<void> {
    let listed: MessageSummary[];
    try {
      listed = await imapApi.getMessages(accountId, mailbox);
    } catch (err) {
      console.warn("[IMAP] listing", mailbox, "after its event failed:", err);
      return;
    }
    const folder = imapFolderKey(accountId, mailbox);
    const rows = listed.map((m) => toEmail(m, folder));
    await mirrorHeaders(folder, rows);
    const key = seenKey(accountId, mailbox);
    const uids = rows.map((r) => r.uid);
    const hadBaseline = host.seen.has(key);
    const fresh = new Set(host.seen.unseen(key, uids));
    host.seen.replace(key, uids);
    if (hadBaseline && fresh.size > 0) {
      const freshRows = rows.filter((r) => fresh.has(r.uid));
      const freshMessages = listed.filter((m) => fresh.has(String(m.uid)));
      void enqueueImapFolderBackfill(folder, freshRows, () => NEW_MAIL_PRIORITY);
      if (fresh.size > ANNOUNCE_LIMIT)
        console.log(`[IMAP] ${fresh.size} new in ${mailbox}: re-baselined silently`);
      else await announce(accountId, mailbox, freshMessages);
      await clean(accountId, mailbox, freshMessages);
    }
    if (host.isOpen(accountId, mailbox)) await host.refreshMailbox();
  }

  async function connectionEvent(accountId: string, ok: boolean, reason: string | null) {
    const before = healthy.get(accountId);
    healthy.set(accountId, ok);
    if (before === undefined || before === ok) return;
    const name = accountLabel(host.account(accountId), accountId);
    const lostId = `connection::imap::${accountId}::lost`;
    const backId = `connection::imap::${accountId}::reconnected`;
    await invoke("notify_center_dismiss", { id: ok ? lostId : backId }).catch((err) =>
      console.warn("[IMAP] could not dismiss the connection notice:", err),
    );
    const item: NotifyItem = ok
      ? {
          id: backId,
          kind: "system",
          title: `${name} reconnected`,
          body: "IMAP connection restored.",
          meta: "IMAP",
          persistent: false,
          auto_dismiss_ms: RECONNECTED_SHOWN_MS,
          actions: [],
        }
      : {
          id: lostId,
          kind: "system",
          title: `${name} disconnected`,
          body: reason ? `Reconnecting… (${reason})` : "Reconnecting…",
          meta: "IMAP",
          persistent: true,
          actions: [],
        };
    await pushNotifyItem(item);
    if (ok && host.isOpenAccount(accountId)) await host.refreshMailbox();
  }

  /** Handles one "imap_event" payload (JSON text or object). */
  async function handle(payload: unknown): Promise<void> {
    const event = parseImapEvent(payload);
    if (!event) {
      console.warn("[IMAP] ignoring an event that does not parse:", payload);
      return;
    }
    if (event.type === "connection_state")
      await connectionEvent(event.account_id, event.healthy, event.reason ?? null);
    else await mailboxEvent(event.account_id, event.mailbox);
  }

  return { handle };
}
