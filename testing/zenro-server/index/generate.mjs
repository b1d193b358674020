// Builds the server-built mail index files the test server serves: mail.db
// as the indexing program writes it now, the copies of older versions that
// the front end must reject, and a file too small to be one.
//
//   node testing/zenro-server/index/generate.mjs
//
// The stock sql.js has FTS3/FTS4 but not FTS5, so the full-text table is FTS4.

import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "../../../web/package.json"));
const initSqlJs = require("sql.js");

const MAIL_COLUMNS = [
  "mailbox",
  "uid",
  "date",
  "subject",
  "sender",
  "recipient",
  "cc",
  "attachments",
  "flags",
  "size",
  "body",
  "attachment_content",
];

// [mailbox, uid, date, subject, sender, recipient, cc, attachments, flags, size, body,
//  attachment content]; attachments rows follow from the names and contents.
const MESSAGES = [
  [
    "INBOX",
    1,
    1767999000,
    "Quarterly report",
    "Bob Second <bob.second@example.test>",
    "ann@example.test",
    "team@example.test",
    "Report.PDF",
    "Seen $HasAttachment",
    20480,
    "The figures for the third quarter are attached.",
    "Revenue grew by twelve percent",
  ],
  [
    "INBOX",
    2,
    1768300000,
    "Lunch on Friday?",
    "carl@example.test",
    "ann@example.test",
    "",
    "",
    "",
    812,
    "Shall we try the new place?",
    "",
  ],
  [
    "INBOX",
    3,
    "2026-01-12T08:00:00Z",
    "Budget draft",
    "dora@example.test",
    "ann@example.test",
    "",
    "budget.v2.xlsx; notes.txt",
    "S.F.................",
    "4096",
    "Second version of the budget.",
    "travel 4000 hardware 9000",
  ],
  [
    "Sent Items",
    4,
    0,
    "Re: meeting notes",
    "ann@example.test",
    "bob.second@example.test",
    "",
    "",
    "Seen,Flagged,$Label2",
    "not a number",
    "Notes from the subject meeting.",
    "",
  ],
  [
    "Archive",
    5,
    1262304000,
    "",
    "erin@example.test",
    "ann@example.test",
    "",
    "scan.pdf",
    "Seen",
    99000,
    "",
    "Scanned contract signed by both parties",
  ],
];

/** @param {string} name */
const extension = (name) => (name.includes(".") ? name.slice(name.lastIndexOf(".") + 1) : "");

/**
 * @param {{ mailColumns?: string[], mailbox?: (m: string) => string | null,
 *   flags?: (f: string | number) => string | number, attachmentContent?: boolean }} [variant]
 */
async function build(variant = {}) {
  const SQL = await initSqlJs();
  const db = new SQL.Database();
  const columns = variant.mailColumns ?? MAIL_COLUMNS;
  db.run(`CREATE VIRTUAL TABLE mail USING fts4(${columns.join(", ")})`);
  const content = variant.attachmentContent !== false;
  db.run(
    `CREATE TABLE attachments (mailbox TEXT, uid INTEGER, filename TEXT, extension TEXT${content ? ", content TEXT" : ""})`,
  );
  for (const row of MESSAGES) {
    /** @type {Record<string, unknown>} */
    const record = Object.fromEntries(MAIL_COLUMNS.map((name, i) => [name, row[i]]));
    record.mailbox = variant.mailbox ? variant.mailbox(String(record.mailbox)) : record.mailbox;
    record.flags = variant.flags
      ? variant.flags(/** @type {string} */ (record.flags))
      : record.flags;
    db.run(
      `INSERT INTO mail (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")})`,
      columns.map((name) => record[name]),
    );
    const names = String(row[7])
      .split(/[,;]/)
      .map((n) => n.trim())
      .filter(Boolean);
    for (const name of names) {
      const values = [row[0], row[1], name, extension(name).toLowerCase()];
      if (content) values.push(name === names[0] ? row[11] : "");
      db.run(`INSERT INTO attachments VALUES (${values.map(() => "?").join(", ")})`, values);
    }
  }
  const bytes = db.export();
  db.close();
  return bytes;
}

const files = {
  "mail.db": await build(),
  // Older indexing programs: positional flags with "_" for an unset flag,
  // no size column, rows without a mailbox, attachments without their text.
  "mail-old-flags.db": await build({
    flags: (f) => (f === "Seen $HasAttachment" ? "S___________________" : f),
  }),
  "mail-no-size.db": await build({ mailColumns: MAIL_COLUMNS.filter((c) => c !== "size") }),
  "mail-no-mailbox.db": await build({ mailbox: (m) => (m === "Archive" ? null : m) }),
  "mail-no-content.db": await build({ attachmentContent: false }),
  "tiny.db": new TextEncoder().encode("SQLite format 3\0too short"),
};
for (const [name, bytes] of Object.entries(files)) writeFileSync(join(here, name), bytes);
console.log(`wrote ${Object.keys(files).join(", ")}`);
