// A contacts index as a large address book gives it: generated people in a
// few books, and 50 different search texts the address completion sends.
import { createTable, insertRow } from "../../web/src/contacts/indexing/table";
import type { SqlDatabase, SqlJs } from "../../web/src/mail/localindex/sqlJs";

export const INDEX_CONTACTS = 20_000;

const FIRST = [
  "Ada",
  "Bruno",
  "Chloe",
  "Dario",
  "Elena",
  "Farid",
  "Greta",
  "Hugo",
  "Ines",
  "Jonas",
];
const LAST = [
  "Moreau",
  "Keller",
  "Novak",
  "Silva",
  "Berg",
  "Costa",
  "Lund",
  "Meyer",
  "Rossi",
  "Weber",
];
const ORGS = ["Acme", "Globex", "Initech", "Umbrella", "Stark", "Wayne", "Hooli", "Vandelay"];
const BOOKS = ["Contacts", "Contacts/Work", "Clients", "Suppliers"];

/** The i-th contact's row; `notesBytes` of notes make the file as large as wanted. */
export function contactRowAt(i: number, notesBytes = 0) {
  const first = `${FIRST[i % FIRST.length]}${Math.floor(i / 100)}`;
  const last = LAST[Math.floor(i / FIRST.length) % LAST.length];
  const org = ORGS[i % ORGS.length];
  return {
    mailbox: BOOKS[i % BOOKS.length],
    uid: i + 1,
    date: 0,
    type: i % 50 === 0 ? "group" : "person",
    fullName: `${first} ${last}`,
    firstName: first,
    lastName: last,
    emails: `${first.toLowerCase()}.${last.toLowerCase()}@${org.toLowerCase()}.test`,
    phones: `+33 1 ${String(i).padStart(8, "0")}`,
    organization: org,
    department: i % 3 ? "Sales" : "Research",
    title: i % 7 ? "Engineer" : "Manager",
    addresses: `${i} Main Street, Town ${i % 40}`,
    notes: notesBytes ? "met at the fair; ".repeat(Math.ceil(notesBytes / 17)) : "",
    birthday: "",
    website: "",
    members: "",
    flags: "",
    hasCertificate: i % 11 === 0,
    certificate: "",
  };
}

export function buildContactsIndex(SQL: SqlJs, rows = INDEX_CONTACTS, notesBytes = 0): SqlDatabase {
  const db = new SQL.Database();
  createTable(db);
  db.run("BEGIN");
  for (let i = 0; i < rows; i++) insertRow(db, contactRowAt(i, notesBytes));
  db.run("COMMIT");
  return db;
}

/** 50 different texts: names, name parts with a field, organizations, addresses. */
export const SEARCH_TEXTS: Array<[string, string | undefined]> = [
  ...FIRST.map((f, i) => [`${f}${i * 7}`, undefined] as [string, undefined]),
  ...LAST.map((l) => [l, undefined] as [string, undefined]),
  ...ORGS.map((o) => [o, "org"] as [string, string]),
  ...FIRST.map((f, i) => [`${f}${i * 3} ${LAST[i]}`, "name"] as [string, string]),
  ...LAST.slice(0, 6).map(
    (l, i) => [`${l.toLowerCase()}@${ORGS[i].toLowerCase()}.test`, "email"] as [string, string],
  ),
  ["Research Manager", undefined],
  ["Town 17", "address"],
  ["nobody", undefined],
  ["Sales", "department"],
  ["Engineer", "title"],
  ["Main Street 4242", undefined],
];
