// The table of the files index: one full-text row per file or directory,
// paths without the leading "/", access list and locks as JSON texts. Every
// statement binds its values.

import type { SqlDatabase, SqlStatement } from "../../mail/localindex/sqlJs";
import type { SqlValue } from "../../mail/localindex/columns";

export const COLUMNS = [
  "path",
  "name",
  "extension",
  "is_directory",
  "size",
  "date_modified",
  "date_created",
  "acl",
  "access_key",
  "content_keywords",
  "parent_path",
  "locks",
] as const;

export const CREATE_TABLE =
  "CREATE VIRTUAL TABLE IF NOT EXISTS files USING fts4 (path, name, extension, is_directory, size, date_modified, date_created, acl, access_key, content_keywords, parent_path, locks)";

const DEFAULTS: Record<string, string> = { is_directory: "0", size: "0", acl: "[]", locks: "[]" };
const INSERT = `INSERT INTO files (${COLUMNS.join(", ")}) VALUES (${COLUMNS.map(() => "?").join(", ")})`;

export interface AclEntry {
  identity: string;
  rights: string;
}

export interface FilesIndexRow {
  path: string;
  name: string;
  extension: string;
  isDirectory: boolean;
  size: number;
  dateModified: string;
  dateCreated: string;
  acl: AclEntry[];
  accessKey: string;
  contentKeywords: string;
  parentPath: string;
  locks: string;
}

type Raw = Record<string, SqlValue>;

const text = (value: SqlValue | undefined) =>
  value === null || value === undefined ? "" : String(value);

/** A stored directory flag in any of its forms (1, "1", "true"). */
export const isDirectoryFlag = (value: unknown) =>
  value === true ||
  ["1", "true"].includes(
    String(value ?? "")
      .trim()
      .toLowerCase(),
  );

function parseAcl(value: SqlValue | undefined): AclEntry[] {
  try {
    const list = JSON.parse(text(value) || "[]") as unknown;
    return Array.isArray(list) ? (list as AclEntry[]) : [];
  } catch {
    return [];
  }
}

export function toRow(raw: Raw): FilesIndexRow {
  const size = Number(raw.size);
  return {
    path: text(raw.path),
    name: text(raw.name),
    extension: text(raw.extension),
    isDirectory: isDirectoryFlag(raw.is_directory),
    size: Number.isFinite(size) ? size : 0,
    dateModified: text(raw.date_modified),
    dateCreated: text(raw.date_created),
    acl: parseAcl(raw.acl),
    accessKey: text(raw.access_key),
    contentKeywords: text(raw.content_keywords),
    parentPath: text(raw.parent_path),
    locks: text(raw.locks) || "[]",
  };
}

function each(db: SqlDatabase, sql: string, params: SqlValue[], visit: (raw: Raw) => void) {
  const statement: SqlStatement = db.prepare(sql);
  try {
    statement.bind(params);
    while (statement.step()) visit(statement.getAsObject());
  } finally {
    statement.free();
  }
}

export function selectRows(db: SqlDatabase, where: string, params: SqlValue[] = []) {
  const rows: FilesIndexRow[] = [];
  each(db, `SELECT ${COLUMNS.join(", ")} FROM files ${where}`, params, (raw) =>
    rows.push(toRow(raw)),
  );
  return rows;
}

export function createTable(db: SqlDatabase): void {
  db.run(CREATE_TABLE);
}

export function hasFilesTable(db: SqlDatabase): boolean {
  return db.exec("SELECT sql FROM sqlite_master WHERE name='files'").length > 0;
}

export function rowCount(db: SqlDatabase): number {
  return Number(db.exec("SELECT count(*) FROM files")[0]?.values[0]?.[0] ?? 0);
}

/** Every path with its modification time, in table order. */
export function knownPaths(db: SqlDatabase): { paths: string[]; mtimes: string[] } {
  const paths: string[] = [];
  const mtimes: string[] = [];
  each(db, "SELECT path, date_modified FROM files", [], (raw) => {
    paths.push(text(raw.path));
    mtimes.push(text(raw.date_modified));
  });
  return { paths, mtimes };
}

export function deletePath(db: SqlDatabase, path: string): number {
  db.run("DELETE FROM files WHERE path = ?", [path]);
  return db.getRowsModified();
}

const textOf = (column: string, value: unknown): string => {
  if (value === null || value === undefined) return DEFAULTS[column] ?? "";
  return typeof value === "object" ? JSON.stringify(value) : String(value);
};

/**
 * Deletes the rows of the deleted paths, then replaces the row of each added
 * row's path (the last row of a path wins); every value goes in as text.
 * The table is walked once for the rows to drop: a lookup by path is a walk
 * of its own in a full-text table.
 */
export function applyRows(
  db: SqlDatabase,
  added: Array<Record<string, unknown>>,
  deleted: string[],
): { inserted: number; removed: number } {
  const rows = new Map<string, Record<string, unknown>>();
  for (const row of added) {
    const path = textOf("path", row.path);
    rows.delete(path);
    rows.set(path, row);
  }
  const gone = new Set(deleted);
  const drop: { deleted: number[]; replaced: number[] } = { deleted: [], replaced: [] };
  each(db, "SELECT docid, path FROM files", [], (raw) => {
    const path = text(raw.path);
    if (gone.has(path)) drop.deleted.push(Number(raw.docid));
    else if (rows.has(path)) drop.replaced.push(Number(raw.docid));
  });
  let inserted = 0;
  db.run("BEGIN");
  try {
    for (const docid of [...drop.deleted, ...drop.replaced])
      db.run("DELETE FROM files WHERE docid = ?", [docid]);
    for (const [path, row] of rows) {
      try {
        db.run(
          INSERT,
          COLUMNS.map((column) => textOf(column, row[column])),
        );
        inserted += 1;
      } catch (err) {
        console.warn("[FilesIndex] INSERT failed for", path, err);
      }
    }
    db.run("COMMIT");
  } catch (err) {
    db.run("ROLLBACK");
    throw err;
  }
  return { inserted, removed: drop.deleted.length };
}
