// Stand-in until the notification policy lands: the entry points the mail
// layer calls, each pushing its notification-centre item with no policy
// (settings, quiet hours, mute, folder rules, roll-ups) applied.
import { invoke } from "../core/native";
import type { NotifyItem } from "../core/services";

export interface MailNotifyEvent {
  source: { kind: "ovk" } | { kind: "imap"; accountId: string } | { kind: "chat"; peer: string };
  mailbox: string;
  mailboxName?: string;
  mailboxAttributes: string[];
  sourceLabel?: string;
  uid: string;
  subject: string;
  fromName: string;
  fromEmail: string;
  isFlagged: boolean;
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

export async function pushNotifyItem(item: NotifyItem): Promise<void> {
  try {
    await invoke("notify_center_push", { item });
  } catch (err) {
    console.warn("[notify] push failed:", err);
  }
}

export async function notifyMail(event: MailNotifyEvent): Promise<void> {
  const account = event.source.kind === "imap" ? event.source.accountId : event.source.kind;
  const folder = event.mailboxName || event.mailbox.split(/[/.]/).pop() || event.mailbox;
  await pushNotifyItem({
    id: `flash::${event.source.kind}::${account}::${event.mailbox}::${event.uid}`,
    kind: "mail",
    title: event.fromName || event.fromEmail || folder || "New message",
    body: event.subject || "(no subject)",
    meta: `${event.sourceLabel || account} · ${folder}`,
    persistent: false,
    auto_dismiss_ms: 5000,
    actions: [],
  });
}

export async function notifyCleaningResult(result: CleaningResult): Promise<void> {
  if (result.moved <= 0) return;
  const last = (path: string) => path.split("/").pop() ?? path;
  const noun = result.moved === 1 ? "message" : "messages";
  await pushNotifyItem({
    id: `cleaning::${result.jobId}::${Date.now()}`,
    kind: "mail",
    title: `🧹 ${result.jobName || "Job " + result.jobId.slice(0, 8)}`,
    body: `Moved ${result.moved} ${noun} from ${last(result.sourceMailbox)} → ${last(result.destMailbox)}`,
    meta: `${result.accountId} · matched ${result.matched}`,
    persistent: true,
    actions: [],
  });
}
