/*
 * Reads and writes file_blobs rows through numbered SQL parameters. A failed prepare is returned
 * as an error except by stamp_file_read, and find_file_row turns a failed read into a missing row.
 */
#include "offline/stored_files.hpp"

namespace norva::offline {

Status put_file_row(Database& db, const std::string& path, const std::string& blob_sha256, int64_t size,
                    const std::optional<int64_t>& mtime, int64_t now) {
  // ?5 is bound once and fills both time columns. A path already present keeps its row and has the
  // other columns overwritten.
  auto st = db.prepare_cached(
      "INSERT INTO file_blobs (path, blob_sha256, size, mtime, fetched_at, last_read_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5) "
      "ON CONFLICT(path) DO UPDATE SET blob_sha256 = excluded.blob_sha256, size = excluded.size, "
      "mtime = excluded.mtime, fetched_at = excluded.fetched_at, last_read_at = excluded.last_read_at");
  if (!st) return error(st.error());
  st->bind(1, path).bind(2, blob_sha256).bind(3, size).bind(5, now);
  // Without an mtime, parameter 4 stays unbound, which SQLite treats as NULL; this relies on the
  // cached statement carrying no earlier binding.
  if (mtime) st->bind(4, *mtime);
  return st->run();
}

Result<std::optional<StoredFileRow>> find_file_row(Database& db, const std::string& path) {
  auto st = db.prepare_cached("SELECT size, mtime, blob_sha256 FROM file_blobs WHERE path = ?1");
  if (!st) return error(st.error());
  st->bind(1, path);
  auto step = st->step();
  if (!step || *step != Step::Row) return std::optional<StoredFileRow>();
  // SQLite columns may hold values of other types, so a row with, say, text in size counts as
  // absent.
  if (!st->is_integer(0) || !(st->is_null(1) || st->is_integer(1)) || !st->is_text(2)) {
    return std::optional<StoredFileRow>();
  }
  return std::optional<StoredFileRow>(StoredFileRow{st->int64(0), st->opt_int64(1), st->text(2)});
}

void stamp_file_read(Database& db, const std::string& path, int64_t now) {
  if (auto st = db.prepare_cached("UPDATE file_blobs SET last_read_at = ?2 WHERE path = ?1")) {
    st->bind(1, path).bind(2, now);
    (void)st->run();
  }
}

Result<bool> has_file(Database& db, const std::string& path) {
  auto st = db.prepare("SELECT 1 FROM file_blobs WHERE path = ?1");
  if (!st) return error(st.error());
  st->bind(1, path);
  auto row = st->step();
  if (!row) return error(row.error());
  return *row == Step::Row;
}

}  // namespace norva::offline
