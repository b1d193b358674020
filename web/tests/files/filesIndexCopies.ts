// Files index databases for the tests: built with the page's own table code
// under Node's sql.js, stored as the page stores them, and read back.
import { readCopy, writeCopy } from "../../src/mail/localindex/localCopy";
import { applyRows, createTable, selectRows } from "../../src/files/indexing/table";
import { nodeSqlJs } from "../helpers/sqlJsNode";

/** A directory ("docs/") or file row in the index's column form. */
export function fileRow(path: string, fields: Record<string, unknown> = {}) {
  const dir = path.endsWith("/");
  const clean = dir ? path.slice(0, -1) : path;
  const slash = clean.lastIndexOf("/");
  return {
    path: clean,
    name: clean.slice(slash + 1),
    is_directory: dir ? 1 : 0,
    parent_path: slash < 0 ? "" : clean.slice(0, slash),
    date_modified: "20260101T000000",
    ...fields,
  };
}

export async function indexBytes(rows: Array<Record<string, unknown>>): Promise<Uint8Array> {
  const SQL = await nodeSqlJs();
  const db = new SQL.Database();
  try {
    createTable(db);
    applyRows(db, rows, []);
    return db.export();
  } finally {
    db.close();
  }
}

export async function storeFilesCopy(user: string, rows: Array<Record<string, unknown>>) {
  await writeCopy(user, await indexBytes(rows), "files.db");
}

/** The paths of the stored copy's rows in table order (null without a copy). */
export async function storedPaths(user: string): Promise<string[] | null> {
  const bytes = await readCopy(user, "files.db");
  if (!bytes) return null;
  const db = new (await nodeSqlJs()).Database(bytes);
  try {
    return selectRows(db, "").map((row) => row.path);
  } finally {
    db.close();
  }
}

/** The statement the stored copy's table was made with. */
export async function storedTableSql(user: string): Promise<string | null> {
  const bytes = await readCopy(user, "files.db");
  if (!bytes) return null;
  const db = new (await nodeSqlJs()).Database(bytes);
  try {
    return String(db.exec("SELECT sql FROM sqlite_master WHERE name='files'")[0]?.values[0][0]);
  } finally {
    db.close();
  }
}
