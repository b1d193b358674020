// Follows the contact folders between syncs: each mailbox's own handle
// reports added, changed and removed contacts, whose rows change at once;
// the database is stored 2 s after the last change.

import { getZENROClient } from "../../core/client";
import type { ZENROElement } from "../../core/xml";
import {
  onMailboxModified,
  registerFolderSync,
  triggerFolderSync,
  type FolderChange,
} from "../../mail/events";
import { contactRow, listedText } from "./contactRow";
import { contactMailboxes, handleOf, openIndexHandle } from "./mailboxes";
import { current, refreshCount, scheduleStore } from "./state";
import { deleteRows, insertRow } from "./table";

let stops: Array<() => void> = [];
/** Bumped by every start and stop: an older start still opening handles gives up. */
let run = 0;

export function stopLocalIncrementalSync(): void {
  run += 1;
  for (const stop of stops) stop();
  stops = [];
}

async function readAgain(mailbox: string, change: FolderChange, generation: number) {
  const uid = Number(change.uid);
  if (!Number.isInteger(uid) || !current.db) return;
  deleteRows(current.db, mailbox, uid);
  const { data } = await getZENROClient().request("folderRead", {
    folder: handleOf(mailbox),
    UID: String(uid),
    totalSizeLimit: "100000",
  });
  if (generation !== current.generation || !current.db) return;
  const item = (change.data ?? {}) as ZENROElement;
  const row = contactRow(
    { mailbox, uid, subject: listedText(item, "Subject"), to: listedText(item, "E-To") },
    data,
  );
  // The report may have come twice: the later read replaces the earlier row.
  deleteRows(current.db, mailbox, uid);
  insertRow(current.db, row);
  refreshCount();
  scheduleStore();
}

function follow(mailbox: string, generation: number): () => void {
  const changed = (change: FolderChange) =>
    void readAgain(mailbox, change, generation).catch((err: unknown) =>
      console.error(`[ContactsIndex] Reading ${mailbox}/${change.uid} failed:`, err),
    );
  return registerFolderSync(handleOf(mailbox), mailbox, {
    onAdded: changed,
    onUpdated: changed,
    onRemoved: (uid) => {
      const n = Number(uid);
      if (!Number.isInteger(n) || !current.db) return;
      deleteRows(current.db, mailbox, n);
      refreshCount();
      scheduleStore();
    },
  });
}

/** Registers every contact mailbox for its folder reports (earlier registrations end first). */
export async function startLocalIncrementalSync(): Promise<void> {
  stopLocalIncrementalSync();
  const mine = run;
  const generation = current.generation;
  const mailboxes = await contactMailboxes();
  if (mine !== run) return;
  const followed: string[] = [];
  for (const mailbox of mailboxes) {
    const opened = await openIndexHandle(mailbox);
    if (mine !== run || generation !== current.generation) return;
    if (!opened) continue;
    stops.push(follow(mailbox, generation));
    followed.push(mailbox);
  }
  stops.push(
    onMailboxModified((mailbox) => {
      if (followed.includes(mailbox)) triggerFolderSync(handleOf(mailbox));
    }),
  );
}
