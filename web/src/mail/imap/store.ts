// The external IMAP accounts in the mail view: their mailbox trees (kept for
// offline starts), the open mailbox's list shown from the cache at once and
// then from the server, its headers mirrored into the engine index, bodies
// from the offline store, and the bridge's live events.
import { defineStore } from "pinia";
import { computed, ref, shallowRef } from "vue";
import { listen, type UnlistenFn } from "../../core/native";
import { accountIdForFolder, imapFolderKey, isImapFolder } from "../../offline/folderKeys";
import { offlineMode } from "../../offline/gate";
import { bodyDeleteBatch, isShellRuntime } from "../../offline/store";
import { isDesktopMode } from "../../core/desktopBridge";
import * as cache from "../cache/mailCache";
import type { CachedEmail } from "../cache/types";
import { useMailStore } from "../store";
import { enqueueImapFolderBackfill, hydrateImapBodies } from "./bodies";
import { mirrorHeaders } from "./headerMirror";
import { imapApi } from "./imapApi";
import { createLiveEvents } from "./liveEvents";
import { flattenTree, inboxOf, readStoredTrees, samePaths, storeTrees } from "./mailboxTrees";
import { createSeenUidBaseline } from "./seenUids";
import { toEmail, type ImapEmail } from "./toEmail";
import type { ImapAccount, ImapMailbox, MessageSummary } from "./types";

export const CROSS_SYSTEM_MOVED_EVENT = "norva:cross-system-mail-moved";

// The page's one handler of cross-system moves; a new store's start replaces it.
let crossSystemMoveHandler: ((event: Event) => void) | null = null;

function onCrossSystemMoves(handler: (event: Event) => void): void {
  if (crossSystemMoveHandler)
    window.removeEventListener(CROSS_SYSTEM_MOVED_EVENT, crossSystemMoveHandler);
  crossSystemMoveHandler = handler;
  window.addEventListener(CROSS_SYSTEM_MOVED_EVENT, handler);
}

const OFFLINE_INBOX: ImapMailbox = {
  path: "INBOX",
  name: "INBOX",
  mailbox_type: "inbox",
  total: 0,
  unseen: 0,
  children: [],
  attributes: [],
};

const text = (value: unknown) => (typeof value === "string" ? value : "");
const texts = (value: unknown) => (Array.isArray(value) ? value.map(String) : []);

/** A row of the engine cache as an IMAP list entry, with defaults for what it lacks. */
function fromCached(row: CachedEmail, folder: string): ImapEmail {
  const flags = texts(row.flags);
  const date = row.date instanceof Date ? row.date : new Date(row.date ?? 0);
  return {
    uid: String(row.uid),
    folder,
    from: text(row.from),
    to: text(row.to),
    cc: text(row.cc),
    toList: texts(row.toList),
    ccList: texts(row.ccList),
    subject: text(row.subject),
    date,
    size: typeof row.size === "number" ? row.size : 0,
    flags,
    hasAttachment: !!row.hasAttachment,
    read: typeof row.read === "boolean" ? row.read : flags.includes("Seen"),
    flagged: typeof row.flagged === "boolean" ? row.flagged : flags.includes("Flagged"),
    answered: typeof row.answered === "boolean" ? row.answered : flags.includes("Answered"),
    forwarded: !!row.forwarded,
    preview: text(row.preview),
  };
}

async function cachedRows(folder: string): Promise<ImapEmail[]> {
  try {
    const count = await cache.getCachedEmailCount(folder);
    if (count === 0) return [];
    return (await cache.getCachedEmails(folder, count)).map((row) => fromCached(row, folder));
  } catch {
    return [];
  }
}

/** Drops messages gone from the server from the engine cache and the offline store. */
async function forgetMessages(folder: string, accountId: string, uids: string[]): Promise<void> {
  if (uids.length === 0) return;
  for (const uid of uids) {
    await cache.removeCachedEmail(folder, uid).catch(() => undefined);
    if (!isDesktopMode()) cache.deleteFromIndex(folder, uid);
  }
  if (isShellRuntime())
    await bodyDeleteBatch(accountId, folder, uids).catch((err) =>
      console.warn("[IMAP] deleting stored bodies failed:", err),
    );
}

/** The fields a refresh takes over from the server into a listed entry. */
function takeNews(entry: ImapEmail, news: ImapEmail): void {
  entry.flags = news.flags;
  entry.read = news.read;
  entry.flagged = news.flagged;
  entry.answered = news.answered;
  entry.forwarded = news.forwarded;
  entry.subject = news.subject;
  entry.from = news.from;
  entry.to = news.to;
  entry.cc = news.cc;
  entry.toList = news.toList;
  entry.ccList = news.ccList;
  entry.date = news.date;
  entry.hasAttachment = news.hasAttachment;
  entry.preview = news.preview;
}

export const useImapStore = defineStore("imap", () => {
  const accounts = ref<ImapAccount[]>([]);
  const bridgeOnline = ref(false);
  const activeAccountId = ref<string | null>(null);
  const activeMailbox = ref<string | null>(null);
  const mailboxes = ref<ImapMailbox[]>([]);
  const loading = ref(false);
  const isImapMode = ref(false);
  const emails = shallowRef<ImapEmail[]>([]);
  const selectedEmailUid = ref<string | null>(null);
  const mailboxesByAccount = ref<Record<string, ImapMailbox[]>>({});

  const activeAccount = computed(
    () => accounts.value.find((a) => a.id === activeAccountId.value) ?? null,
  );

  const seen = createSeenUidBaseline();
  let started: Promise<void> | null = null;
  let unlisten: UnlistenFn | null = null;
  let openSeq = 0;

  const isOpen = (accountId: string, mailbox: string) =>
    activeAccountId.value === accountId && activeMailbox.value === mailbox;

  async function loadTree(accountId: string): Promise<ImapMailbox[]> {
    const list = await imapApi.getMailboxes(accountId);
    mailboxesByAccount.value = { ...mailboxesByAccount.value, [accountId]: list };
    return list;
  }

  const live = createLiveEvents({
    seen,
    account: (id) => accounts.value.find((a) => a.id === id),
    async tree(id) {
      const known = mailboxesByAccount.value[id];
      if (known) return known;
      try {
        const list = await loadTree(id);
        storeTrees(mailboxesByAccount.value);
        return list;
      } catch (err) {
        console.warn("[IMAP] loading the mailboxes of", id, "failed:", err);
        return [];
      }
    },
    isOpen,
    isOpenAccount: (id) => activeAccountId.value === id && activeMailbox.value !== null,
    refreshMailbox,
  });

  // ---- start

  function init(): Promise<void> {
    started ??= start();
    return started;
  }

  async function start(): Promise<void> {
    useMailStore().registerImapSource(emails, isImapMode);
    if (Object.keys(mailboxesByAccount.value).length === 0)
      mailboxesByAccount.value = readStoredTrees();
    onCrossSystemMoves(onCrossSystemMove);
    bridgeOnline.value = await imapApi.isBridgeRunning();
    if (!bridgeOnline.value) return;
    accounts.value = await imapApi.listAccounts();
    await seen.load();
    await startListening();
    await Promise.all(
      accounts.value.map((a) =>
        loadTree(a.id).catch((err) =>
          console.warn("[IMAP] loading the mailboxes of", a.id, "failed:", err),
        ),
      ),
    );
    storeTrees(mailboxesByAccount.value);
    if (!offlineMode.value) void mirrorAllAccounts();
  }

  async function startListening(): Promise<void> {
    unlisten?.();
    unlisten = null;
    try {
      unlisten = await listen<unknown>("imap_event", (e) => void live.handle(e.payload));
    } catch (err) {
      console.warn("[IMAP] cannot listen to the bridge's events:", err);
    }
  }

  async function mirrorAllAccounts(): Promise<void> {
    for (const account of accounts.value) {
      let written = 0;
      for (const box of flattenTree(mailboxesByAccount.value[account.id] ?? []).map(
        (b) => b.path,
      )) {
        const folder = imapFolderKey(account.id, box);
        try {
          const rows = (await imapApi.getMessages(account.id, box)).map((m) => toEmail(m, folder));
          const count = await mirrorHeaders(folder, rows);
          written += count;
          console.log(`[IMAP] mirrored ${count} of ${rows.length} headers of ${box}`);
        } catch (err) {
          console.warn("[IMAP] mirroring", box, "of", account.id, "failed:", err);
        }
      }
      console.log(`[IMAP] mirrored account ${account.id}: ${written} headers written`);
    }
  }

  // ---- accounts and mailboxes

  async function selectAccount(id: string): Promise<void> {
    activeAccountId.value = id;
    isImapMode.value = true;
    loading.value = true;
    try {
      const stored = mailboxesByAccount.value[id];
      const hasStored = !!stored && stored.length > 0;
      if (hasStored) mailboxes.value = stored;
      if (offlineMode.value) {
        if (!hasStored) mailboxes.value = [OFFLINE_INBOX];
        await selectMailbox(inboxOf(mailboxes.value)!.path);
        return;
      }
      const refresh = async () => {
        const list = await loadTree(id);
        if (activeAccountId.value === id && (!hasStored || !samePaths(stored, list)))
          mailboxes.value = list;
        storeTrees(mailboxesByAccount.value);
      };
      if (hasStored) {
        void refresh().catch((err) => console.warn("[IMAP] refreshing the mailboxes failed:", err));
        await selectMailbox(inboxOf(stored)!.path);
      } else {
        await refresh();
        const inbox = inboxOf(mailboxes.value);
        if (inbox && activeAccountId.value === id) await selectMailbox(inbox.path);
      }
    } catch (err) {
      console.warn("[IMAP] selecting account", id, "failed:", err);
    } finally {
      loading.value = false;
    }
  }

  async function reloadMailboxes(): Promise<void> {
    const id = activeAccountId.value;
    if (!id) return;
    try {
      const list = await loadTree(id);
      if (activeAccountId.value === id) mailboxes.value = list;
      storeTrees(mailboxesByAccount.value);
    } catch (err) {
      console.warn("[IMAP] reloading the mailboxes failed:", err);
    }
  }

  // ---- the open mailbox

  async function selectMailbox(path: string): Promise<void> {
    const accountId = activeAccountId.value;
    if (!accountId) return;
    const seq = ++openSeq;
    activeMailbox.value = path;
    isImapMode.value = true;
    selectedEmailUid.value = null;
    loading.value = true;
    const folder = imapFolderKey(accountId, path);
    const mail = useMailStore();
    mail.currentFolder = folder;
    mail.selectEmail(null);
    const stillOpen = () => isOpen(accountId, path);
    try {
      const cached = await cachedRows(folder);
      if (!stillOpen()) return;
      emails.value = cached;
      if (offlineMode.value) {
        await fillBodies(folder, stillOpen);
        return;
      }
      const listed = await imapApi.getMessages(accountId, path);
      if (!stillOpen()) return;
      const rows = listed.map((m) => toEmail(m, folder));
      if (rows.length > 0 || cached.length === 0 || bridgeOnline.value) emails.value = rows;
      if (bridgeOnline.value) {
        const onServer = new Set(rows.map((r) => r.uid));
        await forgetMessages(
          folder,
          accountId,
          cached.filter((c) => !onServer.has(c.uid)).map((c) => c.uid),
        );
      }
      await afterListing(folder, stillOpen);
    } catch (err) {
      console.warn("[IMAP] opening", path, "failed:", err);
    } finally {
      if (seq === openSeq) loading.value = false;
    }
  }

  async function afterListing(folder: string, stillOpen: () => boolean): Promise<void> {
    await mirrorHeaders(folder, emails.value);
    await fillBodies(folder, stillOpen);
    if (stillOpen()) await enqueueImapFolderBackfill(folder, emails.value);
  }

  async function fillBodies(folder: string, stillOpen: () => boolean): Promise<void> {
    const list = emails.value;
    if (await hydrateImapBodies(folder, list, () => stillOpen() && emails.value === list))
      emails.value = list.slice();
  }

  async function refreshMailbox(): Promise<void> {
    const accountId = activeAccountId.value;
    const path = activeMailbox.value;
    if (!accountId || !path) return;
    const folder = imapFolderKey(accountId, path);
    const stillOpen = () => isOpen(accountId, path);
    let listed: MessageSummary[];
    try {
      listed = await imapApi.getMessages(accountId, path);
    } catch (err) {
      console.warn("[IMAP] refreshing", path, "failed:", err);
      return;
    }
    if (!stillOpen()) return;
    const before = new Map(emails.value.map((e) => [e.uid, e]));
    const merged = listed.map((m) => {
      const news = toEmail(m, folder);
      const entry = before.get(news.uid);
      if (!entry) return news;
      takeNews(entry, news);
      before.delete(news.uid);
      return entry;
    });
    emails.value = merged;
    if (selectedEmailUid.value !== null && before.has(selectedEmailUid.value))
      selectedEmailUid.value = null;
    if (bridgeOnline.value) await forgetMessages(folder, accountId, Array.from(before.keys()));
    await afterListing(folder, stillOpen);
  }

  function exitImapMode(): void {
    if (!isImapMode.value) return;
    openSeq += 1;
    isImapMode.value = false;
    activeAccountId.value = null;
    activeMailbox.value = null;
    mailboxes.value = [];
    selectedEmailUid.value = null;
    emails.value = [];
    loading.value = false;
    void useMailStore().loadEmails("INBOX");
  }

  function onCrossSystemMove(event: Event): void {
    const { folder, uid } = (event as CustomEvent<{ folder?: string; uid?: string }>).detail ?? {};
    if (!folder || uid === undefined || !isImapFolder(folder)) return;
    const key = String(uid);
    const open =
      !!activeAccountId.value &&
      !!activeMailbox.value &&
      imapFolderKey(activeAccountId.value, activeMailbox.value) === folder;
    if (open) emails.value = emails.value.filter((e) => e.uid !== key);
    if (open && selectedEmailUid.value === key) selectedEmailUid.value = null;
    const mail = useMailStore();
    if (mail.selectedEmailUid === key && mail.selectedEmailFolder === folder)
      mail.selectEmail(null);
    void forgetMessages(folder, accountIdForFolder(folder), [key]);
  }

  return {
    accounts,
    bridgeOnline,
    activeAccountId,
    activeMailbox,
    mailboxes,
    loading,
    isImapMode,
    activeAccount,
    emails,
    selectedEmailUid,
    mailboxesByAccount,
    init,
    selectAccount,
    selectMailbox,
    exitImapMode,
    refreshMailbox,
    reloadMailboxes,
  };
});
