// Journals the user's changes to server mail made through the mail store.
// The store reports a failure by setting its `error` (or, for flags and
// labels, by answering false) rather than by throwing: both leave the entry
// pending for the replay.
import { watch } from "vue";
import { isImapFolder } from "./folderKeys";
import {
  isReplayCall,
  journal,
  settle,
  type ActionCall,
  type JournalOp,
  type ObservableStore,
} from "./journal";

interface ListedMessage {
  uid: string;
  folder: string;
  flagged: boolean;
  flags: string[];
}

export interface ObservedMailStore extends ObservableStore {
  currentFolder: string;
  emails: ListedMessage[];
  error: string | null;
  getSelectedByFolder(): Map<string, string[]>;
}

type Mapping = (store: ObservedMailStore, args: unknown[]) => JournalOp[];

const str = (value: unknown): string => String(value);

// A selection made in search results spans folders: one entry per folder.
const perFolder = (
  store: ObservedMailStore,
  build: (folder: string, uids: string[]) => JournalOp,
): JournalOp[] =>
  [...store.getSelectedByFolder()]
    .filter(([, uids]) => uids.length > 0)
    .map(([folder, uids]) => build(folder, uids.map(str)));

const listed = (store: ObservedMailStore, folder: unknown, uid: unknown) =>
  store.emails.find((e) => e.uid === str(uid) && e.folder === str(folder));

const AFTER: Record<string, Mapping> = {
  markSelectedAsRead: (s) =>
    perFolder(s, (folder, uids) => ({ kind: "mark_read", args: { folder, uids, read: true } })),
  markSelectedAsUnread: (s) =>
    perFolder(s, (folder, uids) => ({ kind: "mark_read", args: { folder, uids, read: false } })),
  deleteSelected: (s) =>
    perFolder(s, (folder, uids) => ({ kind: "delete", args: { folder, uids } })),
  moveSelected: (s, [target]) =>
    typeof target === "string" && target !== ""
      ? perFolder(s, (from, uids) => ({ kind: "move", args: { from, to: target, uids } }))
      : [],
  deleteEmails: (s, [uids, folder]) => {
    const where = typeof folder === "string" && folder !== "" ? folder : s.currentFolder;
    if (!where || !Array.isArray(uids) || uids.length === 0) return [];
    return [{ kind: "delete", args: { folder: where, uids: uids.map(str) } }];
  },
};

const AT_ONCE: Record<string, Mapping> = {
  toggleFlagged: (s, [folder, uid]) => {
    const message = listed(s, folder, uid);
    if (!message) return [];
    return [{ kind: "flag", args: { folder, uid: str(uid), flagged: !message.flagged } }];
  },
  toggleLabel: (s, [folder, uid, label]) => {
    const message = listed(s, folder, uid);
    if (!message) return [];
    const change = message.flags.includes(str(label)) ? "remove" : "add";
    return [{ kind: "label", args: { folder, uid: str(uid), [change]: [str(label)] } }];
  },
};

function imapScoped(op: JournalOp): boolean {
  const scoped = ["folder", "from", "to"].some((key) => {
    const value = op.args[key];
    return typeof value === "string" && isImapFolder(value);
  });
  if (scoped)
    console.log(`[offline] mailObserver: skip ${op.kind} — IMAP folder not outbox-replayable`);
  return scoped;
}

/** Notes whether the action fails: it throws, sets the store's error, or answers false. */
function watchOutcome(store: ObservedMailStore, call: ActionCall, falseFails: boolean) {
  let failed = false;
  const stop = watch(
    () => store.error,
    (error) => {
      if (error) failed = true;
    },
    { flush: "sync" },
  );
  return new Promise<{ ok: boolean; result?: unknown }>((resolve) => {
    call.after((result) => {
      stop();
      resolve({ ok: !failed && !(falseFails && result === false), result });
    });
    call.onError(() => {
      stop();
      resolve({ ok: false });
    });
  });
}

const keptPending = (action: string) =>
  console.warn(`[offline] mailObserver: ${action} failed → outbox entry kept pending`);

function observe(store: ObservedMailStore, call: ActionCall): void {
  const own = (table: Record<string, Mapping>) =>
    Object.prototype.hasOwnProperty.call(table, call.name) ? table[call.name] : undefined;
  const atOnce = own(AT_ONCE) !== undefined;
  const mapping = own(AT_ONCE) ?? own(AFTER);
  if (!mapping || isReplayCall(call.args)) return;
  // Read now: the action clears the selection and changes the flags.
  const ops = mapping(store, call.args).filter((op) => !imapScoped(op));
  if (ops.length === 0) return;
  const baseTs = Date.now();
  const outcome = watchOutcome(store, call, atOnce);
  if (atOnce) {
    const ids = ops.map((op) => journal(op, baseTs));
    void outcome.then(({ ok }) => {
      if (ok) ids.forEach((id) => void settle(id));
      else keptPending(call.name);
    });
    return;
  }
  void outcome.then(({ ok, result }) => {
    if (ok && result === false) return;
    for (const op of ops) {
      const id = journal(op, baseTs);
      if (ok) void settle(id);
    }
    if (!ok) keptPending(call.name);
  });
}

/** Hooks the mail store's actions; answers how to unhook them, or null without hooks. */
export function attachMailObserver(store: ObservedMailStore): (() => void) | null {
  if (typeof store.$onAction !== "function") {
    console.warn("[offline] mailObserver: $onAction not present");
    return null;
  }
  return store.$onAction((call) => observe(store, call));
}
