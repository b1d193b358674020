// The server-built mail index at scale, for Node and Chromium alike: a
// 100,000-row FTS4 mail.db shaped like the server's, and one query per field
// mode as a user types it.
import type { SearchOptions } from "../../web/src/mail/localindex/queries";
import type { SqlDatabase, SqlJs } from "../../web/src/mail/localindex/sqlJs";

export const INDEX_ROWS = 100_000;

const WORDS = ["budget", "planning", "invoice", "meeting", "travel", "contract", "review"];
const MAILBOXES = ["INBOX", "Sent Items", "Archive/2024", "Archive/2025", "Projects"];

/** A mail.db of `rows` messages with an attachment on every fifth. */
export function buildMailIndex(SQL: SqlJs, rows = INDEX_ROWS): SqlDatabase {
  const db = new SQL.Database();
  db.run(
    "CREATE VIRTUAL TABLE mail USING fts4(mailbox, uid, date, subject, sender, recipient, cc, " +
      "attachments, flags, size, body, attachment_content)",
  );
  db.run(
    "CREATE TABLE attachments (mailbox TEXT, uid INTEGER, filename TEXT, extension TEXT, content TEXT)",
  );
  db.run("BEGIN");
  const mail = db.prepare("INSERT INTO mail VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  const attachment = db.prepare("INSERT INTO attachments VALUES (?, ?, ?, ?, ?)");
  for (let i = 0; i < rows; i++) {
    const word = WORDS[i % WORDS.length];
    const mailbox = MAILBOXES[i % MAILBOXES.length];
    const file = i % 5 === 0 ? `${word}-${i}.${i % 10 === 0 ? "pdf" : "xlsx"}` : "";
    mail.bind([
      mailbox,
      i + 1,
      1_700_000_000 + i * 60,
      `${word} notes ${i}`,
      `Sender ${i % 500} <sender${i % 500}@example.test>`,
      "ann@example.test",
      "",
      file,
      i % 3 ? "Seen" : "",
      2000 + i,
      `About the ${word} for week ${i % 52}; see the figures from team ${i % 40}.`,
      file ? `${word} totals ${i % 1000}` : "",
    ]);
    mail.step();
    if (file) {
      attachment.bind([
        mailbox,
        i + 1,
        file,
        file.slice(file.lastIndexOf(".") + 1),
        `${word} totals ${i % 1000}`,
      ]);
      attachment.step();
    }
  }
  mail.free();
  attachment.free();
  db.run("COMMIT");
  return db;
}

/** One query per field mode, with the limit the search panel asks for. */
export const FIELD_QUERIES: Array<[string, string, SearchOptions]> = [
  ["all fields", "budget figures", { limit: 500 }],
  ["Subject", "invoice", { field: "Subject", limit: 500 }],
  ["From", "sender42@example.test", { field: "From", limit: 500 }],
  ["To", "ann", { field: "To", limit: 500 }],
  ["Body", "week 7", { field: "Body", limit: 500 }],
  ["AttachmentName", "pdf", { field: "AttachmentName", limit: 500 }],
  ["Attachment", "travel totals 42", { field: "Attachment", limit: 500 }],
];
