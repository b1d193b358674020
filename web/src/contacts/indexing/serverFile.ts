// The index the server builds for the user ("contacts.db" in the private file
// area), downloaded and opened; anything but a usable SQLite file counts as
// no file.

import { getErrorMessage } from "../../core/errors";
import { downloadIndexFile, notSqliteReason } from "../../mail/localindex/indexDownload";
import { loadSqlJs, type SqlDatabase } from "../../mail/localindex/sqlJs";
import { INDEX_FILE } from "./state";
import { isUsable } from "./table";

/** The server's index opened in memory, or null when there is none to use. */
export async function downloadServerIndex(): Promise<SqlDatabase | null> {
  let bytes: Uint8Array;
  try {
    bytes = await downloadIndexFile(INDEX_FILE);
  } catch (err) {
    console.warn("[ContactsIndex] Download failed:", getErrorMessage(err));
    return null;
  }
  const problem = notSqliteReason(bytes);
  if (problem) {
    console.warn(`[ContactsIndex] The downloaded index is ${problem}; not used`);
    return null;
  }
  const SQL = await loadSqlJs();
  let db: SqlDatabase;
  try {
    db = new SQL.Database(bytes);
  } catch (err) {
    console.warn("[ContactsIndex] The downloaded index does not open:", getErrorMessage(err));
    return null;
  }
  if (isUsable(db)) return db;
  console.warn("[ContactsIndex] The downloaded index has no current contacts table; not used");
  db.close();
  return null;
}
