/*
 * Keeps the text status of each attachment row and its full-text row in step. A null status means
 * waiting: the queue read picks those rows once they have a blob, the two storing functions set a
 * status, and the reset puts null back so that the row is picked again. Updates go through one
 * helper that binds the four key columns in a fixed order, so each SQL text must number them in a
 * row in that order.
 */
#include "attachment_text/text_index.hpp"

#include <functional>
#include <utility>

#include "attachment_text/extractors.hpp"

namespace norva::attachment_text {

namespace {

using offline::Statement;
using offline::TextStatusFilter;

// Runs a statement whose key parameters start at `first_key`; `bind_rest`
// binds the others.
Status run_keyed(Database& db, const char* sql, const AttachmentKey& key, int first_key,
                 const std::function<void(Statement&)>& bind_rest = {}) {
  auto st = db.prepare_cached(sql);
  if (!st) return error(st.error());
  // Account, folder, uid and part take four numbers in a row: with first_key 4 they are ?4 to ?7.
  st->bind(first_key, key.account_id)
      .bind(first_key + 1, key.folder)
      .bind(first_key + 2, key.uid)
      .bind(first_key + 3, key.part_id);
  if (bind_rest) bind_rest(*st);
  return st->run();
}

}  // namespace

Result<std::vector<PendingAttachment>> read_text_queue(Database& db, int64_t limit) {
  auto st = db.prepare("SELECT account_id, folder, uid, part_id, filename, mime, blob_sha256 FROM mail_attachments "
                       "WHERE text_status IS NULL AND blob_sha256 IS NOT NULL ORDER BY fetched_at DESC LIMIT ?1");
  if (!st) return error(st.error());
  st->bind(1, limit);
  return offline::collect_pending_attachments(*st);
}

void mark_unreadable(Database& db, const AttachmentKey& key, int64_t now) {
  (void)run_keyed(db,
                  "UPDATE mail_attachments SET text_status='error', text_extracted_at=?1 "
                  "WHERE account_id=?2 AND folder=?3 AND uid=?4 AND part_id=?5",
                  key, 2, [now](Statement& st) { st.bind(1, now); });
}

Status store_text_outcome(Database& db, const AttachmentKey& key, const std::optional<std::string>& filename,
                          const ExtractedText& result, int64_t now) {
  // The full-text row is found by a row id derived from the key: the key
  // columns are unindexed, and a delete by them reads the whole index.
  const int64_t rowid = offline::fts_rowid(key);
  const std::string status(text_status_name(result.status));
  // One transaction, so a failure in any step leaves neither a status without its full-text row
  // nor the reverse.
  return offline::in_transaction<Unit>(db, [&]() -> Status {
    auto updated = run_keyed(db,
                             "UPDATE mail_attachments SET text_status=?1, text_extractor=?2, text_extracted_at=?3 "
                             "WHERE account_id=?4 AND folder=?5 AND uid=?6 AND part_id=?7",
                             key, 4, [&](Statement& st) { st.bind(1, status).bind(2, result.extractor).bind(3, now); });
    if (!updated) return updated;
    // Read before the delete below, which would replace the count. Zero means the attachment row
    // is gone.
    const bool still_stored = db.changes() > 0;
    // Runs for every outcome: it clears the text of an earlier extraction and frees the row id for
    // the insert.
    auto deleted = db.prepare_cached("DELETE FROM attachment_text_fts WHERE rowid = ?1");
    if (!deleted) return error(deleted.error());
    if (auto done = deleted->bind(1, rowid).run(); !done) return done;
    // Ending with success here still keeps the new status and the delete.
    if (result.status != TextStatus::Ok || result.text.empty() || !still_stored) return ok();
    // The row id is ?1, so the key starts at ?2 and fills ?2 to ?5, leaving ?6 and ?7 for name and
    // text.
    return run_keyed(db,
                     "INSERT INTO attachment_text_fts (rowid, account_id, folder, uid, part_id, filename, text) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     key, 2,
                     [&](Statement& st) { st.bind(1, rowid).bind(6, filename.value_or("")).bind(7, result.text); });
  });
}

int64_t count_waiting(Database& db) { return offline::count_attachments_with_status(db, TextStatusFilter::NotTried); }

json::OrderedValue text_progress(Database& db) {
  static constexpr std::pair<const char*, TextStatusFilter> kCounts[] = {
      {"pending", TextStatusFilter::NotTried},
      {"ok", TextStatusFilter::Ok},
      {"empty", TextStatusFilter::Empty},
      {"error", TextStatusFilter::Error},
      {"encrypted", TextStatusFilter::Encrypted},
      {"skipped_size", TextStatusFilter::SkippedSize},
      {"skipped_unsupported", TextStatusFilter::SkippedUnsupported},
  };
  json::OrderedValue progress = json::OrderedValue::object();
  int64_t total = 0;
  for (const auto& [key, filter] : kCounts) {
    const int64_t n = offline::count_attachments_with_status(db, filter);
    progress[key] = n;
    total += n;
  }
  // A sum of the counts above, not a query of its own, so a count that failed as 0 lowers it too.
  progress["total_with_blob"] = total;
  return progress;
}

Result<int64_t> reset_unsupported(Database& db) {
  auto st = db.prepare("SELECT account_id, folder, uid, part_id, filename, mime FROM mail_attachments "
                       "WHERE text_status = 'skipped-unsupported'");
  if (!st) return error(st.error());
  // All rows are gathered before the first update, so the updates do not change a result still
  // being read.
  auto rows = offline::collect_unsupported_attachments(*st);
  if (!rows) return error(rows.error());
  int64_t reset = 0;
  for (const auto& row : *rows) {
    // A null type or name is asked about as empty text; rows that nothing claims keep their
    // status.
    if (!claiming_extractor(row.mime.value_or(""), row.filename.value_or(""))) continue;
    // A row whose update fails keeps its status and is not counted.
    auto cleared = run_keyed(db,
                             "UPDATE mail_attachments SET text_status = NULL, text_extractor = NULL, "
                             "text_extracted_at = NULL WHERE account_id=?1 AND folder=?2 AND uid=?3 AND part_id=?4",
                             AttachmentKey{row.account_id, row.folder, row.uid, row.part_id}, 1);
    if (cleared) ++reset;
  }
  return reset;
}

}  // namespace norva::attachment_text
