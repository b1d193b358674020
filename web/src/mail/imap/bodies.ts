// Bodies of an open IMAP mailbox: merged from the offline store, and the
// missing ones queued for prefetching.
import { accountIdForFolder } from "../../offline/folderKeys";
import { enqueueJob } from "../../offline/scheduler";
import { bodyGetMany, bodyMissingUids, isShellRuntime, type ManyBody } from "../../offline/store";
import { hasBody } from "../store/types";
import type { ImapEmail } from "./toEmail";

const CHUNK = 40;
const DAY_MS = 86_400_000;
/** Priority of a body prefetch for mail that just arrived. */
export const NEW_MAIL_PRIORITY = 999;
const MERGED_KEYS = ["headers", "messageId", "references", "smime"] as const;

const newestFirst = (a: ImapEmail, b: ImapEmail) => b.date.getTime() - a.date.getTime();

function storedExtras(row: ManyBody): Record<string, unknown> {
  if (!row.headersJson) return {};
  try {
    const parsed: unknown = JSON.parse(row.headersJson);
    return parsed && typeof parsed === "object" ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function merge(entry: ImapEmail, row: ManyBody): boolean {
  if (hasBody(entry) || !(row.html || row.text)) return false;
  const extras = storedExtras(row);
  entry.html = row.html ?? "";
  entry.text = row.text ?? "";
  if (!entry.attachments?.length && Array.isArray(extras.attachments))
    entry.attachments = extras.attachments as ImapEmail["attachments"];
  for (const key of MERGED_KEYS) {
    if (entry[key] === undefined && extras[key] !== undefined)
      Object.assign(entry, { [key]: extras[key] });
  }
  return true;
}

/**
 * Merges stored bodies into `list` (in place), newest first in chunks; stops
 * when `stillOpen` says the user left the mailbox. Answers whether any changed.
 */
export async function hydrateImapBodies(
  folder: string,
  list: ImapEmail[],
  stillOpen: () => boolean,
): Promise<boolean> {
  if (!isShellRuntime()) return false;
  const account = accountIdForFolder(folder);
  const missing = list.filter((e) => !hasBody(e)).sort(newestFirst);
  const byUid = new Map(missing.map((e) => [e.uid, e]));
  let changed = false;
  for (let i = 0; i < missing.length; i += CHUNK) {
    const uids = missing.slice(i, i + CHUNK).map((e) => e.uid);
    const bodies = await bodyGetMany(account, folder, uids);
    if (!stillOpen()) return changed;
    for (const [uid, row] of bodies) {
      const entry = byUid.get(uid);
      if (entry && merge(entry, row)) changed = true;
    }
  }
  return changed;
}

/** 100, plus up to 500 for recent mail: one less per whole day of age. */
export function backfillPriority(date: Date, now = Date.now()): number {
  const age = Math.floor((now - date.getTime()) / DAY_MS);
  return 100 + (Number.isFinite(age) ? Math.max(0, 500 - age) : 0);
}

/** Queues a body prefetch for each listed message whose body is not stored. */
export async function enqueueImapFolderBackfill(
  folder: string,
  list: ImapEmail[],
  priority: (e: ImapEmail) => number = (e) => backfillPriority(e.date),
): Promise<void> {
  if (!isShellRuntime() || list.length === 0) return;
  try {
    const missing = new Set(
      await bodyMissingUids(
        accountIdForFolder(folder),
        folder,
        list.map((e) => e.uid),
      ),
    );
    for (const e of list) {
      if (!missing.has(e.uid)) continue;
      enqueueJob({
        kind: "mail_body",
        target: `${folder}:${e.uid}`,
        priority: priority(e),
        payload: { folder, uid: e.uid },
      });
    }
  } catch (err) {
    console.warn("[IMAP] queueing body prefetches for", folder, "failed:", err);
  }
}
