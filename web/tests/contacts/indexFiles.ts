import { readCopy, writeCopy } from "../../src/mail/localindex/localCopy";
import {
  createTable,
  insertRow,
  readRow,
  type ContactsIndexRow,
} from "../../src/contacts/indexing/table";
import { nodeSqlJs } from "../helpers/sqlJsNode";

/** A row with every field empty but those given. */
export const indexRow = (fields: Partial<ContactsIndexRow>): ContactsIndexRow => ({
  mailbox: "Contacts",
  uid: 1,
  date: 0,
  type: "person",
  fullName: "",
  firstName: "",
  lastName: "",
  emails: "",
  phones: "",
  organization: "",
  department: "",
  title: "",
  addresses: "",
  notes: "",
  birthday: "",
  website: "",
  members: "",
  flags: "",
  hasCertificate: false,
  certificate: "",
  ...fields,
});

/** The bytes of an index holding `rows`, at `version`. */
export async function indexBytes(rows: ContactsIndexRow[], version = 2): Promise<Uint8Array> {
  const SQL = await nodeSqlJs();
  const db = new SQL.Database();
  try {
    createTable(db);
    db.run(`PRAGMA user_version = ${version}`);
    for (const row of rows) insertRow(db, row);
    return db.export();
  } finally {
    db.close();
  }
}

/** Puts a stored copy of the index holding `rows` in IndexedDB for `user`. */
export async function storeIndexCopy(user: string, rows: ContactsIndexRow[], version = 2) {
  await writeCopy(user, await indexBytes(rows, version), "contacts.db");
}

/** The rows of the stored copy of `user` (null without one). */
export async function storedIndexRows(user: string): Promise<ContactsIndexRow[] | null> {
  const bytes = await readCopy(user, "contacts.db");
  if (!bytes) return null;
  const SQL = await nodeSqlJs();
  const db = new SQL.Database(bytes);
  try {
    const [result] = db.exec("SELECT * FROM contacts ORDER BY mailbox, uid");
    return (result?.values ?? []).map((values) =>
      readRow(Object.fromEntries(result.columns.map((c, i) => [c, values[i]]))),
    );
  } finally {
    db.close();
  }
}
