// The contacts index's one table: a full-text (FTS4) table of contact rows.
// Every value reaches SQL as a bound parameter.

import type { SqlValue } from "../../mail/localindex/columns";
import type { SqlDatabase } from "../../mail/localindex/sqlJs";

export interface ContactsIndexRow {
  mailbox: string;
  uid: number;
  date: number;
  type: string;
  fullName: string;
  firstName: string;
  lastName: string;
  emails: string;
  phones: string;
  organization: string;
  department: string;
  title: string;
  addresses: string;
  notes: string;
  birthday: string;
  website: string;
  members: string;
  flags: string;
  hasCertificate: boolean;
  certificate: string;
}

export const COLUMNS = [
  "mailbox",
  "uid",
  "date",
  "type",
  "fullName",
  "firstName",
  "lastName",
  "emails",
  "phones",
  "organization",
  "department",
  "title",
  "addresses",
  "notes",
  "birthday",
  "website",
  "members",
  "flags",
  "hasCertificate",
  "certificate",
] as const satisfies ReadonlyArray<keyof ContactsIndexRow>;

const NUMERIC = new Set<string>(["uid", "date", "hasCertificate"]);
export const USER_VERSION = 2;

export const CREATE_TABLE =
  "CREATE VIRTUAL TABLE contacts USING fts4(" +
  COLUMNS.map((c) => `${c} ${NUMERIC.has(c) ? "INTEGER" : "TEXT"}`).join(", ") +
  ")";

const INSERT = `INSERT INTO contacts (${COLUMNS.join(", ")}) VALUES (${COLUMNS.map(() => "?").join(", ")})`;

function query(db: SqlDatabase, sql: string, params: SqlValue[] = []): Record<string, SqlValue>[] {
  const statement = db.prepare(sql);
  try {
    statement.bind(params);
    const out: Record<string, SqlValue>[] = [];
    while (statement.step()) out.push(statement.getAsObject());
    return out;
  } finally {
    statement.free();
  }
}

/** Whether the database holds the table at the current user version. */
export function isUsable(db: SqlDatabase): boolean {
  try {
    const table = query(db, "SELECT 1 FROM sqlite_master WHERE name = 'contacts'");
    const version = Number(db.exec("PRAGMA user_version")[0]?.values[0]?.[0] ?? 0);
    return table.length > 0 && version >= USER_VERSION;
  } catch {
    return false;
  }
}

/** Gives a new database the table and the user version. */
export function createTable(db: SqlDatabase): void {
  db.run(CREATE_TABLE);
  db.run(`PRAGMA user_version = ${USER_VERSION}`);
}

const text = (value: unknown) => (value === null || value === undefined ? "" : String(value));

/** A row as the index's readers see it: numbers, a type, a boolean. */
export function readRow(raw: Record<string, unknown>): ContactsIndexRow {
  const row = Object.fromEntries(COLUMNS.map((c) => [c, text(raw[c])])) as Record<string, string>;
  return {
    ...(row as unknown as ContactsIndexRow),
    uid: Number(raw.uid) || 0,
    date: Number(raw.date) || 0,
    type: row.type || "person",
    hasCertificate: raw.hasCertificate === true || Number(raw.hasCertificate) === 1,
  };
}

type RowValues = Partial<ContactsIndexRow> | Record<string, unknown>;

function bindValues(row: RowValues): SqlValue[] {
  return COLUMNS.map((c) => {
    const value = (row as Record<string, unknown>)[c];
    if (c === "hasCertificate") return value === true || Number(value) === 1 ? 1 : 0;
    if (NUMERIC.has(c)) return Number(value) || 0;
    return text(value);
  });
}

/** Inserts one row; answers whether it went in (a failing row is skipped). */
export function insertRow(db: SqlDatabase, row: RowValues): boolean {
  try {
    db.run(INSERT, bindValues(row));
    return true;
  } catch (err) {
    console.error("[ContactsIndex] Row insert failed:", err);
    return false;
  }
}

export function deleteRows(db: SqlDatabase, mailbox: string, uid: number): number {
  // A server-built file may hold the uid as text.
  db.run("DELETE FROM contacts WHERE mailbox = ? AND CAST(uid AS INTEGER) = ?", [mailbox, uid]);
  return db.getRowsModified();
}

export function rowCount(db: SqlDatabase): number {
  return Number(query(db, "SELECT COUNT(*) AS n FROM contacts")[0]?.n ?? 0);
}

/** Per mailbox its uids, ascending. */
export function uidsByMailbox(db: SqlDatabase): Map<string, number[]> {
  const out = new Map<string, number[]>();
  for (const { mailbox, uid } of query(db, "SELECT mailbox, uid FROM contacts")) {
    const list = out.get(String(mailbox)) ?? [];
    list.push(Number(uid));
    out.set(String(mailbox), list);
  }
  for (const list of out.values()) list.sort((a, b) => a - b);
  return out;
}

export function matchRows(db: SqlDatabase, match: string, limit: number): ContactsIndexRow[] {
  return query(db, "SELECT * FROM contacts WHERE contacts MATCH ? LIMIT ?", [match, limit]).map(
    readRow,
  );
}

export function rowsOfMailbox(db: SqlDatabase, mailbox: string, limit: number): ContactsIndexRow[] {
  return query(db, "SELECT * FROM contacts WHERE mailbox = ? ORDER BY fullName LIMIT ?", [
    mailbox,
    limit,
  ]).map(readRow);
}
