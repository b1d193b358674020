/*
 * Holds the SQL for stored attachments and turns result rows into structs or JSON. Functions given
 * a Database prepare and bind their own statement, while the collect functions step one the caller
 * has prepared. SQLite can hold values of another type than a column declares, so the row readers
 * check types first and leave out rows that do not fit. Failures are handled in two ways: most
 * lookups and lists return the database's error, while read stamps, the status count and the
 * digest list give up quietly.
 */
#include "offline/attachments.hpp"

#include "offline/fts_rowid.hpp"

namespace norva::offline {

namespace {

// Shared by the list and the count so that both mean the same bodies. The pattern finds a
// non-empty array: `"attachments":[{` matches and `"attachments":[]` does not. It is plain text
// matching, so it needs JSON written without spaces at that point. One stored attachment is enough
// to leave a body out, even if its others are not stored.
constexpr const char* kBackfillCondition =
    "FROM bodies b WHERE b.headers_json IS NOT NULL AND b.headers_json LIKE '%\"attachments\":[{%' AND NOT EXISTS "
    "(SELECT 1 FROM mail_attachments a WHERE a.account_id = b.account_id AND a.folder = b.folder AND a.uid = b.uid)";

// Fills ?1 to ?4, so statements using it must number the key columns in this order and start their
// own parameters at ?5.
Statement& bind_key(Statement& st, const AttachmentKey& key) {
  return st.bind(1, key.account_id).bind(2, key.folder).bind(3, key.uid).bind(4, key.part_id);
}

// Steps through all rows, handing each to `read` (false: skip the row); a
// failing step fails the whole read.
template <class T, class Read>
Result<std::vector<T>> collect(Statement& st, Read&& read) {
  std::vector<T> out;
  for (;;) {
    auto row = st.step();
    if (!row) return error(row.error());
    if (*row == Step::Done) return out;
    // A new item for each row, as the last one may have been moved into `out`.
    T item;
    if (read(item)) out.push_back(std::move(item));
  }
}

// Columns count from 0 here, while bound parameters count from 1. NULL is not text, so it fails
// this test.
bool texts_present(const Statement& st, std::initializer_list<int> columns) {
  for (int c : columns) {
    if (!st.is_text(c)) return false;
  }
  return true;
}

bool optional_text_readable(const Statement& st, int column) { return st.is_null(column) || st.is_text(column); }

Result<int64_t> single_count(Database& db, const std::string& sql) {
  auto st = db.prepare(sql);
  if (!st) return error(st.error());
  auto row = st->step();
  if (!row) return error(row.error());
  // A COUNT without GROUP BY gives one row even on an empty table, so Done needs no check.
  return st->int64(0);
}

}  // namespace

int64_t fts_rowid(const AttachmentKey& key) { return fts_rowid({key.account_id, key.folder, key.uid, key.part_id}); }

Status put_attachment(Database& db, const AttachmentKey& key, const std::optional<std::string>& filename,
                      const std::optional<std::string>& mime, int64_t size, const std::string& blob_sha256,
                      int64_t now) {
  // The upsert relies on a unique index over the four key columns; SQLite refuses the statement
  // without one. ?9 is used twice, so a newly stored attachment also counts as just read.
  auto st =
      db.prepare("INSERT INTO mail_attachments (account_id, folder, uid, part_id, filename, mime, size, blob_sha256, "
                 "fetched_at, last_read_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9) "
                 "ON CONFLICT(account_id, folder, uid, part_id) DO UPDATE SET filename = excluded.filename, "
                 "mime = excluded.mime, size = excluded.size, blob_sha256 = excluded.blob_sha256, "
                 "fetched_at = excluded.fetched_at, last_read_at = excluded.last_read_at");
  if (!st) return error(st.error());
  bind_key(*st, key).bind(5, filename).bind(6, mime).bind(7, size).bind(8, blob_sha256).bind(9, now);
  return st->run();
}

Result<std::optional<AttachmentRow>> find_attachment(Database& db, const AttachmentKey& key) {
  auto st = db.prepare("SELECT filename, mime, size, blob_sha256 FROM mail_attachments "
                       "WHERE account_id = ?1 AND folder = ?2 AND uid = ?3 AND part_id = ?4");
  if (!st) return error(st.error());
  bind_key(*st, key);
  auto row = st->step();
  // A failing step, no row and a row with wrong types all come back as nothing; only a failed
  // prepare is an error. The order of the tests matters: columns may be looked at only once a row
  // is there.
  if (!row || *row != Step::Row || !optional_text_readable(*st, 0) || !optional_text_readable(*st, 1) ||
      !st->is_integer(2) || !st->is_text(3)) {
    return std::optional<AttachmentRow>();
  }
  return std::optional<AttachmentRow>(AttachmentRow{st->opt_text(0), st->opt_text(1), st->int64(2), st->text(3)});
}

void stamp_attachment_read(Database& db, const AttachmentKey& key, int64_t now) {
  auto st =
      db.prepare("UPDATE mail_attachments SET last_read_at = ?5 WHERE account_id = ?1 AND folder = ?2 AND uid = ?3 AND "
                 "part_id = ?4");
  if (!st) return;
  bind_key(*st, key).bind(5, now);
  (void)st->run();
}

Result<bool> has_attachment(Database& db, const AttachmentKey& key) {
  auto st =
      db.prepare("SELECT 1 FROM mail_attachments WHERE account_id = ?1 AND folder = ?2 AND uid = ?3 AND part_id = ?4");
  if (!st) return error(st.error());
  bind_key(*st, key);
  auto row = st->step();
  if (!row) return error(row.error());
  // Column types are not checked, so this can be true for a row that find_attachment passes over.
  return *row == Step::Row;
}

Result<json::OrderedValue> blob_row_stats(Database& db, BlobRows rows) {
  // A table name cannot be a bound parameter, so it is chosen from two fixed names before it joins
  // the SQL.
  const std::string table = rows == BlobRows::MailAttachments ? "mail_attachments" : "file_blobs";
  // SUM over no rows is NULL; COALESCE makes that 0 bytes.
  auto st = db.prepare("SELECT COUNT(*), COALESCE(SUM(size), 0) FROM " + table);
  if (!st) return error(st.error());
  auto row = st->step();
  if (!row) return error(row.error());
  json::OrderedValue stats;
  stats["count"] = st->int64(0);
  stats["bytes"] = st->int64(1);
  auto unique = single_count(db, "SELECT COUNT(DISTINCT blob_sha256) FROM " + table);
  // Two rows of 100 bytes naming the same blob give count 2, bytes 200 and unique_blobs 1. If this
  // second query fails, the figure is 0 and the other two are still returned.
  stats["unique_blobs"] = unique ? *unique : 0;
  return stats;
}

Result<json::OrderedValue> search_attachment_text(Database& db, const std::string& query, int64_t limit) {
  // The snippet is cut from the table's column 5, counted from 0, and holds at most 20 tokens,
  // with matches between ‹ and ›. FTS5 ranks better matches lower, so ascending order puts the
  // best first.
  auto st = db.prepare(
      "SELECT account_id, folder, uid, part_id, filename, snippet(attachment_text_fts, 5, '‹', '›', '…', 20) "
      "FROM attachment_text_fts WHERE attachment_text_fts MATCH ?1 ORDER BY rank LIMIT ?2");
  if (!st) return error(st.error());
  st->bind(1, query).bind(2, limit);
  static constexpr const char* kKeys[] = {"account_id", "folder", "uid", "part_id", "filename", "snippet"};
  json::OrderedValue hits = json::OrderedValue::array();
  // `first` is cleared in the loop header so that a row skipped by `continue` clears it too.
  for (bool first = true;; first = false) {
    auto row = st->step();
    // A query FTS5 cannot parse fails at the first step; later failures end the rows.
    if (!row && first) return error(row.error());
    if (!row || *row == Step::Done) break;
    // LIMIT has already counted this row, so skipped rows can leave fewer hits than the limit.
    if (!texts_present(*st, {0, 1, 2, 3, 4, 5})) continue;
    json::OrderedValue hit;
    // kKeys must stay in the order of the SELECT columns.
    for (int c = 0; c < 6; ++c) hit[kKeys[c]] = st->text(c);
    hits.push_back(std::move(hit));
  }
  return hits;
}

Result<json::OrderedValue> find_bodies_needing_attachment_backfill(Database& db, int64_t limit) {
  // There is no ORDER BY, so which bodies fit under the limit is left to SQLite.
  auto st = db.prepare(std::string("SELECT b.account_id, b.folder, b.uid, b.headers_json ") + kBackfillCondition +
                       " LIMIT ?1");
  if (!st) return error(st.error());
  st->bind(1, limit);
  json::OrderedValue candidates = json::OrderedValue::array();
  for (;;) {
    auto row = st->step();
    // Unlike the text search, a late failure drops the candidates gathered so far.
    if (!row) return error(row.error());
    if (*row == Step::Done) break;
    if (!texts_present(*st, {0, 1, 2, 3})) continue;
    json::OrderedValue candidate;
    candidate["account_id"] = st->text(0);
    candidate["folder"] = st->text(1);
    candidate["uid"] = st->text(2);
    candidate["headers_json"] = st->text(3);
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

Result<int64_t> count_bodies_needing_attachment_backfill(Database& db) {
  return single_count(db, std::string("SELECT COUNT(*) ") + kBackfillCondition);
}

int64_t count_attachments_with_status(Database& db, TextStatusFilter status) {
  // The same as NotTried, so the pointer is set even for a value no case handles.
  const char* condition = "text_status IS NULL";
  switch (status) {
    case TextStatusFilter::NotTried:
      condition = "text_status IS NULL";
      break;
    case TextStatusFilter::Ok:
      condition = "text_status = 'ok'";
      break;
    case TextStatusFilter::Empty:
      condition = "text_status = 'empty'";
      break;
    case TextStatusFilter::Error:
      condition = "text_status = 'error'";
      break;
    case TextStatusFilter::Encrypted:
      condition = "text_status = 'encrypted'";
      break;
    case TextStatusFilter::SkippedSize:
      condition = "text_status = 'skipped-size'";
      break;
    case TextStatusFilter::SkippedUnsupported:
      condition = "text_status = 'skipped-unsupported'";
      break;
  }
  auto st =
      db.prepare(std::string("SELECT COUNT(*) FROM mail_attachments WHERE blob_sha256 IS NOT NULL AND ") + condition);
  if (!st) return 0;
  auto row = st->step();
  if (!row || *row != Step::Row || !st->is_integer(0)) return 0;
  return st->int64(0);
}

Result<std::vector<UnsupportedAttachment>> collect_unsupported_attachments(Statement& st) {
  // The caller's SELECT must give the four key columns, then filename and mime, in this order.
  return collect<UnsupportedAttachment>(st, [&](UnsupportedAttachment& a) {
    if (!texts_present(st, {0, 1, 2, 3}) || !optional_text_readable(st, 4) || !optional_text_readable(st, 5)) {
      return false;
    }
    a = {st.text(0), st.text(1), st.text(2), st.text(3), st.opt_text(4), st.opt_text(5)};
    return true;
  });
}

Result<std::vector<PendingAttachment>> collect_pending_attachments(Statement& st) {
  return collect<PendingAttachment>(st, [&](PendingAttachment& a) {
    // As above, with the blob digest in column 6; it must be text, as the result has no way to
    // show it missing.
    if (!texts_present(st, {0, 1, 2, 3, 6}) || !optional_text_readable(st, 4) || !optional_text_readable(st, 5)) {
      return false;
    }
    a = {st.text(0), st.text(1), st.text(2), st.text(3), st.opt_text(4), st.opt_text(5), st.text(6)};
    return true;
  });
}

Result<std::vector<TextSearchRow>> collect_text_search_rows(Statement& st) {
  return collect<TextSearchRow>(st, [&](TextSearchRow& r) {
    // Here the filename must be text too, and only headers_json may be NULL.
    if (!texts_present(st, {0, 1, 2, 3, 4, 5}) || !optional_text_readable(st, 6)) return false;
    r = {st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.opt_text(6)};
    return true;
  });
}

std::vector<std::string> collect_blob_digests(Statement& st) {
  auto digests = collect<std::string>(st, [&](std::string& digest) {
    if (!st.is_text(0)) return false;
    digest = st.text(0);
    return true;
  });
  // collect keeps nothing on failure, so an empty list can mean no rows or a failed read.
  return digests ? std::move(*digests) : std::vector<std::string>();
}

}  // namespace norva::offline
