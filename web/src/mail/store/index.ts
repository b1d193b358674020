// The state of the mail view: the mailbox tree, the open folder's list shown
// from the cache first and then from the server, the selection and the open
// message's content, conversation threads, live updates, the user's bulk
// actions with rollback, and the sign-in sweep.
import { defineStore } from "pinia";
import { computed, ref, shallowRef, watch, type Ref } from "vue";
import { getMailboxSnapshot } from "../../offline/snapshots";
import { registerCleanup } from "../../core/cleanup";
import { isDesktopMode } from "../../core/desktopBridge";
import { buildThreads, cacheGetStats } from "../../core/engine";
import { getErrorMessage } from "../../core/errors";
import { getStringPref } from "../../core/prefs";
import { kickHeartbeat } from "../../core/sessionState";
import {
  accountIdForFolder,
  isImapFolder,
  mailboxForFolder,
  OVK_ACCOUNT,
} from "../../offline/folderKeys";
import { offlineMode } from "../../offline/gate";
import { bodyDeleteBatch, bodyGetMany, isShellRuntime, type ManyBody } from "../../offline/store";
import {
  closeFolder,
  getEmail,
  getEmails,
  getFolderInfoSnapshot,
  getMailboxes,
  openFolderWithMeta,
  type FolderTreeNode,
} from "../api/mailApi";
import { storedContent } from "../api/storedBody";
import * as cache from "../cache/mailCache";
import type { CachedEmail } from "../cache/types";
import { knownMailboxes } from "../events";
import { imapApi } from "../imap";
import { removeFromLocalIndexBatch } from "../localindex";
import { searchState } from "../search";
import { loadMailMirror, syncSingleFolder } from "../sync";
import { createAsyncGuard, createSyncGuard } from "./guards";
import { imapContent } from "./imapContent";
import { createLiveUpdates, findNode } from "./liveUpdates";
import { createBulkActions } from "./bulkActions";
import { installServerEvents, type ServerEventsHandle } from "./serverEvents";
import { runSignInSweep, syncFolderForSearchRun } from "./signInSweep";
import { contentOf, hasBody, type MailEntry, type MailboxUpdate, type PendingSwap } from "./types";

export { createAsyncGuard, createSyncGuard } from "./guards";
export { cancelAutoMarkAndSuppressNextTick, cancelPendingAutoMark } from "../events";
export type { MailEntry, MailboxUpdate } from "./types";

const PAGE = 50;
const HYDRATE_CHUNK = 500;
const LOAD_MORE_DELAY_MS = 300;
const SENT_PAGE_END = 999;
const ENCRYPTED = "encrypted mailbox";
const SESSION_RECOVERED = "Session recovered — retry request";
const UNKNOWN_SYNC_ID = "unknown mailbox sync ID";
const SHARE_TYPES = new Set(["application/velmora+xml", "application/norva+xml"]);

export type MailSyncStatus = "idle" | "syncing" | "done" | "error";

const sentBox = () => getStringPref("SentBox") || "Sent Items";
const isLocalFolder = (folder: string) => folder.startsWith("__local__/");
const contentKey = (folder: string, uid: string) => `${folder}:${uid}`;
const messageOf = (err: unknown, fallback: string) => getErrorMessage(err, fallback) || fallback;

/** A cached summary as a list entry (dates come back as text from the caches). */
export function fromCached(row: CachedEmail, folder: string): MailEntry {
  const entry = { ...row, uid: String(row.uid), folder } as unknown as MailEntry;
  if (!(entry.date instanceof Date)) entry.date = new Date(entry.date);
  entry.flags = Array.isArray(entry.flags) ? entry.flags : [];
  return entry;
}

/** Carries what was loaded of a message to its fresh summary. */
function carryBody(to: MailEntry, from: MailEntry): void {
  if (from.html !== undefined) to.html = from.html;
  if (from.text !== undefined) to.text = from.text;
  if (!to.attachments?.length && from.attachments?.length) to.attachments = from.attachments;
  for (const key of ["syncRequest", "iCalendarRequest", "smime"] as const) {
    if (from[key] !== undefined) Object.assign(to, { [key]: from[key] });
  }
}

export const useMailStore = defineStore("mail", () => {
  // ---- state
  const mailboxes = ref<FolderTreeNode[]>([]);
  const currentFolder = ref("INBOX");
  const ovkEmails = shallowRef<MailEntry[]>([]);
  const ovkInboundFeed = ref<
    Array<{
      uid: string;
      folder: string;
      from: string;
      fromName: string;
      fromEmail: string;
      subject: string;
      ts: number;
    }>
  >([]);
  const ovkInboundFeedTick = ref(0);
  const selectedIds = ref<Set<string>>(new Set());
  const selectedEmailUid = ref<string | null>(null);
  const selectedEmailFolder = ref<string | null>(null);
  const selectionEpoch = ref(0);
  const hoveredEmailUid = ref<string | null>(null);
  const loading = ref(false);
  const error = ref<string | null>(null);
  const encryptedMailboxError = ref(false);
  const syncStatus = ref<MailSyncStatus>("idle");
  const cacheMode = ref(false);
  const cachedEmailCount = ref(0);
  const totalEmailCount = ref(0);
  const conversationMode = ref(false);
  const conversationThreads = shallowRef<Array<Record<string, unknown>>>([]);
  const selectedThreadId = ref<string | null>(null);
  const threadEmailContents = ref<Record<string, Partial<MailEntry>>>({});
  const bulkConfirmSuppressed = ref(false);
  const searchContents = ref<Record<string, Partial<MailEntry>>>({});

  // The list the IMAP store registers while one of its folders is open.
  const imapSource = shallowRef<{ list: Ref<MailEntry[]>; on: Ref<boolean> } | null>(null);

  // ---- plain module state
  let listFolder = "";
  let positions = new Map<string, number>();
  const pendingSwaps = new Map<string, Map<string, PendingSwap>>();
  const tombstones = new Map<string, Set<string>>();
  const inFlightContent = new Map<string, Promise<void>>();
  const inFlightThreadContent = new Map<string, Promise<void>>();
  let sentList: MailEntry[] = [];
  let sentLoaded = false;
  let loadMoreTimer: ReturnType<typeof setTimeout> | null = null;

  const isImapOn = () => !!imapSource.value?.on.value;
  const imapList = () => imapSource.value?.list ?? null;

  function setOvkList(rows: MailEntry[], folder = currentFolder.value): void {
    listFolder = folder;
    ovkEmails.value = rows;
    positions = new Map(rows.map((e, i) => [e.uid, i]));
  }

  /** Announces changes made on the raw list in place, as a new list for the views. */
  function commitList(): void {
    setOvkList(ovkEmails.value.slice(), listFolder);
  }

  /** The same for whichever list is shown, the IMAP one included. */
  function commitLists(): void {
    commitList();
    const source = imapList();
    if (source) source.value = source.value.slice();
  }

  const emails = computed<MailEntry[]>({
    get: () => (isImapOn() ? imapList()!.value : ovkEmails.value),
    set: (rows) => setOvkList(rows),
  });

  const checkboxCount = computed(() => selectedIds.value.size);
  const hasCheckbox = computed(() => selectedIds.value.size > 0);
  const selectedEmails = computed(() => emails.value.filter((e) => selectedIds.value.has(e.uid)));
  const unreadCount = computed(() => emails.value.filter((e) => !e.read).length);
  const currentMailbox = computed(() => findNode(mailboxes.value, currentFolder.value));
  const selectedThread = computed(
    () => conversationThreads.value.find((t) => t.id === selectedThreadId.value) ?? null,
  );

  const selectedEmail = computed<MailEntry | null>(() => {
    const uid = selectedEmailUid.value;
    if (uid === null) return null;
    if (searchState.active) {
      const folder = selectedEmailFolder.value;
      const hit = searchState.results.find((r) => r.uid === uid && r.mailbox === folder);
      if (!hit) return null;
      const loaded = searchContents.value[contentKey(hit.mailbox, hit.uid)] ?? {};
      return { ...(hit as unknown as MailEntry), folder: hit.mailbox, ...loaded };
    }
    return emails.value.find((e) => e.uid === uid) ?? null;
  });

  // ---- guards
  const syncGuard = createSyncGuard(() => server.syncCurrentFolder());
  const loadGuard = createAsyncGuard(loadEmailsRun);

  const live = createLiveUpdates({
    listFolder: () => listFolder,
    list: () => ovkEmails.value,
    replace: (rows) => setOvkList(rows, listFolder),
    commit: commitList,
    tree: () => mailboxes.value,
    touchTree: () => undefined,
    swaps: (folder) => pendingSwaps.get(folder),
    hydrate: (folder) => void hydrateOvkBodiesFromCache(folder),
  });

  function bumpSelection(): void {
    selectionEpoch.value += 1;
  }

  function registerImapSource(list: Ref<MailEntry[]> | null, on: Ref<boolean> | null): void {
    imapSource.value = list && on ? { list, on } : null;
  }

  // ---- the tree
  function snapshotUser(): string {
    return (
      localStorage.getItem("norva-resume-username") ||
      localStorage.getItem("norva-offline-last-user") ||
      ""
    );
  }

  async function loadMailboxes(): Promise<void> {
    if (offlineMode.value) {
      if (mailboxes.value.length === 0) mailboxes.value = getMailboxSnapshot(snapshotUser()) ?? [];
      return;
    }
    const resume = localStorage.getItem("norva-resume-username");
    if (mailboxes.value.length === 0 && resume) mailboxes.value = getMailboxSnapshot(resume) ?? [];
    try {
      mailboxes.value = await getMailboxes();
      for (const { folder, messageCount } of getFolderInfoSnapshot()) {
        window.dispatchEvent(
          new CustomEvent("norva:folder-report", { detail: { folder, messageCount } }),
        );
      }
    } catch (err) {
      error.value = messageOf(err, "Failed to load mailboxes");
    }
  }

  // ---- loading a folder
  function loadEmails(folder?: string, force = false): Promise<void> {
    return loadGuard.execute(folder, force).then(() => undefined);
  }

  async function cachedList(folder: string): Promise<MailEntry[]> {
    const count = await cache.getCachedEmailCount(folder);
    if (count === 0) return [];
    const gone = tombstones.get(folder);
    return (await cache.getCachedEmails(folder, count))
      .filter((row) => String(row.uid) !== "" && !gone?.has(String(row.uid)))
      .map((row) => fromCached(row, folder));
  }

  function engineHasFolder(folder: string): boolean {
    try {
      const stats = cacheGetStats() as { folders?: string[] };
      return !!stats.folders?.includes(folder);
    } catch {
      return false;
    }
  }

  async function loadEmailsRun(folder?: string, force = false): Promise<void> {
    const target = folder ?? currentFolder.value;
    if (isImapFolder(target)) return;
    const switching = target !== currentFolder.value || listFolder !== target;
    if (!switching && !force && ovkEmails.value.length > 0) return;
    if (switching) {
      selectedIds.value = new Set();
      bumpSelection();
    }
    currentFolder.value = target;
    knownMailboxes.add(target);
    if ((force || switching) && !offlineMode.value)
      await closeFolder(target).catch(() => undefined);
    loadMailMirror()
      .then((m) => m.requestMailSyncForFolder(target))
      .catch((err) => console.warn("[Mail Store] mirror fill failed:", err));
    loading.value = true;
    error.value = null;
    encryptedMailboxError.value = false;
    selectedIds.value = new Set();
    syncGuard.setTemporary(true);
    try {
      await loadFolder(target, force, switching);
    } catch (err) {
      const text = getErrorMessage(err, "");
      if (text.includes(ENCRYPTED)) encryptedMailboxError.value = true;
      else if (text.includes(SESSION_RECOVERED)) setTimeout(() => void loadEmails(target, true), 0);
      else if (text.includes(UNKNOWN_SYNC_ID)) {
        await resetSyncId(target);
        setTimeout(() => void loadEmails(target, true), 0);
      } else error.value = text || "Failed to load emails";
    } finally {
      loading.value = false;
      syncGuard.setTemporary(false);
    }
  }

  async function resetSyncId(folder: string): Promise<void> {
    const meta = await cache.getFolderMeta(folder).catch(() => null);
    await cache
      .setFolderMeta(folder, {
        uidValidity: meta?.uidValidity,
        messageCount: meta?.messageCount,
        lastSync: meta?.lastSync ?? 0,
        syncID: "0",
        clientID: meta?.clientID,
      })
      .catch((err) => console.warn("[Mail Store] resetting the sync ID failed:", err));
  }

  async function loadFolder(target: string, force: boolean, switching: boolean): Promise<void> {
    const ready = cache.isCacheReady();
    let fromCache = false;
    if (ready && !force) {
      const rows = await cachedList(target);
      if (rows.length > 0) {
        if (listFolder === target) {
          const loaded = new Map(ovkEmails.value.filter(hasBody).map((e) => [e.uid, e]));
          for (const row of rows) {
            const old = loaded.get(row.uid);
            if (old) carryBody(row, old);
          }
        }
        setOvkList(rows, target);
        cacheMode.value = true;
        cachedEmailCount.value = totalEmailCount.value = rows.length;
        loading.value = false;
        void hydrateOvkBodiesFromCache(target);
        if (!isDesktopMode() && !engineHasFolder(target))
          cache.indexEmails(target, rows as unknown as CachedEmail[]);
        fromCache = true;
      }
    }
    if (offlineMode.value) {
      if (!fromCache && switching) setOvkList([], target);
      return;
    }
    const info = await openFolderWithMeta(target);
    const meta = ready ? await cache.getFolderMeta(target).catch(() => null) : null;
    let mustLoad = false;
    if (fromCache) {
      const cachedValidity = Number(meta?.uidValidity ?? 0);
      if (!meta || cachedValidity === 0 || cachedValidity === info.uidValidity) {
        void syncSingleFolder(target);
        cache.markFolderSyncedThisSession(target);
        return;
      }
      // The server renumbered the folder: nothing cached still holds.
      await cache.clearFolderCache(target);
      mustLoad = true;
    }
    cacheMode.value = false;
    const list = ovkEmails.value;
    if (!mustLoad && list.length > 0 && force && !switching) {
      totalEmailCount.value = list.length;
    } else if (mustLoad || switching || force || list.length === 0) {
      const page = (await getEmails(target, { from: 0, till: PAGE - 1 })) as MailEntry[];
      if (currentFolder.value !== target) return;
      setOvkList(page, target);
      totalEmailCount.value = page.length;
      void hydrateOvkBodiesFromCache(target);
    }
    if (ready) void syncSingleFolder(target);
    if (ready) {
      const length = ovkEmails.value.length;
      // The position stays where the cache is: the page just listed is not in
      // it, and a delta from the server's current position would never bring it.
      cache
        .setFolderMeta(target, {
          uidValidity: info.uidValidity,
          messageCount: length,
          lastSync: Date.now(),
          syncID: (!mustLoad && meta?.syncID) || "0",
          clientID: meta?.clientID,
        })
        .catch((err) => console.warn("[Mail Store] storing folder metadata failed:", err));
      cache.markFolderSyncedThisSession(target);
    }
  }

  function loadMore(): void {
    if (isImapOn() || cacheMode.value || loading.value || loadMoreTimer !== null) return;
    const folder = currentFolder.value;
    loadMoreTimer = setTimeout(() => void loadPage(folder), LOAD_MORE_DELAY_MS);
  }

  async function loadPage(folder: string): Promise<void> {
    loadMoreTimer = null;
    const from = ovkEmails.value.length;
    try {
      const page = (await getEmails(folder, { from, till: from + PAGE - 1 })) as MailEntry[];
      if (listFolder !== folder) return;
      const known = new Set(ovkEmails.value.map((e) => e.uid));
      ovkEmails.value.push(...page.filter((e) => !known.has(e.uid)));
      commitList();
      totalEmailCount.value = ovkEmails.value.length;
    } catch (err) {
      error.value = messageOf(err, "Failed to load more");
    }
  }

  // ---- bodies from the offline store
  async function hydrateOvkBodiesFromCache(folder: string): Promise<void> {
    // The offline store is the desktop program's; a plain browser has none.
    if (isImapFolder(folder) || isLocalFolder(folder) || !isShellRuntime()) return;
    const missing = ovkEmails.value.filter((e) => !hasBody(e)).map((e) => e.uid);
    if (missing.length === 0) return;
    const chunks: string[][] = [];
    for (let i = 0; i < missing.length; i += HYDRATE_CHUNK)
      chunks.push(missing.slice(i, i + HYDRATE_CHUNK));
    const requests = chunks.map((uids) =>
      bodyGetMany(OVK_ACCOUNT, folder, uids).catch(() => new Map<string, ManyBody>()),
    );
    const stale: string[] = [];
    let changed = false;
    for (const request of requests) {
      const bodies = await request;
      if (listFolder !== folder) return;
      for (const [uid, row] of bodies) {
        const at = positions.get(uid);
        if (at === undefined) continue;
        const entry = ovkEmails.value[at];
        if (hasBody(entry)) continue;
        const content = storedContent({ ...row });
        if (!content) {
          if (isUnsyncedShare(row.headersJson)) stale.push(uid);
          continue;
        }
        entry.html = content.htmlBody;
        entry.text = content.textBody;
        if (!entry.attachments?.length) entry.attachments = content.attachments;
        for (const key of [
          "headers",
          "messageId",
          "references",
          "syncRequest",
          "iCalendarRequest",
          "smime",
        ] as const) {
          if (entry[key] === undefined && content[key] !== undefined)
            Object.assign(entry, { [key]: content[key] });
        }
        changed = true;
      }
    }
    if (changed) commitList();
    if (stale.length > 0) {
      // The next click will re-fetch them with their share request.
      await bodyDeleteBatch(OVK_ACCOUNT, folder, stale).catch(() => 0);
    }
  }

  function isUnsyncedShare(headersJson: string | undefined): boolean {
    try {
      const stored = JSON.parse(headersJson ?? "null") as {
        attachments?: Array<{ type?: string }>;
        syncRequest?: unknown;
      } | null;
      return (
        !!stored?.attachments?.some((a) => SHARE_TYPES.has(a.type ?? "")) && !stored.syncRequest
      );
    } catch {
      return false;
    }
  }

  // ---- selection
  function selectEmail(uid: string | null, folder?: string): void {
    selectedEmailUid.value = uid;
    selectedEmailFolder.value = uid === null ? null : (folder ?? currentFolder.value);
    bumpSelection();
  }

  function setSelected(uids: Iterable<string>): void {
    selectedIds.value = new Set(uids);
    bumpSelection();
  }

  function toggleSelect(uid: string): void {
    const next = new Set(selectedIds.value);
    if (next.has(uid)) next.delete(uid);
    else next.add(uid);
    setSelected(next);
  }

  const selectAll = () => setSelected(emails.value.map((e) => e.uid));
  const deselectAll = () => setSelected([]);

  function getSelectedByFolder(): Map<string, string[]> {
    const out = new Map<string, string[]>();
    const add = (folder: string, uid: string) => {
      const list = out.get(folder);
      if (list) list.push(uid);
      else out.set(folder, [uid]);
    };
    if (searchState.active) {
      for (const hit of searchState.results)
        if (selectedIds.value.has(hit.uid)) add(hit.mailbox, hit.uid);
    } else {
      for (const uid of selectedIds.value) add(currentFolder.value, uid);
    }
    return out;
  }

  // ---- content of one message
  function updateEmailInStore(folder: string, uid: string, content: Partial<MailEntry>): void {
    if (searchState.active) {
      searchContents.value = { ...searchContents.value, [contentKey(folder, uid)]: content };
    }
    const list = isImapFolder(folder) && isImapOn() ? imapList()!.value : ovkEmails.value;
    const at = list.findIndex((e) => e.uid === uid && e.folder === folder);
    if (at < 0) return;
    const entry = { ...list[at] };
    if (content.html !== undefined) entry.html = content.html;
    if (content.text !== undefined) entry.text = content.text;
    if (content.attachments?.length) entry.attachments = content.attachments;
    for (const key of ["headers", "subject", "syncRequest", "iCalendarRequest", "smime"] as const)
      if (content[key] !== undefined) Object.assign(entry, { [key]: content[key] });
    for (const key of ["from", "to", "cc", "bcc"] as const)
      if (!entry[key] && content[key]) entry[key] = content[key];
    list[at] = entry;
    if (list === ovkEmails.value) commitList();
    else imapList()!.value = list.slice();
  }

  function loadEmailContent(folder: string, uid: string): Promise<void> {
    const key = contentKey(folder, uid);
    const running = inFlightContent.get(key);
    if (running) return running;
    const load = (
      isImapFolder(folder) ? loadImapContent(folder, uid) : loadServerContent(folder, uid)
    )
      .catch((err) => {
        error.value = messageOf(err, "Failed to load email");
        if (!isImapFolder(folder)) kickHeartbeat("loadEmailContent failed");
      })
      .finally(() => inFlightContent.delete(key));
    inFlightContent.set(key, load);
    return load;
  }

  async function loadImapContent(folder: string, uid: string): Promise<void> {
    const detail = await imapApi.getMessage(
      accountIdForFolder(folder),
      mailboxForFolder(folder),
      uid,
    );
    const content = imapContent(detail);
    if (searchState.active) {
      updateEmailInStore(folder, uid, content);
      return;
    }
    if (selectedEmailUid.value !== uid || selectedEmailFolder.value !== folder) return;
    updateEmailInStore(folder, uid, content);
    const list = imapList()?.value;
    const entry = list?.find((e) => e.uid === uid);
    if (entry && !entry.flags.includes("Seen")) {
      entry.flags = [...entry.flags, "Seen"];
      entry.read = true;
      imapList()!.value = list!.slice();
    }
  }

  async function loadServerContent(folder: string, uid: string): Promise<void> {
    const web = !isDesktopMode();
    if (web && cache.isCacheReady()) {
      const cached = (await cache.getCachedEmailContent(folder, uid).catch(() => null)) as {
        html?: string;
        text?: string;
        attachments?: MailEntry["attachments"];
      } | null;
      if (cached && (cached.html || cached.text)) {
        updateEmailInStore(folder, uid, cached);
        if (offlineMode.value) return;
      } else if (offlineMode.value) {
        error.value = "Email content not available offline";
        return;
      }
    } else if (web && offlineMode.value) {
      error.value = "Email content not available offline";
      return;
    }
    const content = contentOf(await getEmail(folder, uid));
    updateEmailInStore(folder, uid, content);
    if (web && cache.isCacheReady()) {
      cache
        .cacheEmailContent(folder, uid, content)
        .catch((err) => console.warn("[Mail Store] storing the body failed:", err));
    }
  }

  // ---- live updates
  function applyMailboxUpdate(folder: string, update: MailboxUpdate): void {
    try {
      writeThrough(folder, update);
    } catch (err) {
      console.warn("[Mail Store] cache write of a live update failed:", err);
    }
    live.queue(folder, update);
  }

  /** The caches follow a live change at once; the list follows on the next frame. */
  function writeThrough(folder: string, update: MailboxUpdate): void {
    const server = !isImapFolder(folder) && !isLocalFolder(folder);
    if (update.mode === "removed" && !isImapFolder(folder) && /^\d+$/.test(update.uid))
      loadMailMirror()
        .then((m) => m.deleteUids(folder, [update.uid]))
        .catch(() => undefined);
    if (!server || !cache.isCacheReady()) return;
    const web = !isDesktopMode();
    if (update.mode === "added") {
      const row = update.email as unknown as CachedEmail;
      cache.cacheEmails(folder, [row]).catch(() => undefined);
      if (web) cache.indexEmails(folder, [row]);
    } else if (update.mode === "removed") {
      cache.removeCachedEmail(folder, update.uid).catch(() => undefined);
    } else if (update.mode === "updated") {
      const { flags } = update;
      cache
        .updateCachedEmail(folder, update.uid, {
          flags,
          read: flags.includes("Seen"),
          flagged: flags.includes("Flagged"),
        })
        .catch(() => undefined);
      if (web) cache.updateIndexFlags(folder, update.uid, flags);
    }
  }

  function pruneFolderUidsLocal(folder: string, uids: string[]): void {
    const gone = tombstones.get(folder) ?? new Set<string>();
    tombstones.set(folder, gone);
    for (const uid of uids) {
      gone.add(uid);
      live.queue(folder, { mode: "removed", uid });
      cache.removeCachedEmail(folder, uid).catch(() => undefined);
    }
    removeFromLocalIndexBatch(folder, uids);
  }

  function registerPendingUidSwap(
    folder: string,
    oldUid: string,
    newUid: string,
    { fromFolder, body }: { fromFolder: string; body?: Partial<MailEntry> },
  ): void {
    const swaps = pendingSwaps.get(folder) ?? new Map<string, PendingSwap>();
    pendingSwaps.set(folder, swaps);
    swaps.set(newUid, { fromUID: oldUid, fromFolder, body });
  }

  function findMailboxCount(folder: string): number {
    return findNode(mailboxes.value, folder)?.messages ?? 0;
  }

  function adjustCount(folder: string, delta: number): void {
    const node = findNode(mailboxes.value, folder);
    if (node) node.messages = Math.max(0, node.messages + delta);
  }

  // ---- bulk actions
  const bulk = createBulkActions({
    emails: () => emails.value,
    ovkList: () => ovkEmails.value,
    listFolder: () => listFolder,
    setOvkList,
    commitList,
    imapList,
    isImapOn,
    currentFolder: () => currentFolder.value,
    openUid: () => selectedEmailUid.value,
    openFolder: () => selectedEmailFolder.value,
    selectEmail,
    getSelectedByFolder,
    clearSelection: () => {
      selectedIds.value = new Set();
      bumpSelection();
    },
    unselect: (gone) => {
      selectedIds.value = new Set([...selectedIds.value].filter((uid) => !gone.has(uid)));
    },
    dropFromThreads: (gone) => {
      conversationThreads.value = conversationThreads.value.filter(
        (t) => !(t.emails as MailEntry[] | undefined)?.every((e) => gone.has(e.uid)),
      );
    },
    syncGuard,
    setError: (text) => {
      // Cleared first, so a repeated failure still shows as a new one to
      // whoever watches the error (the offline journal does).
      error.value = null;
      error.value = text;
    },
    confirmSuppressed: () => bulkConfirmSuppressed.value,
    adjustCount,
  });
  const { dropFromList } = bulk;

  // ---- conversation mode
  async function loadSentList(): Promise<void> {
    if (sentLoaded) return;
    sentLoaded = true;
    try {
      sentList = await getEmails(sentBox(), { from: 0, till: SENT_PAGE_END });
    } catch (err) {
      console.warn("[Mail Store] sent folder not read:", err);
      sentList = [];
    }
  }

  function rebuildThreads(): void {
    if (!conversationMode.value) {
      conversationThreads.value = [];
      return;
    }
    const all = currentFolder.value === sentBox() ? emails.value : [...emails.value, ...sentList];
    try {
      conversationThreads.value = buildThreads<Array<Record<string, unknown>>>(all);
    } catch (err) {
      console.error("[Mail Store] threading failed:", err);
      conversationThreads.value = [];
    }
  }

  watch(emails, () => {
    if (conversationMode.value) rebuildThreads();
  });

  async function toggleConversationMode(): Promise<void> {
    conversationMode.value = !conversationMode.value;
    selectedThreadId.value = null;
    if (conversationMode.value) await loadSentList();
    rebuildThreads();
  }

  function selectThread(id: string | null): void {
    selectedThreadId.value = id;
    selectEmail(null);
    const members = (selectedThread.value?.emails as MailEntry[] | undefined) ?? [];
    const last = members[members.length - 1];
    if (last) void loadThreadEmailContent(last.folder, last.uid);
  }

  // A card opened while its read is under way waits for that read.
  function loadThreadEmailContent(folder: string, uid: string): Promise<void> {
    const key = contentKey(folder, uid);
    if (threadEmailContents.value[key]) return Promise.resolve();
    const running = inFlightThreadContent.get(key);
    if (running) return running;
    const read = readThreadEmailContent(folder, uid, key).finally(() =>
      inFlightThreadContent.delete(key),
    );
    inFlightThreadContent.set(key, read);
    return read;
  }

  async function readThreadEmailContent(folder: string, uid: string, key: string): Promise<void> {
    try {
      const content = isImapFolder(folder)
        ? imapContent(
            await imapApi.getMessage(accountIdForFolder(folder), mailboxForFolder(folder), uid),
          )
        : contentOf(await getEmail(folder, uid));
      threadEmailContents.value = { ...threadEmailContents.value, [key]: content };
    } catch (err) {
      error.value = messageOf(err, "Failed to load email");
    }
  }

  // ---- server events, the sign-in sweep and the sync for search
  const server: ServerEventsHandle = installServerEvents({
    currentFolder: () => currentFolder.value,
    listFolder: () => listFolder,
    list: () => ovkEmails.value,
    commit: commitList,
    queue: (folder, update) => live.queue(folder, update),
    apply: applyMailboxUpdate,
    syncGuard,
    loadEmailContent,
    clearTombstones: (folder) => tombstones.delete(folder),
    dropServerEntry: (folder, uid) => {
      dropFromList(folder, [uid]);
    },
    mergeBody: (folder, uid, content) => updateEmailInStore(folder, uid, content),
    pushFeed: (entry) => {
      ovkInboundFeed.value = [entry, ...ovkInboundFeed.value].slice(0, 200);
      ovkInboundFeedTick.value += 1;
    },
  });

  function syncAllCachedFolders(): Promise<void> {
    return runSignInSweep({
      tree: () => mailboxes.value,
      currentFolder: () => currentFolder.value,
      listFolder: () => listFolder,
      list: () => ovkEmails.value,
      commit: commitList,
      setStatus: (status) => (syncStatus.value = status),
      rerun: (folder) => server.backgroundSync(folder),
      drop: (folder, uids) => {
        if (listFolder === folder) dropFromList(folder, uids);
      },
    });
  }

  function syncFolderForSearch(folder: string): Promise<boolean> {
    return syncFolderForSearchRun(folder, (from, uids) => {
      if (listFolder === from) dropFromList(from, uids);
    });
  }

  // ---- reset at logout
  function $reset(): void {
    if (loadMoreTimer !== null) clearTimeout(loadMoreTimer);
    loadMoreTimer = null;
    live.clear();
    mailboxes.value = [];
    setOvkList([], "");
    listFolder = "";
    currentFolder.value = "INBOX";
    ovkInboundFeed.value = [];
    selectedIds.value = new Set();
    selectedEmailUid.value = null;
    selectedEmailFolder.value = null;
    hoveredEmailUid.value = null;
    loading.value = false;
    error.value = null;
    encryptedMailboxError.value = false;
    syncStatus.value = "idle";
    cacheMode.value = false;
    cachedEmailCount.value = 0;
    totalEmailCount.value = 0;
    searchContents.value = {};
    conversationMode.value = false;
    conversationThreads.value = [];
    selectedThreadId.value = null;
    threadEmailContents.value = {};
    sentList = [];
    sentLoaded = false;
    pendingSwaps.clear();
    tombstones.clear();
    inFlightContent.clear();
    inFlightThreadContent.clear();
    server.reset();
    cache.clearSessionSyncTracking();
  }

  return {
    mailboxes,
    currentFolder,
    ovkEmails,
    emails,
    ovkInboundFeed,
    ovkInboundFeedTick,
    selectedIds,
    checkboxCount,
    hasCheckbox,
    selectedEmails,
    selectedEmailUid,
    selectedEmailFolder,
    selectionEpoch,
    hoveredEmailUid,
    selectedEmail,
    loading,
    error,
    encryptedMailboxError,
    syncStatus,
    cacheMode,
    cachedEmailCount,
    totalEmailCount,
    unreadCount,
    currentMailbox,
    conversationMode,
    conversationThreads,
    selectedThreadId,
    selectedThread,
    threadEmailContents,
    bulkConfirmSuppressed,
    registerImapSource,
    loadMailboxes,
    loadEmails,
    loadMore,
    selectEmail,
    loadEmailContent,
    toggleSelect,
    selectAll,
    setSelected,
    deselectAll,
    getSelectedByFolder,
    applyMailboxUpdate,
    pruneFolderUidsLocal,
    registerPendingUidSwap,
    findMailboxCount,
    commitLists,
    markSelectedAsRead: bulk.markSelectedAsRead,
    markSelectedAsUnread: bulk.markSelectedAsUnread,
    deleteSelected: bulk.deleteSelected,
    deleteEmails: bulk.deleteEmails,
    moveSelected: bulk.moveSelected,
    toggleFlagged: bulk.toggleFlagged,
    toggleLabel: bulk.toggleLabel,
    toggleConversationMode,
    selectThread,
    loadThreadEmailContent,
    rebuildThreads,
    hydrateOvkBodiesFromCache,
    registerAsyncHandlers: server.register,
    syncAllCachedFolders,
    syncFolderForSearch,
    flushLiveUpdates: live.flush,
    $reset,
  };
});

registerCleanup("mailStore", () => useMailStore().$reset());
