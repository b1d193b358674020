// The user's bulk actions on a selection: mark, delete, move, flag and label.
// The list changes at once; a failure puts back what the server did not take
// and sets a clear error text.
import type { Ref } from "vue";
import { appConfirm } from "../../app/widgets/confirm";
import {
  accountIdForFolder,
  isImapFolder,
  mailboxForFolder,
  OVK_ACCOUNT,
} from "../../offline/folderKeys";
import { bodyDeleteBatch } from "../../offline/store";
import { getStringPref } from "../../core/prefs";
import { deleteEmails as serverDelete, markAsRead, markAsUnread, moveEmails } from "../api/mailApi";
import { loadCacheDb } from "../cache";
import * as cache from "../cache/mailCache";
import { cancelAutoMarkAndSuppressNextTick, cancelPendingAutoMark } from "../events";
import { imapApi, type ImapMailbox } from "../imap";
import { useLabels } from "../labels";
import { removeFromLocalIndexBatch, updateFlagsInLocalIndex } from "../localindex";
import { removeFromSearchResults, searchState } from "../search";
import { loadMailMirror } from "../sync";
import * as texts from "./confirmTexts";
import type { SyncGuard } from "./guards";
import type { MailEntry } from "./types";

const IMAP_MOVE_CHUNK = 100;
const IMAP_MOVES_IN_FLIGHT = 2;

export const trashBox = () => getStringPref("TrashBox") || "Trash";

export interface BulkContext {
  emails: () => MailEntry[];
  ovkList: () => MailEntry[];
  listFolder: () => string;
  setOvkList: (rows: MailEntry[], folder: string) => void;
  commitList: () => void;
  imapList: () => Ref<MailEntry[]> | null;
  isImapOn: () => boolean;
  currentFolder: () => string;
  openUid: () => string | null;
  openFolder: () => string | null;
  selectEmail: (uid: string | null) => void;
  getSelectedByFolder: () => Map<string, string[]>;
  clearSelection: () => void;
  unselect: (gone: Set<string>) => void;
  dropFromThreads: (gone: Set<string>) => void;
  syncGuard: SyncGuard;
  setError: (text: string) => void;
  confirmSuppressed: () => boolean;
  adjustCount: (folder: string, delta: number) => void;
}

export function createBulkActions(ctx: BulkContext) {
  async function confirmBulk(
    count: number,
    text: string,
    { permanent = false } = {},
  ): Promise<boolean> {
    if (permanent) return appConfirm(text, { variant: "danger", okLabel: "Delete" });
    if (count === 1 || ctx.confirmSuppressed()) return true;
    return appConfirm(text);
  }

  function dropFromList(folder: string, uids: string[]): MailEntry[] {
    const gone = new Set(uids);
    removeFromSearchResults(folder, uids);
    const open = ctx.openUid();
    if (open !== null && gone.has(open)) ctx.selectEmail(null);
    if (isImapFolder(folder) && ctx.isImapOn()) {
      ctx.imapList()!.value = ctx.imapList()!.value.filter((e) => !gone.has(e.uid));
      return [];
    }
    if (ctx.listFolder() !== folder) return [];
    const removed = ctx.ovkList().filter((e) => gone.has(e.uid));
    ctx.setOvkList(
      ctx.ovkList().filter((e) => !gone.has(e.uid)),
      folder,
    );
    return removed;
  }

  function forgetServerMessages(folder: string, uids: string[]): void {
    for (const uid of uids) cache.removeCachedEmail(folder, uid).catch(() => undefined);
    removeFromLocalIndexBatch(folder, uids);
    bodyDeleteBatch(OVK_ACCOUNT, folder, uids).catch(() => 0);
  }

  /** Sets read state on listed and search entries; answers how to put them back. */
  function setReadLocally(byFolder: Map<string, string[]>, read: boolean): () => void {
    const undo: Array<() => void> = [];
    const apply = (entry: { flags: string[]; read: boolean }) => {
      const before = { flags: entry.flags, read: entry.read };
      entry.read = read;
      entry.flags = read
        ? Array.from(new Set([...entry.flags, "Seen"]))
        : entry.flags.filter((f) => f !== "Seen");
      undo.push(() => Object.assign(entry, before));
    };
    for (const [folder, uids] of byFolder) {
      const set = new Set(uids);
      for (const e of ctx.emails()) if (e.folder === folder && set.has(e.uid)) apply(e);
      for (const hit of searchState.results)
        if (hit.mailbox === folder && set.has(hit.uid)) apply(hit);
    }
    commitAll();
    return () => {
      undo.forEach((fn) => fn());
      commitAll();
    };
  }

  function commitAll(): void {
    ctx.commitList();
    const source = ctx.imapList();
    if (source) source.value = source.value.slice();
  }

  async function markSelected(read: boolean): Promise<void> {
    const byFolder = ctx.getSelectedByFolder();
    const count = Array.from(byFolder.values()).reduce((n, uids) => n + uids.length, 0);
    if (count === 0) return;
    if (!(await confirmBulk(count, texts.markQuestion(count, read)))) return;
    const undo = setReadLocally(byFolder, read);
    ctx.syncGuard.setAllOperation(true);
    try {
      for (const [folder, uids] of byFolder) {
        if (!read) {
          for (const uid of uids) {
            const open = uid === ctx.openUid() && folder === ctx.openFolder();
            if (open) cancelAutoMarkAndSuppressNextTick(folder, uid);
            else cancelPendingAutoMark(folder, uid);
          }
        }
        if (isImapFolder(folder)) {
          await imapApi.setFlagsBatch(
            accountIdForFolder(folder),
            mailboxForFolder(folder),
            uids,
            read ? ["Seen"] : [],
          );
        } else if (read) await markAsRead(folder, uids);
        else await markAsUnread(folder, uids);
      }
    } catch (err) {
      undo();
      ctx.setError(read ? "Failed to mark as read" : "Failed to mark as unread");
      console.error("[Mail Store] marking failed:", err);
    } finally {
      ctx.syncGuard.setAllOperation(false);
      ctx.clearSelection();
    }
  }

  const markSelectedAsRead = () => markSelected(true);
  const markSelectedAsUnread = () => markSelected(false);

  /** The trash mailbox of each IMAP account named. */
  async function imapTrashes(accounts: string[]): Promise<Map<string, texts.ImapTrash>> {
    const out = new Map<string, texts.ImapTrash>();
    for (const id of accounts) {
      try {
        const flat = (list: ImapMailbox[]): ImapMailbox[] =>
          list.flatMap((b) => [b, ...flat(b.children ?? [])]);
        const trash = flat(await imapApi.getMailboxes(id)).find((b) => b.mailbox_type === "trash");
        out.set(id, trash ? { path: trash.path, name: trash.name } : null);
      } catch {
        out.set(id, null);
      }
    }
    return out;
  }

  async function selectionQuestion(byFolder: Map<string, string[]>, count: number) {
    const folders = Array.from(byFolder.keys());
    const accounts = new Set(folders.filter(isImapFolder).map(accountIdForFolder));
    const trashes = await imapTrashes(Array.from(accounts));
    return texts.deleteQuestion(folders, count, trashBox(), trashes);
  }

  async function deleteImap(folder: string, uids: string[]): Promise<void> {
    dropFromList(folder, uids);
    const account = accountIdForFolder(folder);
    await imapApi.deleteMessagesBatch(account, mailboxForFolder(folder), uids);
    await bodyDeleteBatch(account, folder, uids).catch(() => 0);
  }

  async function deleteSelected(): Promise<void> {
    const byFolder = ctx.getSelectedByFolder();
    const count = Array.from(byFolder.values()).reduce((n, uids) => n + uids.length, 0);
    if (count === 0) return;
    const { text, permanent } = await selectionQuestion(byFolder, count);
    if (!(await confirmBulk(count, text, { permanent }))) return;
    ctx.syncGuard.setAllOperation(true);
    try {
      for (const [folder, uids] of byFolder) {
        if (isImapFolder(folder)) await deleteImap(folder, uids);
        else {
          dropFromList(folder, uids);
          await deleteOnServer(folder, uids);
        }
      }
    } catch (err) {
      ctx.setError("Failed to delete");
      console.error("[Mail Store] delete failed:", err);
    } finally {
      ctx.syncGuard.setAllOperation(false);
      ctx.clearSelection();
    }
  }

  async function deleteEmails(uids: string[], folder = ctx.currentFolder()): Promise<void> {
    if (uids.length === 0) return;
    let permanent: boolean;
    if (isImapFolder(folder)) {
      const trash = (await imapTrashes([accountIdForFolder(folder)])).get(
        accountIdForFolder(folder),
      );
      permanent = !trash || trash.path === mailboxForFolder(folder);
    } else permanent = folder === trashBox();
    if (permanent || uids.length >= 2) {
      const text = permanent
        ? texts.permanentQuestion(uids.length)
        : texts.trashQuestion(uids.length, trashBox());
      if (!(await confirmBulk(uids.length, text, { permanent }))) return;
    }
    const gone = new Set(uids);
    ctx.unselect(gone);
    try {
      if (isImapFolder(folder)) {
        await deleteImap(folder, uids);
        return;
      }
      ctx.dropFromThreads(gone);
      let removed: MailEntry[] = [];
      try {
        removed = dropFromList(folder, uids);
        await deleteOnServer(folder, uids);
      } catch (err) {
        if (ctx.listFolder() === folder && removed.length > 0)
          ctx.setOvkList([...removed, ...ctx.ovkList()], folder);
        throw err;
      }
    } catch (err) {
      ctx.setError("Failed to delete");
      console.error("[Mail Store] delete failed:", err);
    }
  }

  /** The server delete with its counters, after the list already dropped the messages. */
  async function deleteOnServer(folder: string, uids: string[]): Promise<void> {
    const trash = trashBox();
    ctx.adjustCount(folder, -uids.length);
    if (folder !== trash) ctx.adjustCount(trash, uids.length);
    try {
      await serverDelete(folder, uids);
    } catch (err) {
      ctx.adjustCount(folder, uids.length);
      if (folder !== trash) ctx.adjustCount(trash, -uids.length);
      throw err;
    }
    forgetServerMessages(folder, uids);
  }

  async function moveImap(folder: string, uids: string[], target: string): Promise<void> {
    const account = accountIdForFolder(folder);
    const mailbox = mailboxForFolder(folder);
    const chunks: string[][] = [];
    for (let i = 0; i < uids.length; i += IMAP_MOVE_CHUNK)
      chunks.push(uids.slice(i, i + IMAP_MOVE_CHUNK));
    let next = 0;
    const worker = async () => {
      while (next < chunks.length) {
        const chunk = chunks[next++];
        await imapApi.moveMessagesBatch(account, mailbox, chunk, mailboxForFolder(target));
        dropFromList(folder, chunk);
        await bodyDeleteBatch(account, folder, chunk).catch(() => 0);
      }
    };
    await Promise.all(Array.from({ length: IMAP_MOVES_IN_FLIGHT }, worker));
  }

  async function moveSelected(target: string): Promise<void> {
    const byFolder = ctx.getSelectedByFolder();
    const count = Array.from(byFolder.values()).reduce((n, uids) => n + uids.length, 0);
    if (count === 0) return;
    if (!(await confirmBulk(count, texts.moveQuestion(count, target)))) return;
    ctx.syncGuard.setAllOperation(true);
    try {
      for (const [folder, uids] of byFolder) {
        if (isImapFolder(folder)) {
          await moveImap(folder, uids, target);
          continue;
        }
        dropFromList(folder, uids);
        await moveEmails(folder, target, uids);
        forgetServerMessages(folder, uids);
      }
      loadMailMirror()
        .then((m) => m.requestMailSyncForFolder(target))
        .catch(() => undefined);
    } catch (err) {
      ctx.setError("Failed to move");
      console.error("[Mail Store] move failed:", err);
    } finally {
      ctx.syncGuard.setAllOperation(false);
      ctx.clearSelection();
    }
  }

  /** The listed entry and the search hit of a message, for an optimistic flag change. */
  function flagTargets(folder: string, uid: string) {
    const entry = ctx.emails().find((e) => e.uid === uid && e.folder === folder);
    const hit = searchState.results.find((r) => r.uid === uid && r.mailbox === folder);
    return [entry, hit].filter((x): x is NonNullable<typeof x> => !!x) as Array<{
      flags: string[];
      flagged: boolean;
      read: boolean;
    }>;
  }

  async function changeFlag(
    folder: string,
    uid: string,
    flag: string,
    send: (flags: string[], wasSet: boolean) => Promise<boolean>,
    failure: string,
  ): Promise<boolean> {
    const targets = flagTargets(folder, uid);
    const current = targets[0]?.flags ?? [];
    const wasSet = current.includes(flag);
    const flags = wasSet ? current.filter((f) => f !== flag) : [...current, flag];
    const before = targets.map((t) => ({ t, flags: t.flags, flagged: t.flagged }));
    for (const t of targets) {
      t.flags = flags;
      t.flagged = flags.includes("Flagged");
    }
    commitAll();
    let ok = false;
    try {
      ok = await send(flags, wasSet);
    } catch (err) {
      console.error("[Mail Store] flag change failed:", err);
    }
    if (!ok) {
      ctx.setError(failure);
      for (const { t, flags: f, flagged } of before) Object.assign(t, { flags: f, flagged });
      commitAll();
      return false;
    }
    void afterFlagChange(folder, uid, flags);
    return true;
  }

  async function afterFlagChange(folder: string, uid: string, flags: string[]): Promise<void> {
    try {
      const { dbUpdateFlags, dbRefreshEmailInUI } = await loadCacheDb();
      if (await dbUpdateFlags(folder, uid, flags)) {
        await dbRefreshEmailInUI(folder, uid, ctx.emails(), []);
        commitAll();
      }
    } catch (err) {
      console.warn("[Mail Store] search index flags not updated:", err);
    }
    if (!isImapFolder(folder))
      cache
        .updateCachedEmail(folder, uid, { flags, flagged: flags.includes("Flagged") })
        .catch(() => undefined);
    if (!isImapFolder(folder)) updateFlagsInLocalIndex(folder, uid, flags);
  }

  function toggleFlagged(folder: string, uid: string): Promise<boolean> {
    return changeFlag(
      folder,
      uid,
      "Flagged",
      async (flags, wasSet) => {
        if (isImapFolder(folder)) {
          await imapApi.setFlags(accountIdForFolder(folder), mailboxForFolder(folder), uid, flags);
          return true;
        }
        return useLabels().setMessageFlagged(folder, uid, !wasSet);
      },
      "Failed to toggle flag",
    );
  }

  function toggleLabel(folder: string, uid: string, flag: string): Promise<boolean> {
    return changeFlag(
      folder,
      uid,
      flag,
      (_flags, wasSet) => useLabels().toggleMessageLabel(folder, uid, flag, wasSet),
      "Failed to toggle label",
    );
  }

  return {
    dropFromList,
    markSelectedAsRead,
    markSelectedAsUnread,
    deleteSelected,
    deleteEmails,
    moveSelected,
    toggleFlagged,
    toggleLabel,
  };
}
