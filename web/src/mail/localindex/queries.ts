// The statements over the server-built index: full-text and field searches,
// attachment searches, flag searches, mailbox views, and the changes that
// keep it in step with the user's own flag changes and deletions. Every value
// is a bound parameter.

import { hitOfRow, type LocalSearchHit, type MailRow, type SqlValue } from "./columns";
import type { SqlDatabase } from "./sqlJs";

export type SearchField = "" | "Subject" | "From" | "To" | "Body" | "AttachmentName" | "Attachment";

export interface SearchOptions {
  limit?: number;
  field?: SearchField;
  mailboxes?: string[];
}

const COLUMNS = "mailbox, uid, date, subject, sender, recipient, cc, attachments, flags, size";
const FIELD_COLUMN: Partial<Record<SearchField, string>> = {
  Subject: "subject",
  From: "sender",
  To: "recipient",
  Body: "body",
};
const OPERATORS = new Set(["AND", "OR", "NOT", "NEAR"]);
export const DELETE_SLICE = 500;

// A flag test that also reads the positional code (20 or more characters
// without spaces or commas, the flag's letter at its position).
const POSITIONAL = "(length(flags) >= 20 AND instr(flags, ' ') = 0 AND instr(flags, ',') = 0)";
const hasFlag = (name: string, letter: string, position: number) =>
  `(CASE WHEN ${POSITIONAL} THEN substr(flags, ${position}, 1) = '${letter}' ` +
  `ELSE COALESCE(flags, '') LIKE '%${name}%' END)`;
const SEEN = hasFlag("Seen", "S", 1);
const FLAGGED = hasFlag("Flagged", "F", 3);

export function rows(db: SqlDatabase, sql: string, params: SqlValue[] = []): MailRow[] {
  const statement = db.prepare(sql);
  try {
    statement.bind(params);
    const out: MailRow[] = [];
    while (statement.step()) out.push(statement.getAsObject());
    return out;
  } finally {
    statement.free();
  }
}

const placeholders = (count: number) => Array.from({ length: count }, () => "?").join(", ");

/** The mailbox restriction: none for an empty list or one holding "$AllMail". */
function inMailboxes(mailboxes: string[] | undefined, column = "mailbox") {
  if (!mailboxes?.length || mailboxes.includes("$AllMail")) return { sql: "", params: [] };
  return { sql: ` AND ${column} IN (${placeholders(mailboxes.length)})`, params: mailboxes };
}

const limitClause = (limit?: number) => (limit && limit > 0 ? ` LIMIT ${Math.floor(limit)}` : "");

/** The query's words without the full-text syntax's characters and operators. */
export function tokens(query: string): string[] {
  return query
    .replace(/["*():]/g, " ")
    .split(/\s+/)
    .filter((word) => word && !OPERATORS.has(word.toUpperCase()));
}

function tableSql(db: SqlDatabase, name: string): string | null {
  const [row] = rows(db, "SELECT sql FROM sqlite_master WHERE name = ?", [name]);
  return row ? String(row.sql ?? "") : null;
}

function matchRows(db: SqlDatabase, expression: string, options: SearchOptions): MailRow[] {
  const scope = inMailboxes(options.mailboxes);
  return rows(
    db,
    `SELECT ${COLUMNS} FROM mail WHERE mail MATCH ?${scope.sql} ORDER BY date DESC${limitClause(options.limit)}`,
    [expression, ...scope.params],
  );
}

type Pair = { mailbox: string; uid: number };

/**
 * The `mail` rows of the pairs, in the pairs' order, up to the limit. Rows are
 * read per mailbox with one IN list of UIDs per slice, not one full-text
 * table scan per message.
 */
function rowsOf(db: SqlDatabase, pairs: Pair[], limit?: number): MailRow[] {
  const wanted = limit && limit > 0 ? pairs.slice(0, limit) : pairs;
  const byMailbox = new Map<string, number[]>();
  for (const { mailbox, uid } of wanted) {
    const uids = byMailbox.get(mailbox) ?? [];
    uids.push(uid);
    byMailbox.set(mailbox, uids);
  }
  const found = new Map<string, MailRow>();
  for (const [mailbox, uids] of byMailbox) {
    for (let at = 0; at < uids.length; at += DELETE_SLICE) {
      const slice = uids.slice(at, at + DELETE_SLICE);
      const sql = `SELECT ${COLUMNS} FROM mail WHERE mailbox = ? AND CAST(uid AS INTEGER) IN (${placeholders(slice.length)})`;
      for (const row of rows(db, sql, [mailbox, ...slice]))
        found.set(keyOf(row.mailbox, row.uid), row);
    }
  }
  return wanted
    .map((pair) => found.get(keyOf(pair.mailbox, pair.uid)))
    .filter((row): row is MailRow => row !== undefined);
}

const keyOf = (mailbox: SqlValue, uid: SqlValue) => `${String(mailbox)}:${Number(uid)}`;

function searchAttachmentNames(
  db: SqlDatabase,
  words: string[],
  options: SearchOptions,
): LocalSearchHit[] {
  const extensions = words.map((word) => word.toLowerCase());
  const pairs = new Map<string, Pair>();
  if (tableSql(db, "attachments") !== null) {
    const scope = inMailboxes(options.mailboxes);
    const found = rows(
      db,
      `SELECT mailbox, uid FROM attachments WHERE extension IN (${placeholders(extensions.length)})${scope.sql}`,
      [...extensions, ...scope.params],
    );
    for (const pair of found)
      pairs.set(keyOf(pair.mailbox, pair.uid), {
        mailbox: String(pair.mailbox),
        uid: Number(pair.uid),
      });
  }
  const hasExtension = (names: SqlValue) =>
    String(names ?? "")
      .split(/[,;]/)
      .some((name) => {
        const dot = name.lastIndexOf(".");
        return (
          dot >= 0 &&
          extensions.includes(
            name
              .slice(dot + 1)
              .trim()
              .toLowerCase(),
          )
        );
      });
  const expression = extensions.map((ext) => `attachments:${ext}`).join(" OR ");
  const seen = new Set<string>();
  const hits: LocalSearchHit[] = [];
  for (const row of matchRows(db, expression, options)) {
    const key = keyOf(row.mailbox, row.uid);
    if (seen.has(key) || !(pairs.has(key) || hasExtension(row.attachments))) continue;
    seen.add(key);
    hits.push(hitOfRow(row));
  }
  const rest = [...pairs].filter(([key]) => !seen.has(key)).map(([, pair]) => pair);
  const room = options.limit && options.limit > 0 ? options.limit - hits.length : undefined;
  if (room === undefined || room > 0) hits.push(...rowsOf(db, rest, room).map(hitOfRow));
  return hits;
}

/** LIKE's own wildcards in the user's text match themselves. */
const likePattern = (text: string) => "%" + text.replace(/[\\%_]/g, "\\$&") + "%";

function searchAttachmentContent(
  db: SqlDatabase,
  query: string,
  words: string[],
  options: SearchOptions,
  matches: Record<string, string[]>,
): LocalSearchHit[] {
  if (!/\bcontent\b/.test(tableSql(db, "attachments") ?? "")) {
    return matchRows(db, words.map((w) => `attachment_content:${w}`).join(" "), options).map(
      hitOfRow,
    );
  }
  const scope = inMailboxes(options.mailboxes);
  const found = rows(
    db,
    `SELECT mailbox, uid, filename FROM attachments WHERE content LIKE ? ESCAPE '\\'${scope.sql}`,
    [likePattern(query.toLowerCase()), ...scope.params],
  );
  const keys = new Map<string, Pair>();
  for (const row of found) {
    const key = keyOf(row.mailbox, row.uid);
    (matches[key] ??= []).push(String(row.filename ?? ""));
    keys.set(key, { mailbox: String(row.mailbox), uid: Number(row.uid) });
  }
  return rowsOf(db, [...keys.values()], options.limit).map(hitOfRow);
}

/**
 * Runs a search; attachment-content searches fill `contentMatches` with the
 * file names whose text matched, per "<mailbox>:<uid>".
 */
export function search(
  db: SqlDatabase,
  query: string,
  options: SearchOptions = {},
  contentMatches: Record<string, string[]> = {},
): LocalSearchHit[] {
  const words = tokens(query);
  if (!words.length) return [];
  const field = options.field ?? "";
  if (field === "AttachmentName") return searchAttachmentNames(db, words, options);
  if (field === "Attachment")
    return searchAttachmentContent(db, query, words, options, contentMatches);
  const column = FIELD_COLUMN[field];
  const expression = column ? words.map((w) => `${column}:${w}`).join(" ") : words.join(" ");
  return matchRows(db, expression, options).map(hitOfRow);
}

export function searchByFlags(
  db: SqlDatabase,
  wanted: { unread?: boolean; flagged?: boolean; hasAttachment?: boolean },
  mailboxes?: string[],
): LocalSearchHit[] {
  const conditions: string[] = [];
  if (wanted.unread) conditions.push(`NOT ${SEEN}`);
  if (wanted.flagged) conditions.push(FLAGGED);
  if (wanted.hasAttachment)
    conditions.push("(flags LIKE '%$HasAttachment%' OR COALESCE(attachments, '') != '')");
  if (!conditions.length) return [];
  const scope = inMailboxes(mailboxes);
  return rows(
    db,
    `SELECT ${COLUMNS} FROM mail WHERE ${conditions.join(" AND ")}${scope.sql} ORDER BY date DESC`,
    scope.params,
  ).map(hitOfRow);
}

/** The messages carrying a label flag, newest first. */
export function searchByLabel(
  db: SqlDatabase,
  flag: string,
  mailboxes?: string[],
): LocalSearchHit[] {
  const scope = inMailboxes(mailboxes);
  return rows(db, `SELECT ${COLUMNS} FROM mail WHERE flags LIKE ?${scope.sql} ORDER BY date DESC`, [
    `%${flag}%`,
    ...scope.params,
  ]).map(hitOfRow);
}

/** The flags as stored: a list sorted without "-" entries and repeats; a text as given. */
export function flagsText(flags: string[] | string): string {
  if (typeof flags === "string") return flags;
  return [...new Set(flags.filter((flag) => !flag.startsWith("-")))].sort().join(" ");
}

export function updateFlags(
  db: SqlDatabase,
  mailbox: string,
  uid: string | number,
  flags: string[] | string,
): void {
  db.run("UPDATE mail SET flags = ? WHERE mailbox = ? AND CAST(uid AS INTEGER) = ?", [
    flagsText(flags),
    mailbox,
    Number.parseInt(String(uid), 10),
  ]);
}

/** Deletes the messages' rows in slices; answers the number of slices. */
export function removeMessages(
  db: SqlDatabase,
  mailbox: string,
  uids: Array<string | number>,
): number {
  const numbers = uids
    .map((uid) => String(uid).trim())
    .filter((uid) => /^-?\d+$/.test(uid))
    .map(Number);
  let slices = 0;
  for (let at = 0; at < numbers.length; at += DELETE_SLICE) {
    const slice = numbers.slice(at, at + DELETE_SLICE);
    const list = placeholders(slice.length);
    db.run(`DELETE FROM mail WHERE mailbox = ? AND CAST(uid AS INTEGER) IN (${list})`, [
      mailbox,
      ...slice,
    ]);
    try {
      db.run(`DELETE FROM attachments WHERE mailbox = ? AND uid IN (${list})`, [mailbox, ...slice]);
    } catch {
      // An index without an attachments table has nothing more to drop.
    }
    slices += 1;
  }
  return slices;
}

export function rowCount(db: SqlDatabase): number {
  return Number(rows(db, "SELECT COUNT(*) AS n FROM mail")[0]?.n ?? 0);
}

export function mailboxCount(db: SqlDatabase, mailbox: string): number {
  return Number(rows(db, "SELECT COUNT(*) AS n FROM mail WHERE mailbox = ?", [mailbox])[0]?.n ?? 0);
}

export function mailboxPage(
  db: SqlDatabase,
  mailbox: string,
  offset = 0,
  limit = 100,
): LocalSearchHit[] {
  return rows(
    db,
    `SELECT ${COLUMNS} FROM mail WHERE mailbox = ? ORDER BY date DESC LIMIT ? OFFSET ?`,
    [mailbox, limit, offset],
  ).map(hitOfRow);
}

export function mailboxStats(
  db: SqlDatabase,
): Array<{ mailbox: string; total: number; unread: number }> {
  return rows(
    db,
    `SELECT mailbox, COUNT(*) AS total, SUM(CASE WHEN ${SEEN} THEN 0 ELSE 1 END) AS unread FROM mail GROUP BY mailbox ORDER BY mailbox`,
  ).map((row) => ({
    mailbox: String(row.mailbox),
    total: Number(row.total),
    unread: Number(row.unread),
  }));
}

export function unreadCount(db: SqlDatabase, mailbox: string): number {
  return Number(
    rows(db, `SELECT COUNT(*) AS n FROM mail WHERE mailbox = ? AND NOT ${SEEN}`, [mailbox])[0]?.n ??
      0,
  );
}

/** Why a stored copy was written by an older indexing program, or null when it is current. */
export function staleReason(db: SqlDatabase): string | null {
  if (rows(db, "SELECT 1 FROM mail WHERE mailbox IS NULL OR mailbox = '' LIMIT 1").length)
    return "rows without a mailbox";
  const [first] = rows(
    db,
    "SELECT flags FROM mail WHERE flags IS NOT NULL AND flags != '' LIMIT 1",
  );
  const flags = first ? String(first.flags) : "";
  if (flags.length >= 20 && !flags.includes(" ") && flags.includes("_")) return "old flag codes";
  if (!(tableSql(db, "mail") ?? "").includes("size")) return "no size column";
  if (!(tableSql(db, "attachments") ?? "").includes("content")) return "no attachment contents";
  return null;
}
