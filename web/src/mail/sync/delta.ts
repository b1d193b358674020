// Reading the server's sync reports into a change set and applying it to the
// cache and the engine index.
import { isDesktopMode } from "../../core/desktopBridge";
import type { ZENROElement } from "../../core/xml";
import { parseEmailSummary, type Email } from "../api/summary";
import { indexEmails } from "../cache/engineIndex";
import { cacheEmails, removeCachedEmail, updateCachedEmail } from "../cache/mailCache";
import type { CachedEmail } from "../cache/types";

export interface FlagUpdate {
  uid: string;
  flags: string[];
}

/** Detail of the window event "norva:cache-delta". */
export interface CacheDelta {
  folder: string;
  added: Email[];
  removed: string[];
  flagUpdates: FlagUpdate[];
}

export interface ReadReports {
  delta: CacheDelta;
  /** The position the server gave, when it gave one. */
  syncID?: string;
  more: boolean;
}

// The server's word for an attribute change is not settled: both are read.
const ATTRIBUTE_MODES = new Set(["flagsUpdated", "attrUpdated", "attrsUpdated"]);

function reportUid(el: ZENROElement): string {
  if (typeof el.origUID === "string" && el.origUID) return el.origUID;
  return typeof el.UID === "string" ? el.UID : "";
}

/** Summaries older than `cutoff` (ms, 0 for none) are left out and end the paging. */
export function readSyncReports(
  folder: string,
  elements: ZENROElement[],
  cutoff: number,
): ReadReports {
  const delta: CacheDelta = { folder, added: [], removed: [], flagUpdates: [] };
  let syncID: string | undefined;
  let more = false;
  let tooOld = false;
  for (const el of elements) {
    if (el._tagName !== "mailboxSyncReport") continue;
    if (el.mode === "info") {
      if (typeof el.syncID === "string") {
        syncID = el.syncID;
        more = el.hasMore === "yes";
      }
      continue;
    }
    const uid = reportUid(el);
    if (!uid) continue;
    if (el.mode === "added" || el.mode === "updated") {
      const summary = parseEmailSummary(el.UID ? el : { ...el, UID: uid }, folder);
      if (!summary) continue;
      if (cutoff > 0 && summary.date.getTime() < cutoff) {
        tooOld = true;
        continue;
      }
      delta.added.push(summary);
    } else if (el.mode === "removed") {
      delta.removed.push(uid);
    } else if (typeof el.mode === "string" && ATTRIBUTE_MODES.has(el.mode)) {
      // A report without FLAGS says nothing about the flags: clearing them would mark it unread.
      const flagsEl = el._children?.find((c) => c._tagName === "FLAGS");
      if (!flagsEl) continue;
      const flags = (flagsEl._text ?? "")
        .replace(/[()]/g, "")
        .split(",")
        .map((f) => f.trim())
        .filter((f) => f !== "");
      delta.flagUpdates.push({ uid, flags });
    }
  }
  return { delta, syncID, more: more && !tooOld };
}

/** Stores summaries in the cache and, in the browser, in the engine index. */
export async function storeSummaries(folder: string, emails: Email[]): Promise<void> {
  if (emails.length === 0) return;
  const records = emails as unknown as CachedEmail[];
  await cacheEmails(folder, records);
  if (!isDesktopMode()) indexEmails(folder, records);
}

export const deltaIsEmpty = (d: CacheDelta) =>
  d.added.length === 0 && d.removed.length === 0 && d.flagUpdates.length === 0;

/** Applies a change set; single removals and flag updates that fail are skipped. */
export async function applyDelta(delta: CacheDelta): Promise<void> {
  const { folder } = delta;
  await storeSummaries(folder, delta.added);
  for (const uid of delta.removed) {
    await removeCachedEmail(folder, uid).catch(() => undefined);
  }
  for (const { uid, flags } of delta.flagUpdates) {
    const changes = { flags, read: flags.includes("Seen"), flagged: flags.includes("Flagged") };
    await updateCachedEmail(folder, uid, changes).catch(() => undefined);
  }
  if (!deltaIsEmpty(delta)) {
    window.dispatchEvent(new CustomEvent<CacheDelta>("norva:cache-delta", { detail: delta }));
  }
}
