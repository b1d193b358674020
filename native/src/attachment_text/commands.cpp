/*
 * Implements the attachment text commands on top of the extractors and the offline store's bodies
 * database. A batch reads a queue of waiting attachments, then for each one loads the blob,
 * extracts its text and stores the outcome. The other commands are single database calls, except
 * extract_attachment_text, which works on the bytes it is given and touches no store.
 */
#include "attachment_text/commands.hpp"

#include <algorithm>
#include <string_view>

#include "attachment_text/extractors.hpp"
#include "attachment_text/text_index.hpp"
#include "attachment_text/text_search.hpp"
#include "core/white_space.hpp"
#include "offline/blobs.hpp"

namespace norva::attachment_text {

namespace {

using offline::OfflineStore;
using offline::with_bodies_db;
using offline::with_connection;

// Tallies for one batch. Every attachment handled adds one to `processed` and one to exactly one
// status counter, so the status counters add up to `processed`.
struct BatchCounts {
  int64_t processed = 0, ok = 0, empty = 0, error = 0, encrypted = 0, skipped_size = 0, skipped_unsupported = 0;

  void add(TextStatus status) {
    switch (status) {
      case TextStatus::Ok:
        ++ok;
        break;
      case TextStatus::Error:
        ++error;
        break;
      case TextStatus::SkippedSize:
        ++skipped_size;
        break;
      case TextStatus::Encrypted:
        ++encrypted;
        break;
      case TextStatus::SkippedUnsupported:
        ++skipped_unsupported;
        break;
      case TextStatus::Empty:
        ++empty;
        break;
    }
  }

  // `pending` is passed in because it is counted in the database after the batch, not derived from
  // these tallies.
  json::OrderedValue report(int64_t pending) const {
    json::OrderedValue out = json::OrderedValue::object();
    out["processed"] = processed;
    out["ok"] = ok;
    out["empty"] = empty;
    out["error"] = error;
    out["encrypted"] = encrypted;
    out["skipped_size"] = skipped_size;
    out["skipped_unsupported"] = skipped_unsupported;
    out["pending"] = pending;
    return out;
  }
};

}  // namespace

json::OrderedValue extract_attachment_text(std::span<const uint8_t> bytes, const std::string& mime,
                                           const std::string& filename) {
  // A view of the caller's bytes without a copy; it is used only within this call.
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return extracted_text_json(run_extractors(view, mime, filename));
}

Result<json::OrderedValue> offline_attachment_text_process_batch(OfflineStore& store, int64_t limit) {
  // One connection for the whole batch; its lock is held only for the queue
  // read, each outcome and the final count, never while a blob is read or
  // its text extracted.
  const auto connection = store.open_bodies_db();
  // The limit is forced into range, not refused: 0 or -5 reads one attachment, 500 reads 100.
  auto queue = with_connection(
      connection, [&](Database& db) { return read_text_queue(db, std::clamp<int64_t>(limit, 1, kMaxBatchLimit)); });
  if (!queue) return error(queue.error());

  BatchCounts counts;
  for (const PendingAttachment& attachment : *queue) {
    const AttachmentKey key{attachment.account_id, attachment.folder, attachment.uid, attachment.part_id};
    // One byte past the limit is enough to know that it is passed.
    auto bytes = offline::read_blob_start(store, attachment.blob_sha256, kMaxExtractBytes + 1);
    // An unreadable blob is recorded as such and counted as an error, and the batch goes on with
    // the next attachment.
    if (!bytes) {
      (void)with_connection(connection, [&](Database& db) -> Status {
        mark_unreadable(db, key, store.now_millis());
        return ok();
      });
      ++counts.processed;
      ++counts.error;
      continue;
    }
    // A missing MIME type or file name becomes an empty string, which matches no extractor rule,
    // so the other one decides alone. A blob cut at one byte past the limit comes back as
    // SkippedSize.
    const ExtractedText result = run_extractors(*bytes, attachment.mime.value_or(""), attachment.filename.value_or(""));
    counts.add(result.status);
    auto stored = with_connection(connection, [&](Database& db) {
      return store_text_outcome(db, key, attachment.filename, result, store.now_millis());
    });
    // A failure to store ends the batch with an error and no report, while outcomes stored for
    // earlier attachments remain.
    if (!stored) return error(stored.error());
    ++counts.processed;
  }
  auto pending = with_connection(connection, [](Database& db) -> Result<int64_t> { return count_waiting(db); });
  // A failed count is reported as 0 pending, so that the finished work is still answered.
  return counts.report(pending ? *pending : 0);
}

Result<json::OrderedValue> offline_attachment_text_progress(OfflineStore& store) {
  return with_bodies_db(store, [](Database& db) -> Result<json::OrderedValue> { return text_progress(db); });
}

Result<int64_t> offline_attachment_text_reset_unsupported(OfflineStore& store) {
  return with_bodies_db(store, [](Database& db) { return reset_unsupported(db); });
}

Result<json::OrderedValue> offline_attachment_text_search_full(
    OfflineStore& store, const std::string& query, const std::optional<int64_t>& limit,
    const std::optional<std::vector<std::string>>& folders, const std::optional<std::vector<std::string>>& extensions) {
  if (trim_white_space(query).empty()) return json::OrderedValue::array();
  // A missing list and an empty one reach the search alike.
  const TextSearchFilters filters{folders.value_or(std::vector<std::string>{}),
                                  extensions.value_or(std::vector<std::string>{})};
  return with_bodies_db(store, [&](Database& db) {
    return search_attachment_text_full(db, query, limit.value_or(kDefaultFullSearchLimit), filters);
  });
}

}  // namespace norva::attachment_text
