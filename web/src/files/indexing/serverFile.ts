// The index the server's "filesindex" helper builds ("files.db" in the
// user's private file area): its bytes when they may be a SQLite database,
// else null. A missing helper leaves a small page or text there; that is
// said once per page.

import { downloadIndexFile, notSqliteReason } from "../../mail/localindex/indexDownload";
import { INDEX_FILE } from "./state";

let warnedNotSqlite = false;

export async function downloadFilesIndex(): Promise<Uint8Array | null> {
  let bytes: Uint8Array;
  try {
    bytes = await downloadIndexFile(INDEX_FILE);
  } catch (err) {
    console.warn("[FilesIndex] Download failed:", err);
    return null;
  }
  const problem = notSqliteReason(bytes);
  if (problem === "too small") {
    console.warn("[FilesIndex] File too small:", bytes.length);
    return null;
  }
  if (problem === "not SQLite") {
    if (!warnedNotSqlite)
      console.warn(
        "[FilesIndex] Not a SQLite database — files-index-helper likely not installed; falling back to live ZENRO.",
      );
    warnedNotSqlite = true;
    return null;
  }
  return bytes;
}
