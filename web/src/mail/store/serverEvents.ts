// What the server and the rest of the page tell the mail store: mailbox
// changes, folder reports, cache deltas, body and handle events, and the
// background sync of folders that are not open.
import { getZENROClient, peekZENROClient } from "../../core/client";
import type { ZENROElement } from "../../core/xml";
import { isBulkActive } from "../../core/requestGate";
import { clearFolderCache, getOpenFolders, openFolderWithMeta } from "../api/folders";
import { parseEmailSummary, resolveFlags } from "../api/summary";
import * as cache from "../cache/mailCache";
import { notifyNewMail, onMailboxModified } from "../events";
import { searchState } from "../search";
import { syncSingleFolder } from "../sync/folderSync";
import type { CacheDelta } from "../sync/delta";
import type { SyncGuard } from "./guards";
import { storePosition, syncPosition, syncStep } from "./syncStep";
import type { MailboxUpdate, MailEntry } from "./types";

export interface FeedEntry {
  uid: string;
  folder: string;
  from: string;
  fromName: string;
  fromEmail: string;
  subject: string;
  ts: number;
}

export interface ServerEventsContext {
  currentFolder: () => string;
  listFolder: () => string;
  list: () => MailEntry[];
  commit: () => void;
  /** Queues a change for the next frame. */
  queue: (folder: string, update: MailboxUpdate) => void;
  /** Queues a change and writes it through to the caches. */
  apply: (folder: string, update: MailboxUpdate) => void;
  syncGuard: SyncGuard;
  loadEmailContent: (folder: string, uid: string) => Promise<void>;
  clearTombstones: (folder: string) => void;
  dropServerEntry: (folder: string, uid: string) => void;
  mergeBody: (folder: string, uid: string, content: Partial<MailEntry>) => void;
  pushFeed: (entry: FeedEntry) => void;
}

export interface ServerEventsHandle {
  register: () => void;
  syncCurrentFolder: () => Promise<void>;
  backgroundSync: (folder: string) => Promise<void>;
  reset: () => void;
}

// Folders synced in the background even while another one is open.
const ALWAYS_SYNCED = new Set(["INBOX", "Outgoing"]);
const IGNORED_PREFIXES = ["INBOX-TSCAN-", "INBOX-CSCAN-"];
const FOLDER_SYNC_LIMIT = 300;

const isServerFolder = (folder: string) =>
  !folder.startsWith("__imap__/") && !folder.startsWith("__local__/");

/** The flags of a report: its FLAGS child, else its flags attribute; absent ones left out. */
export function reportFlags(el: ZENROElement): string[] | null {
  const child = el._children?.find((c) => c._tagName === "FLAGS");
  const text = child ? (child._text ?? "") : typeof el.flags === "string" ? el.flags : null;
  if (text === null) return null;
  return resolveFlags(
    text
      .replace(/[()]/g, "")
      .split(/[,\s]+/)
      .filter((f) => f !== ""),
  );
}

function feedEntry(email: MailEntry): FeedEntry {
  const match = /^(.*?)\s*<([^>]*)>$/.exec(email.from);
  return {
    uid: email.uid,
    folder: email.folder,
    from: email.from,
    fromName: match ? match[1].replace(/^"|"$/g, "") : "",
    fromEmail: match ? match[2] : email.from,
    subject: email.subject,
    ts: email.date.getTime(),
  };
}

export function installServerEvents(ctx: ServerEventsContext): ServerEventsHandle {
  const seenOnce = new Set<string>();
  const liveFolders = new Set<string>();
  const chains = new Map<string, Promise<void>>();
  let subscribedClient: object | null = null;
  let removers: Array<() => void> = [];
  let windowHooked = false;

  function alert(email: MailEntry, folder: string): void {
    void notifyNewMail({ from: email.from, subject: email.subject, folder });
    if (liveFolders.has(folder)) ctx.pushFeed(feedEntry(email));
  }

  async function syncCurrentFolder(): Promise<void> {
    const folder = ctx.currentFolder();
    if (!isServerFolder(folder)) return;
    const handle = getOpenFolders().get(folder)?.handle;
    if (!handle) return;
    const { data } = await getZENROClient().request("folderSync", {
      folder: handle,
      limit: FOLDER_SYNC_LIMIT,
    });
    const listed = new Map(ctx.list().map((e) => [e.uid, e]));
    for (const el of data) {
      if (el._tagName !== "folderReport" || typeof el.UID !== "string") continue;
      const uid = el.UID;
      if (el.mode === "removed") {
        ctx.queue(folder, { mode: "removed", uid });
        continue;
      }
      if (el.mode === "updated" && listed.has(uid)) {
        const flags = reportFlags(el);
        if (flags) ctx.queue(folder, { mode: "updated", uid, flags });
        continue;
      }
      if (el.mode !== "added" && el.mode !== "updated") continue;
      const email = parseEmailSummary(el, folder);
      if (!email || listed.has(uid)) continue;
      ctx.apply(folder, { mode: "added", uid, email });
      void ctx.loadEmailContent(folder, uid);
      if (el.mode === "added") alert(email, folder);
    }
  }

  async function backgroundRun(folder: string): Promise<void> {
    const position = await syncPosition(folder);
    const read = await syncStep(folder, position);
    const alerts: MailEntry[] = [];
    for (const uid of read.delta.removed) ctx.apply(folder, { mode: "removed", uid });
    for (const email of read.delta.added as MailEntry[]) {
      ctx.apply(folder, { mode: "added", uid: email.uid, email });
      if (read.addedUids.has(email.uid)) alerts.push(email);
    }
    for (const { uid, flags } of read.delta.flagUpdates) {
      ctx.apply(folder, { mode: "updated", uid, flags });
      updateSearchHit(folder, uid, flags);
    }
    alerts.forEach((email) => alert(email, folder));
    await storePosition(folder, position, read.syncID ?? position.syncID);
  }

  /** Background sync of one folder; runs of one folder follow each other. */
  function backgroundSync(folder: string): Promise<void> {
    const before = chains.get(folder) ?? Promise.resolve();
    const run = before
      .then(() => backgroundRun(folder))
      .catch((err) => console.warn(`[Mail Store] background sync of ${folder} failed:`, err));
    chains.set(folder, run);
    void run.finally(() => {
      if (chains.get(folder) === run) chains.delete(folder);
    });
    return run;
  }

  function updateSearchHit(folder: string, uid: string, flags: string[]): void {
    const hit = searchState.results.find((r) => r.mailbox === folder && r.uid === uid);
    if (!hit) return;
    hit.flags = flags;
    hit.read = flags.includes("Seen");
    hit.flagged = flags.includes("Flagged");
  }

  function syncOpenFolder(): void {
    ctx.syncGuard.notify();
    void ctx.syncGuard
      .syncNow()
      .catch((err) => console.warn("[Mail Store] folder sync failed:", err));
  }

  function onModified(mailbox: string, _messages?: number, unseen?: number): void {
    if (seenOnce.has(mailbox)) liveFolders.add(mailbox);
    else seenOnce.add(mailbox);
    if (unseen !== undefined) ctx.queue(mailbox, { mode: "counter", unseenCount: unseen });
    if (mailbox === ctx.currentFolder() && !isBulkActive()) {
      liveFolders.add(mailbox);
      syncOpenFolder();
    }
  }

  function reportFolder(item: ZENROElement): string | null {
    const raw = typeof item.folder === "string" ? item.folder : "";
    if (IGNORED_PREFIXES.some((p) => raw.startsWith(p))) return null;
    for (const [mailbox, open] of getOpenFolders()) if (open.handle === raw) return mailbox;
    return raw && !raw.startsWith("#") ? raw : null;
  }

  function onFolderReport(item: ZENROElement): void {
    const folder = reportFolder(item);
    if (!folder) return;
    const uid = typeof item.UID === "string" ? item.UID : "";
    switch (item.mode) {
      case "updated": {
        const flags = uid ? reportFlags(item) : null;
        if (!flags) return;
        updateListed(folder, uid, flags);
        updateSearchHit(folder, uid, flags);
        cache
          .updateCachedEmail(folder, uid, {
            flags,
            read: flags.includes("Seen"),
            flagged: flags.includes("Flagged"),
          })
          .catch(() => undefined);
        return;
      }
      case "notify":
        liveFolders.add(folder);
        if (isBulkActive()) return;
        if (folder === ctx.currentFolder()) syncOpenFolder();
        else if (ALWAYS_SYNCED.has(folder)) {
          const reopen =
            folder === "INBOX"
              ? Promise.resolve()
              : openFolderWithMeta(folder, true).then(() => undefined);
          void reopen.then(() => backgroundSync(folder)).catch(() => undefined);
        }
        return;
      case "removed":
        if (!uid) return;
        ctx.queue(folder, { mode: "removed", uid });
        cache.removeCachedEmail(folder, uid).catch(() => undefined);
        return;
      case "added": {
        const email = uid ? parseEmailSummary(item, folder) : null;
        if (!email) return;
        alert(email, folder);
        ctx.apply(folder, { mode: "added", uid, email });
        return;
      }
    }
  }

  function updateListed(folder: string, uid: string, flags: string[]): void {
    if (ctx.listFolder() !== folder) return;
    const list = ctx.list();
    const at = list.findIndex((e) => e.uid === uid);
    if (at < 0) return;
    list[at] = {
      ...list[at],
      flags,
      read: flags.includes("Seen"),
      flagged: flags.includes("Flagged"),
      answered: flags.includes("Answered"),
      forwarded: flags.includes("Redirected"),
    };
    ctx.commit();
  }

  const detailOf = <T>(event: Event) => (event as CustomEvent<T>).detail;

  function hookWindow(): void {
    if (windowHooked) return;
    windowHooked = true;
    window.addEventListener("norva:cache-delta", (event) => {
      const delta = detailOf<CacheDelta>(event);
      if (!delta?.folder) return;
      ctx.clearTombstones(delta.folder);
      for (const email of delta.added as MailEntry[])
        ctx.queue(delta.folder, { mode: "added", uid: email.uid, email });
      for (const uid of delta.removed) ctx.queue(delta.folder, { mode: "removed", uid });
      for (const { uid, flags } of delta.flagUpdates)
        ctx.queue(delta.folder, { mode: "updated", uid, flags });
    });
    window.addEventListener("norva:folder-report", (event) => {
      const d = detailOf<{ folder: string; messageCount?: number; unseenCount?: number }>(event);
      if (d?.folder)
        ctx.queue(d.folder, {
          mode: "counter",
          messageCount: d.messageCount,
          unseenCount: d.unseenCount,
        });
    });
    window.addEventListener("norva:folder-handle-stale", () => clearFolderCache());
    window.addEventListener("norva:body-cached", (event) => {
      const d = detailOf<Partial<MailEntry> & { folder: string; uid: string }>(event);
      if (!d || d.folder !== ctx.currentFolder()) return;
      const { html, text, attachments, headers } = d;
      ctx.mergeBody(d.folder, String(d.uid), { html, text, attachments, headers });
    });
    window.addEventListener("norva-zenro-network-recovered", () => {
      const current = ctx.currentFolder();
      const folders = ["INBOX", "Outgoing"];
      if (isServerFolder(current) && !folders.includes(current)) folders.push(current);
      void (async () => {
        for (const folder of folders) {
          try {
            await syncSingleFolder(folder);
          } catch (err) {
            console.warn(`[Mail Store] sync of ${folder} after reconnect failed:`, err);
          }
        }
      })();
    });
    window.addEventListener("norva:cross-system-mail-moved", (event) => {
      const d = detailOf<{ folder: string; uid: string | number }>(event);
      if (d?.folder) ctx.dropServerEntry(d.folder, String(d.uid));
    });
  }

  function register(): void {
    hookWindow();
    const client = peekZENROClient();
    if (!client || subscribedClient === client) return;
    removers.forEach((remove) => remove());
    subscribedClient = client;
    removers = [client.onAsync("folderReport", onFolderReport), onMailboxModified(onModified)];
  }

  return {
    register,
    syncCurrentFolder,
    backgroundSync,
    reset: () => {
      seenOnce.clear();
      liveFolders.clear();
      chains.clear();
      removers.forEach((remove) => remove());
      removers = [];
      subscribedClient = null;
    },
  };
}
