// What the files view and the offline prefetch ask of the index. The table
// is full-text, so only the search uses an index; the rest walk the table.

import { matchExpression } from "../../contacts/indexing/matchText";
import type { SqlDatabase } from "../../mail/localindex/sqlJs";
import { selectRows, type FilesIndexRow } from "./table";

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

/** The typed text as a prefix search of each word, or null when no word is left. */
export function filesMatch(query: string): string | null {
  const words = matchExpression(query);
  return words === null
    ? null
    : words
        .split(" ")
        .map((word) => `${word}*`)
        .join(" ");
}

export function filesInDirectory(db: SqlDatabase, parentPath: string): FilesIndexRow[] {
  return selectRows(db, "WHERE parent_path = ?", [parentPath]).sort(
    (a, b) => Number(b.isDirectory) - Number(a.isDirectory) || collator.compare(a.name, b.name),
  );
}

export function fileByPath(db: SqlDatabase, path: string): FilesIndexRow | null {
  return selectRows(db, "WHERE path = ? LIMIT 1", [path])[0] ?? null;
}

export function matchFiles(db: SqlDatabase, match: string, limit: number): FilesIndexRow[] {
  return selectRows(db, "WHERE files MATCH ? LIMIT ?", [match, limit]);
}

export const sharedFiles = (db: SqlDatabase) =>
  selectRows(db, "WHERE acl != '[]' AND acl != '' ORDER BY path ASC");

export const publicLinkFiles = (db: SqlDatabase) =>
  selectRows(db, "WHERE access_key != '' ORDER BY path ASC");

/** Every file; the directory flag may be stored as 1, "1" or "true". */
export const allFiles = (db: SqlDatabase) => selectRows(db, "").filter((row) => !row.isDirectory);
