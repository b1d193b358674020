// Stand-in until the cleaning jobs land: the job record and the calls the
// mail layer makes on new IMAP mail. With no jobs stored, nothing runs.
import { imapApi, type MessageSummary } from "../mail/imap";

export interface CleaningJob {
  id: string;
  accountId: string;
  name: string;
  enabled: boolean;
  sourceFolders: string[];
  fields: string[];
  keywords: string[];
  mode: "any" | "all";
  targetFolder: string;
  lookbackDays: number;
  olderThanDays?: number;
  hasAttachment?: boolean;
  unread?: boolean;
}

export type CleaningApi = typeof imapApi;

const MIRROR_KEY = "norva-cleaning-jobs";

/** The jobs of the local copy. */
export async function loadJobs(): Promise<CleaningJob[]> {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(MIRROR_KEY) ?? "[]");
    return Array.isArray(value) ? (value as CleaningJob[]) : [];
  } catch {
    return [];
  }
}

/** The messages the job would move; none until the matching lands. */
export async function evaluateJob(
  job: CleaningJob,
  messages: MessageSummary[],
  api: CleaningApi = imapApi,
  limit = 500,
): Promise<MessageSummary[]> {
  void job;
  void messages;
  void api;
  void limit;
  return [];
}

/** Moves the messages into the target, one batch per mailbox; answers how many moved. */
export async function applyMoves(
  accountId: string,
  messages: MessageSummary[],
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
