// Mirrors an IMAP mailbox's headers into the mail cache and the engine index,
// so that the cache search finds them; only new or changed rows are written.
import { isDesktopMode } from "../../core/desktopBridge";
import * as cache from "../cache/mailCache";
import type { CachedEmail } from "../cache/types";
import type { ImapEmail } from "./toEmail";

const flagKey = (flags: unknown): string =>
  (Array.isArray(flags) ? flags : [])
    .map((f) => String(f).toLowerCase())
    .filter((f) => f !== "$hasattachment")
    .sort()
    .join(" ");

function changed(cached: CachedEmail, row: ImapEmail): boolean {
  return (
    !!cached.read !== row.read ||
    !!cached.flagged !== row.flagged ||
    (cached.subject ?? "") !== row.subject ||
    flagKey(cached.flags) !== flagKey(row.flags)
  );
}

/** Writes the rows that are new or differ from the cached ones; answers how many. */
export async function mirrorHeaders(folder: string, rows: ImapEmail[]): Promise<number> {
  if (rows.length === 0 || !cache.isCacheReady()) return 0;
  try {
    const count = await cache.getCachedEmailCount(folder);
    const cached = new Map(
      (count > 0 ? await cache.getCachedEmails(folder, count) : []).map((c) => [String(c.uid), c]),
    );
    const fresh = rows.filter((row) => {
      const old = cached.get(row.uid);
      return !old || changed(old, row);
    });
    if (fresh.length === 0) return 0;
    const records = fresh as unknown as CachedEmail[];
    await cache.cacheEmails(folder, records);
    // The desktop cache is the engine index itself; the browser keeps both.
    if (!isDesktopMode()) cache.indexEmails(folder, records);
    return fresh.length;
  } catch (err) {
    console.warn("[IMAP] mirroring the headers of", folder, "failed:", err);
    return 0;
  }
}
