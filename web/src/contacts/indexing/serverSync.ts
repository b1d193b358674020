// The incremental sync with the server: the search program is told the
// highest uid and all uids the index holds per mailbox and answers the rows
// added since and the uids deleted.

import { getZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { parseJsonText, reportMessage, runHelperTask } from "../../core/helperTask";
import type { ZENROElement } from "../../core/xml";
import type { SqlDatabase } from "../../mail/localindex/sqlJs";
import { downloadServerIndex } from "./serverFile";
import { becomeIndex, contactsIndexState, current, refreshCount, storeNow } from "./state";
import { deleteRows, insertRow, uidsByMailbox } from "./table";

const SYNC_TIMEOUT_MS = 30_000;
const COMMAND = "fetchContactsIndex";
const PROGRAM = "multimailboxsearch";

interface IndexChanges {
  added: Record<string, Array<Record<string, unknown>>>;
  deleted: Record<string, Array<number | string>>;
}

const record = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};

/** The changes a task event carries, or undefined when it is no answer of this command. */
function changesOf(el: ZENROElement): IndexChanges | undefined {
  const message = reportMessage(el);
  if (message?.type !== "contactsIndexData") return undefined;
  const data = record(parseJsonText(message.data));
  return {
    added: record(data.added) as IndexChanges["added"],
    deleted: record(data.deleted) as IndexChanges["deleted"],
  };
}

/** Starts the server task and waits for its answer (30 s at most). */
const fetchChanges = (param: Record<string, string>): Promise<IndexChanges> =>
  runHelperTask({
    program: PROGRAM,
    param,
    answerOf: changesOf,
    timeoutMs: SYNC_TIMEOUT_MS,
    timeoutMessage: `${COMMAND} timeout`,
  });

const uidList = (value: unknown): number[] =>
  (Array.isArray(value) ? value : String(value ?? "").split(","))
    .map((uid) => Number(uid))
    .filter((uid) => Number.isInteger(uid));

/** Applies the changes; answers whether any row changed. */
function applyChanges(db: SqlDatabase, changes: IndexChanges): boolean {
  let changed = false;
  for (const [mailbox, rows] of Object.entries(changes.added)) {
    for (const row of Array.isArray(rows) ? rows : []) {
      const uid = Number(row.uid);
      if (!Number.isInteger(uid)) continue;
      const box = typeof row.mailbox === "string" && row.mailbox ? row.mailbox : mailbox;
      deleteRows(db, box, uid);
      if (insertRow(db, { ...row, mailbox: box, uid })) changed = true;
    }
  }
  for (const [mailbox, uids] of Object.entries(changes.deleted)) {
    for (const uid of uidList(uids)) if (deleteRows(db, mailbox, uid) > 0) changed = true;
  }
  return changed;
}

/** The generation whose sync runs (-1: none); a close lets the next user sync at once. */
let syncing = -1;

/** One incremental sync; an empty index is downloaded again instead. */
export async function syncContactsIncremental(): Promise<void> {
  const generation = current.generation;
  if (!contactsIndexState.ready || !current.db || syncing === generation) return;
  syncing = generation;
  const stale = () => generation !== current.generation || !current.db;
  try {
    const uids = uidsByMailbox(current.db);
    if (!uids.size) {
      const db = await downloadServerIndex();
      if (!db) return;
      if (stale()) return db.close();
      becomeIndex(db);
      await storeNow();
      return;
    }
    const entries = [...uids];
    const changes = await fetchChanges({
      sessionid: getZENROClient().getSessionId(),
      command: COMMAND,
      sinceUID: entries.map(([mailbox, list]) => `${mailbox}:${list[list.length - 1]}`).join("|"),
      knownUIDs: entries.map(([mailbox, list]) => `${mailbox}:${list.join(",")}`).join("|"),
    });
    if (stale()) return;
    if (applyChanges(current.db, changes)) {
      refreshCount();
      await storeNow();
    }
    contactsIndexState.lastSyncTime = Date.now();
  } catch (err) {
    if (stale()) return;
    contactsIndexState.error = getErrorMessage(err);
    console.error("[ContactsIndex] Incremental sync failed:", err);
  } finally {
    if (syncing === generation) syncing = -1;
  }
}
