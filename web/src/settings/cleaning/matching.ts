// Which messages a cleaning job takes, and moving them: on new mail with the
// summaries at hand, and on demand over the last days of each source folder.
import { imapApi } from "../../mail/imap/imapApi";
import type { ImapAddress, MessageSummary } from "../../mail/imap/types";
import { MATCH_FIELDS, type CleaningJob, type MatchField } from "./jobs";

export type CleaningApi = Pick<
  typeof imapApi,
  "getMessages" | "getMessage" | "searchMessages" | "moveMessagesBatch"
>;

export interface MessageBody {
  text_body?: string;
  html_body?: string;
}

export interface MatchInput {
  msg: MessageSummary & { reply_to?: ImapAddress[] };
  body?: MessageBody | null;
  headers?: readonly (readonly [string, string])[] | null;
  now?: number;
}

const DAY_MS = 86_400_000;
const DEFAULT_LIMIT = 500;
const FALLBACK_LIST = 1000;
const SAMPLE_SIZE = 25;
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

const addresses = (list: readonly ImapAddress[] | undefined): string =>
  (list ?? []).map((a) => `${a.name ?? ""} <${a.email ?? ""}>`).join(", ");

function headerValue(headers: MatchInput["headers"], name: string): string {
  const wanted = name.toLowerCase();
  return (headers ?? [])
    .filter(([key]) => key.toLowerCase() === wanted)
    .map(([, value]) => value)
    .join(", ");
}

function fieldText(field: MatchField, input: MatchInput): string {
  const { msg, body, headers } = input;
  switch (field) {
    case "subject":
      return msg.subject ?? "";
    case "from":
      return addresses(msg.from);
    case "to":
      return addresses(msg.to);
    case "cc":
      return addresses(msg.cc);
    case "replyTo":
      return msg.reply_to ? addresses(msg.reply_to) : headerValue(headers, "Reply-To");
    case "body":
      return `${body?.text_body ?? ""} ${body?.html_body ?? ""}`;
    case "headerAny":
      return (headers ?? []).map(([name, value]) => `${name}: ${value}`).join("\n");
  }
  return "";
}

const isSeen = (flags: readonly string[] | undefined) =>
  (flags ?? []).some((f) => f.replace(/^\\/, "").toLowerCase() === "seen");

function hasPredicates(job: CleaningJob): boolean {
  return job.olderThanDays != null || job.hasAttachment != null || job.unread != null;
}

function predicatesHold(job: CleaningJob, input: MatchInput): boolean {
  const { msg } = input;
  if (job.olderThanDays != null) {
    const date = Date.parse(msg.date);
    if (!Number.isFinite(date)) return false;
    if ((input.now ?? Date.now()) - date < job.olderThanDays * DAY_MS) return false;
  }
  if (job.hasAttachment != null && job.hasAttachment !== !!msg.has_attachments) return false;
  if (job.unread != null && job.unread !== !isSeen(msg.flags)) return false;
  return true;
}

/** The job's test, its keywords prepared once for a run over many messages. */
function matcher(job: CleaningJob): (input: MatchInput) => boolean {
  const keywordJob = job.keywords.length > 0 && job.fields.length > 0;
  if (!keywordJob && !hasPredicates(job)) return () => false;
  const words = job.keywords.map((k) => k.toLowerCase()).filter(Boolean);
  if (keywordJob && words.length === 0) return () => false;
  // One pass over each field for all the keywords.
  const anyWord = new RegExp(words.map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|"));
  return (input) => {
    if (keywordJob) {
      const hit = (field: MatchField) => anyWord.test(fieldText(field, input).toLowerCase());
      const found = job.mode === "all" ? job.fields.every(hit) : job.fields.some(hit);
      if (!found) return false;
    }
    return predicatesHold(job, input);
  };
}

/** Whether the job takes the message. */
export function matchEmail(job: CleaningJob, input: MatchInput): boolean {
  return matcher(job)(input);
}

export function jobNeedsBody(job: CleaningJob): boolean {
  return job.fields.some((id) => MATCH_FIELDS.find((f) => f.id === id)?.body);
}

/** The messages the job takes, in order, at most `limit`. */
export async function evaluateJob(
  job: CleaningJob,
  messages: readonly MessageSummary[],
  api: CleaningApi = imapApi,
  limit = DEFAULT_LIMIT,
): Promise<MessageSummary[]> {
  const needsBody = jobNeedsBody(job);
  const matches: MessageSummary[] = [];
  const takes = matcher(job);
  for (const msg of messages) {
    if (matches.length >= limit) break;
    if (job.sourceFolders.length > 0 && !job.sourceFolders.includes(msg.mailbox)) continue;
    if (msg.mailbox === job.targetFolder) continue;
    const input: MatchInput = { msg };
    if (needsBody) {
      try {
        const detail = await api.getMessage(job.accountId, msg.mailbox, msg.uid);
        input.body = detail;
        input.headers = detail.headers;
      } catch {
        // Judged on what the summary has.
      }
    }
    if (takes(input)) matches.push(msg);
  }
  return matches;
}

/** Moves the messages into the target, one batch per mailbox; answers how many moved. */
export async function applyMoves(
  accountId: string,
  messages: readonly MessageSummary[],
  targetFolder: string,
  api: CleaningApi = imapApi,
): Promise<number> {
  const byMailbox = new Map<string, string[]>();
  for (const m of messages) {
    if (m.mailbox === targetFolder) continue;
    byMailbox.set(m.mailbox, [...(byMailbox.get(m.mailbox) ?? []), m.uid]);
  }
  let moved = 0;
  for (const [mailbox, uids] of byMailbox) {
    await api.moveMessagesBatch(accountId, mailbox, uids, targetFolder);
    moved += uids.length;
  }
  return moved;
}

/** The IMAP search for mail since `days` days before `now`: "SINCE 05-Mar-2025". */
export function sinceQuery(now: Date, days: number): string {
  const since = new Date(now.getFullYear(), now.getMonth(), now.getDate() - days);
  const day = String(since.getDate()).padStart(2, "0");
  return `SINCE ${day}-${MONTHS[since.getMonth()]}-${since.getFullYear()}`;
}

export type BacklogResult =
  | { total: number; sample: MessageSummary[]; perFolder: Record<string, number> }
  | { moved: number; perFolder: Record<string, number> };

async function folderMessages(
  job: CleaningJob,
  folder: string,
  query: string,
  api: CleaningApi,
): Promise<MessageSummary[]> {
  let listed: MessageSummary[];
  try {
    listed = await api.searchMessages(job.accountId, query, folder, "raw");
  } catch {
    try {
      listed = await api.getMessages(job.accountId, folder, FALLBACK_LIST);
    } catch {
      return [];
    }
  }
  return listed.map((m) => ({ ...m, mailbox: m.mailbox || folder }));
}

/** The job over its lookback days: a preview, or the moves made. */
export async function runBacklog(
  job: CleaningJob,
  options: { preview: boolean; now?: Date },
  api: CleaningApi = imapApi,
): Promise<BacklogResult> {
  const query = sinceQuery(options.now ?? new Date(), job.lookbackDays);
  const folders = job.sourceFolders.length > 0 ? job.sourceFolders : ["INBOX"];
  const perFolder: Record<string, number> = {};
  const all: MessageSummary[] = [];
  for (const folder of folders) {
    const matches = await evaluateJob(job, await folderMessages(job, folder, query, api), api);
    perFolder[folder] = matches.length;
    all.push(...matches);
  }
  if (options.preview) return { total: all.length, sample: all.slice(0, SAMPLE_SIZE), perFolder };
  return { moved: await applyMoves(job.accountId, all, job.targetFolder, api), perFolder };
}
