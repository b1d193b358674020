// Which events become notifications, and the items, roll-ups and tray count
// they make. Nothing here throws to its callers: a dropped event is logged
// with its reason, and a flash that cannot reach the notification centre
// brings the main window forward instead.
import { invoke } from "../core/native";
import { provideClientServices, type NotifyItem } from "../core/services";
import { bucketKey, flashItem, rollupItem, type MailNotifyEvent, type NotifySource } from "./items";
import {
  isQuietHour,
  loadPrefs,
  OVK_KEY,
  passesMute,
  shouldNotifyForFolder,
  type MuteScope,
  type NotifyPrefs,
} from "./prefs";

export type { MailNotifyEvent, NotifySource } from "./items";

export interface ChatMessage {
  peer: string;
  peerName?: string;
  body: string;
  messageId?: string;
}

export interface CleaningResult {
  accountId: string;
  jobId: string;
  jobName: string;
  sourceMailbox: string;
  destMailbox: string;
  matched: number;
  moved: number;
}

const UID_MEMORY = 256;
const ROLLUP_DELAY_MS = 5000;
const OWN_SENT_WINDOW_MS = 30000;
export const HAS_ITEMS_KEY = "norva-notify-center-has-items";

interface Bucket {
  count: number;
  last: MailNotifyEvent;
  timer: ReturnType<typeof setTimeout> | null;
}

let prefs: NotifyPrefs | null = loadPrefs();
const notified = new Map<string, Set<string>>();
const buckets = new Map<string, Bucket>();
const ownSent = new Map<string, number>();
let trayCount = 0;
let active: { source: NotifySource; mailbox: string } | null = null;

export function reloadPrefs(): void {
  prefs = loadPrefs();
}

/** The folder the user is looking at, for `suppressActive`. */
export function setActiveFolder(source: NotifySource | null, mailbox: string | null): void {
  active = source && mailbox !== null ? { source, mailbox } : null;
}

/** Remembers that the user just sent mail from this address. */
export function recordOwnSend(address: string, now: number = Date.now()): void {
  const key = address.trim().toLowerCase();
  if (!key) return;
  for (const [known, at] of ownSent) if (now - at > OWN_SENT_WINDOW_MS) ownSent.delete(known);
  ownSent.set(key, now);
}

// ---- tray counter

function sendTrayCount(): void {
  invoke("tray_set_unread_count", { count: trayCount }).catch((err) =>
    console.warn("[notify] tray count not sent:", err),
  );
}

export function updateTrayUnreadCount(count: number): void {
  trayCount = Math.max(0, Math.floor(count));
  sendTrayCount();
}

export function clearUnreadFired(): void {
  updateTrayUnreadCount(0);
}

const ROLLUP_PREFIX = "rollup::";

/** An item was dismissed in the notification centre: one unread less; a roll-up starts over. */
export function itemDismissed(id: unknown): void {
  updateTrayUnreadCount(trayCount - 1);
  if (typeof id === "string" && id.startsWith(ROLLUP_PREFIX))
    resetRollupBucket(id.slice(ROLLUP_PREFIX.length));
}

// ---- the decision

function scopeOf(source: NotifySource): MuteScope {
  return source.kind === "chat" ? "chat" : "mail";
}

const sameSource = (a: NotifySource, b: NotifySource) =>
  a.kind === b.kind &&
  (a.kind !== "imap" || (b.kind === "imap" && a.accountId === b.accountId)) &&
  (a.kind !== "chat" || (b.kind === "chat" && a.peer === b.peer));

function isViewed(event: MailNotifyEvent): boolean {
  if (!active || typeof document === "undefined" || document.visibilityState !== "visible")
    return false;
  return sameSource(active.source, event.source) && active.mailbox === event.mailbox;
}

/** Why the event is dropped, or null when it is notified. */
function dropReason(p: NotifyPrefs | null, event: MailNotifyEvent, now: Date): string | null {
  const source = event.source;
  if (!p) return "no settings";
  if (!p.enabled) return "notifications disabled";
  if (isQuietHour(p, now)) return "quiet hours";
  if (!passesMute(p, scopeOf(source), { isFlagged: event.isFlagged }, now.getTime()))
    return "muted";
  const sender = (event.fromEmail ?? "").trim().toLowerCase();
  const sentAt = sender ? ownSent.get(sender) : undefined;
  if (p.suppressOwnSent && sentAt !== undefined && now.getTime() - sentAt <= OWN_SENT_WINDOW_MS)
    return "own sent mail";
  if (source.kind === "chat") {
    if (!p.channels.chat) return "chat channel off";
  } else {
    const account = source.kind === "imap" ? source.accountId : OVK_KEY;
    if (!shouldNotifyForFolder(p, account, event.mailbox, event.mailboxAttributes ?? []))
      return "silent folder";
    if (!p.channels.mail) return "mail channel off";
    if (source.kind === "ovk" && !p.ovkEnabled) return "OVK account off";
    if (source.kind === "imap" && p.accountMail[source.accountId] === false) return "account off";
  }
  if (p.suppressActive && isViewed(event)) return "folder in view";
  return null;
}

/** Adds the uid to the bucket's memory; false when it was there already. */
function remember(bucket: string, uid: string): boolean {
  let uids = notified.get(bucket);
  if (!uids) notified.set(bucket, (uids = new Set()));
  if (uids.has(uid)) return false;
  uids.add(uid);
  if (uids.size > UID_MEMORY) uids.delete(uids.values().next().value as string);
  return true;
}

async function pushFlash(event: MailNotifyEvent, bucket: string): Promise<void> {
  trayCount += 1;
  sendTrayCount();
  const item = flashItem(bucket, event);
  try {
    await invoke("notify_center_push", { item });
  } catch (err) {
    console.warn("[notify] flash push failed, popping the window:", err);
    const mode = event.source.kind === "chat" ? "focus" : "attention";
    await invoke("window_pop", { mode }).catch(() => undefined);
    return;
  }
  try {
    localStorage.setItem(HAS_ITEMS_KEY, "1");
  } catch {
    // Only a hint for the notification centre's next start.
  }
}

function scheduleRollup(bucket: string, event: MailNotifyEvent): void {
  let entry = buckets.get(bucket);
  if (!entry) buckets.set(bucket, (entry = { count: 0, last: event, timer: null }));
  entry.count += 1;
  entry.last = event;
  if (entry.timer !== null) clearTimeout(entry.timer);
  const current = entry;
  current.timer = setTimeout(() => {
    current.timer = null;
    const item = rollupItem(bucket, current.count, current.last);
    invoke("notify_center_push", { item }).catch((err) =>
      console.warn("[notify] roll-up push failed:", err),
    );
  }, ROLLUP_DELAY_MS);
}

/** Forgets the bucket's roll-up (its item was dismissed); the next one counts from zero. */
export function resetRollupBucket(bucket: string): void {
  const entry = buckets.get(bucket);
  if (entry?.timer) clearTimeout(entry.timer);
  buckets.delete(bucket);
}

export async function notifyMail(event: MailNotifyEvent): Promise<void> {
  try {
    const reason = dropReason(prefs, event, new Date());
    const bucket = bucketKey(event.source, event.mailbox);
    if (reason) {
      console.warn(`[notify] dropped (${reason}):`, bucket, event.uid);
      return;
    }
    if (!remember(bucket, event.uid)) {
      console.warn("[notify] dropped (already notified):", bucket, event.uid);
      return;
    }
    void pushFlash(event, bucket);
    scheduleRollup(bucket, event);
  } catch (err) {
    console.warn("[notify] event dropped after an error:", err);
  }
}

export function notifyChat(message: ChatMessage): Promise<void> {
  const mailbox = message.peerName || message.peer;
  return notifyMail({
    source: { kind: "chat", peer: message.peer },
    mailbox,
    uid: message.messageId || `chat-${message.peer}-${Date.now()}`,
    subject: message.body,
    fromName: message.peerName,
    fromEmail: message.peer,
  });
}

function itemScope(kind: string): MuteScope {
  if (kind === "calendar") return "calendar";
  return kind === "chat" ? "chat" : "mail";
}

/** Pushes a prepared item (reminders, notices); all but "system" ones follow the settings. */
export async function pushNotifyItem(item: NotifyItem): Promise<void> {
  if (item.kind !== "system") {
    const p = prefs;
    const reason = !p?.enabled
      ? "notifications disabled"
      : isQuietHour(p)
        ? "quiet hours"
        : !passesMute(p, itemScope(item.kind))
          ? "muted"
          : null;
    if (reason) {
      console.warn(`[notify] item dropped (${reason}):`, item.id);
      return;
    }
  }
  try {
    await invoke("notify_center_push", { item });
  } catch (err) {
    console.warn("[notify] push failed:", item.id, err);
  }
}

const lastPathSegment = (path: string) => path.split("/").pop() || path;

export async function notifyCleaningResult(result: CleaningResult): Promise<void> {
  const p = prefs;
  if (!p?.enabled || isQuietHour(p) || !p.channels.mail) return;
  if (p.accountMail[result.accountId] === false || !(result.moved > 0)) return;
  const noun = result.moved === 1 ? "1 message" : `${result.moved} messages`;
  const folder = `__imap__/${result.accountId}/${result.destMailbox}`;
  const item: NotifyItem = {
    id: `cleaning::${result.jobId}::${Date.now()}`,
    kind: "mail",
    title: `🧹 ${result.jobName || "Job " + result.jobId.slice(0, 8)}`,
    body: `Moved ${noun} from ${lastPathSegment(result.sourceMailbox)} → ${lastPathSegment(result.destMailbox)}`,
    meta: `${result.accountId} · matched ${result.matched}`,
    persistent: true,
    actions: [],
    route: `/?folder=${encodeURIComponent(folder)}`,
  };
  try {
    await invoke("notify_center_push", { item });
  } catch (err) {
    console.warn("[notify] cleaning result push failed:", err);
  }
}

provideClientServices({ pushNotifyItem });
