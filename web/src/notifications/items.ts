// The notification-centre items of mail and chat events: one short flash per
// message and one roll-up per folder.
import type { NotifyItem } from "../core/services";
import { accountColorRgb } from "./accountColor";
import { folderDisplayName } from "./folderName";

export type NotifySource =
  { kind: "ovk" } | { kind: "imap"; accountId: string } | { kind: "chat"; peer: string };

export interface MailNotifyEvent {
  source: NotifySource;
  mailbox: string;
  mailboxAttributes?: string[];
  mailboxName?: string;
  sourceLabel?: string;
  uid: string;
  subject?: string;
  fromName?: string;
  fromEmail?: string;
  isFlagged?: boolean;
}

const FLASH_SHOWN_MS = 5000;

export function bucketKey(source: NotifySource, mailbox: string): string {
  if (source.kind === "ovk") return `ovk::${mailbox}`;
  if (source.kind === "imap") return `imap::${source.accountId}::${mailbox}`;
  return `chat::${mailbox}`;
}

function sourceLabel(event: MailNotifyEvent): string {
  if (event.sourceLabel) return event.sourceLabel;
  if (event.source.kind === "ovk") return "OVK";
  if (event.source.kind === "imap") return event.source.accountId;
  return "Chat";
}

function eventFolderName(event: MailNotifyEvent): string {
  return folderDisplayName(event.mailbox, event.mailboxName, event.source.kind === "imap");
}

const meta = (event: MailNotifyEvent) => `${sourceLabel(event)} · ${eventFolderName(event)}`;

const accent = (event: MailNotifyEvent) =>
  event.source.kind === "imap" ? accountColorRgb(event.source.accountId) : undefined;

function eventRoute(event: MailNotifyEvent, withUid = true): string {
  const source = event.source;
  if (source.kind === "chat") return `/chat?peer=${encodeURIComponent(source.peer)}`;
  const folder =
    source.kind === "imap" ? `__imap__/${source.accountId}/${event.mailbox}` : event.mailbox;
  const uid = withUid && event.uid ? `&uid=${encodeURIComponent(event.uid)}` : "";
  return `/?folder=${encodeURIComponent(folder)}${uid}`;
}

const avatarOf = (event: MailNotifyEvent) =>
  event.source.kind === "chat" ? event.source.peer : event.fromEmail || undefined;

const withoutUndefined = (item: NotifyItem): NotifyItem =>
  Object.fromEntries(Object.entries(item).filter(([, v]) => v !== undefined)) as NotifyItem;

export function flashItem(bucket: string, event: MailNotifyEvent): NotifyItem {
  return withoutUndefined({
    id: `flash::${bucket}::${event.uid}`,
    kind: event.source.kind === "chat" ? "chat" : "mail",
    title: event.fromName || event.fromEmail || event.mailbox || "New message",
    body: event.subject || "(no subject)",
    meta: meta(event),
    avatar_id: avatarOf(event),
    persistent: false,
    auto_dismiss_ms: FLASH_SHOWN_MS,
    actions: [],
    route: eventRoute(event),
    accent: accent(event),
  });
}

/** The roll-up of `count` events of a bucket, `last` the latest of them. */
export function rollupItem(bucket: string, count: number, last: MailNotifyEvent): NotifyItem {
  const folder = eventFolderName(last);
  const subject = last.subject || "(no subject)";
  const single = count === 1;
  return withoutUndefined({
    id: `rollup::${bucket}`,
    kind: last.source.kind === "chat" ? "chat" : "mail",
    title: single
      ? last.fromName || last.fromEmail || folder || "New message"
      : `${count} new in ${folder || "mailbox"}`,
    body: single ? subject : `Latest: ${subject}`,
    meta: meta(last),
    avatar_id: single ? avatarOf(last) : undefined,
    persistent: true,
    actions: [],
    route: eventRoute(last, Boolean(last.uid)),
    accent: accent(last),
  });
}
