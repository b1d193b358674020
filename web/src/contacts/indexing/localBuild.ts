// Builds the contacts index from scratch in the page: every contact of every
// contact mailbox is read and turned into a row, for a server without the
// indexing program or an index the user wants rebuilt.

import { formRequestBody, getZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { loadSqlJs } from "../../mail/localindex/sqlJs";
import { contactRow, listedText, type ListedContact } from "./contactRow";
import { startLocalIncrementalSync } from "./localSync";
import { contactMailboxes, handleOf, openIndexHandle } from "./mailboxes";
import { becomeIndex, contactsIndexState, current, storeNow } from "./state";
import { createTable, insertRow, type ContactsIndexRow } from "./table";

export type BuildProgress = (done: number, total: number, text: string) => void;

export interface BuildResult {
  contactCount: number;
  mailboxCount: number;
}

const BROWSE_LAST = "999";

async function listContacts(mailbox: string): Promise<ListedContact[]> {
  const { data } = await getZENROClient().request("folderBrowse", {
    folder: handleOf(mailbox),
    requestBody: formRequestBody({
      xml: { node: "index", atts: { from: "0", till: BROWSE_LAST } },
    }),
  });
  return data
    .filter((el) => el._tagName === "folderReport" && /^\d+$/.test(String(el.UID ?? "")))
    .map((el) => ({
      mailbox,
      uid: Number(el.UID),
      subject: listedText(el, "Subject"),
      to: listedText(el, "E-To"),
    }));
}

async function readRow(listed: ListedContact): Promise<ContactsIndexRow | null> {
  try {
    const { data } = await getZENROClient().request("folderRead", {
      folder: handleOf(listed.mailbox),
      UID: String(listed.uid),
      totalSizeLimit: "100000",
    });
    return contactRow(listed, data);
  } catch (err) {
    console.error(`[ContactsIndex] Reading ${listed.mailbox}/${listed.uid} failed:`, err);
    return null;
  }
}

async function build(progress: BuildProgress): Promise<BuildResult> {
  const generation = current.generation;
  progress(0, 1, "Initializing sql.js…");
  const SQL = await loadSqlJs();
  progress(0, 1, "Discovering contact mailboxes…");
  const mailboxes = await contactMailboxes();
  if (!mailboxes.length) throw new Error("No IPF.Contact mailboxes found");
  const listed: ListedContact[] = [];
  let mailboxCount = 0;
  for (const mailbox of mailboxes) {
    if (!(await openIndexHandle(mailbox))) continue;
    listed.push(...(await listContacts(mailbox)));
    mailboxCount += 1;
  }
  const total = listed.length;
  if (!total) throw new Error("No contacts to index");
  progress(0, total, `Reading ${total} contacts…`);
  const rows: ContactsIndexRow[] = [];
  for (const [at, contact] of listed.entries()) {
    const row = await readRow(contact);
    if (row) rows.push(row);
    const done = at + 1;
    if (done % 5 === 0 || done === total) progress(done, total, `Indexed ${done} / ${total}`);
  }
  progress(total, total, "Saving to IndexedDB…");
  const db = new SQL.Database();
  createTable(db);
  const inserted = rows.filter((row) => insertRow(db, row)).length;
  if (generation !== current.generation) {
    db.close();
    throw new Error("The contacts index was closed during the build");
  }
  becomeIndex(db);
  await storeNow();
  void startLocalIncrementalSync().catch((err: unknown) =>
    console.error("[ContactsIndex] Following the contact folders failed:", err),
  );
  return { contactCount: inserted, mailboxCount };
}

/** Builds the index locally; refused while a start or another build runs. */
export async function buildLocalContactsIndex(
  progress: BuildProgress = () => {},
): Promise<BuildResult> {
  if (contactsIndexState.building) throw new Error("Build already in progress");
  contactsIndexState.building = true;
  const generation = current.generation;
  try {
    return await build(progress);
  } catch (err) {
    if (generation === current.generation) contactsIndexState.error = getErrorMessage(err);
    throw err;
  } finally {
    if (generation === current.generation) contactsIndexState.building = false;
  }
}
